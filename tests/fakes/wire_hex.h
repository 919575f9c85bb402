// SPDX-License-Identifier: GPL-2.0-or-later
// Hex fixtures for tests, so that they read like the wire
// ("bb cc 00 00 00 00 01 88", "bb cc @8 01 00 00 80 @50 0f"). The grammar and
// the printer are the emulator's (sim/device/wire_hex.h); here they are given
// the report types and turn a mistyped fixture into an exception, so that a
// wrong fixture fails its test instead of testing something else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/reports.h"
#include "sim/device/wire_hex.h"

namespace quilex::testing {

inline std::vector<uint8_t> BytesFromHex(std::string_view hex) {
  std::optional<std::vector<uint8_t>> bytes = quilexsim::HexBytes(hex);
  if (!bytes) throw std::invalid_argument("not a hex fixture: " + std::string(hex));
  return std::move(*bytes);
}

// Report bytes from 0 on, zero-filled to 64.
inline Report ReportFromHex(std::string_view hex) {
  const std::vector<uint8_t> bytes = BytesFromHex(hex);
  if (bytes.size() > kReportSize) throw std::invalid_argument("fixture longer than a report");
  Report r{};
  std::copy(bytes.begin(), bytes.end(), r.begin());
  return r;
}

// The 65-byte buffer of a report given from report byte 0 on: report ID 0
// first, report byte k at index k+1, as the link reads and writes it.
inline HidBuffer HidFromHex(std::string_view reportHex) {
  const Report r = ReportFromHex(reportHex);
  HidBuffer b{};
  std::copy(r.begin(), r.end(), b.begin() + 1);
  return b;
}

// Lower-case pairs separated by one blank.
inline std::string ToHex(std::span<const uint8_t> bytes) { return quilexsim::HexText(bytes, " "); }

// The report part (bytes 1..64) of a buffer as hex.
inline std::string ReportHex(const HidBuffer& buffer) {
  return ToHex(std::span<const uint8_t>(buffer).subspan(1));
}

// The first n bytes of a report as hex.
inline std::string ReportHex(const Report& report, std::size_t n) {
  return ToHex(std::span<const uint8_t>(report).first(std::min(n, report.size())));
}

}  // namespace quilex::testing
