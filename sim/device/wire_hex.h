// SPDX-License-Identifier: GPL-2.0-or-later
// Wire bytes as text and back: the one grammar of the hex fixtures that tests
// write ("bb cc @8 01 00 00 80") and the one printer of the emulator's trace
// lines and of test messages. Header-only and free of the project's types, so
// that the emulator and every test can use it without depending on each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilexsim {

namespace wirehex_detail {
inline int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace wirehex_detail

// The grammar: a byte is two adjacent hex digits, in either case; blanks and
// "|" (a mark between groups of bytes) between bytes are optional and mean
// nothing; "@N" (N decimal) moves to byte N, and the bytes
// skipped over are 0. Anything else (a lone digit, another character, an "@"
// without a number) makes the whole text invalid: nullopt. The result is as
// long as the last byte written.
inline std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
  // Beyond this a position is a typing error, not a report of any size here.
  constexpr std::size_t kMaxPosition = 4096;
  std::vector<uint8_t> bytes;
  std::size_t at = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '|') {
      ++i;
    } else if (c == '@') {
      std::size_t end = ++i;
      std::size_t position = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        position = position * 10 + static_cast<std::size_t>(text[end] - '0');
        if (position > kMaxPosition) return std::nullopt;
        ++end;
      }
      if (end == i) return std::nullopt;
      at = position;
      i = end;
    } else {
      const int high = wirehex_detail::Nibble(c);
      const int low = i + 1 < text.size() ? wirehex_detail::Nibble(text[i + 1]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      if (bytes.size() < at + 1) bytes.resize(at + 1, 0);
      bytes[at++] = static_cast<uint8_t>(high << 4 | low);
      i += 2;
    }
  }
  return bytes;
}

// Lower-case hex pairs with `separator` between them ("" for the trace lines,
// " " for fixtures and test messages).
inline std::string HexText(std::span<const uint8_t> bytes, std::string_view separator = "") {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += separator;
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace quilexsim
