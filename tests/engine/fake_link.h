// An in-memory device link for engine tests: records every report sent with
// its length and form, and on ReceiveReplies parses queued replies (written as
// hex) and hands them to the reply handler, as the real receive step does.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/report_link.h"
#include "device/reports.h"

namespace quilex::testing {

// Report bytes as hex, 0-filled to 64 bytes. "@N" moves to report byte N
// (decimal), so a reply reads like the wire: "bb cc @8 01 00 00 80 @50 0f".
inline Report ReportFromHex(std::string_view hex) {
  Report report{};
  std::size_t at = 0;
  std::size_t i = 0;
  auto nibble = [&](char c) -> unsigned {
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex");
    return static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                     ? c - '0'
                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  };
  while (i < hex.size()) {
    const char c = hex[i];
    if (c == ' ' || c == '|') {
      ++i;
    } else if (c == '@') {
      std::size_t end = ++i;
      while (end < hex.size() && std::isdigit(static_cast<unsigned char>(hex[end]))) ++end;
      at = std::stoul(std::string(hex.substr(i, end - i)));
      i = end;
    } else {
      if (i + 1 >= hex.size() || at >= kReportSize) throw std::invalid_argument("bad hex");
      report[at++] = static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
      i += 2;
    }
  }
  return report;
}

// The 65-byte receive buffer: report ID 0, then report byte k at index k+1.
inline HidBuffer ReplyFromHex(std::string_view hex) {
  const Report report = ReportFromHex(hex);
  HidBuffer buffer{};
  std::copy(report.begin(), report.end(), buffer.begin() + 1);
  return buffer;
}

// The first n bytes of a report as lower-case hex pairs joined by spaces.
inline std::string Hex(const Report& report, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n && i < report.size(); ++i) {
    if (i != 0) out += ' ';
    out += kDigits[report[i] >> 4];
    out += kDigits[report[i] & 0x0F];
  }
  return out;
}

struct SentReport {
  Report report;
  std::size_t length;  // 8 for the short form
  bool longForm;
  uint8_t code() const { return report[1]; }
};

class FakeLink : public ReportLink {
 public:
  bool active = true;
  ReplyHandler* handler = nullptr;
  std::vector<SentReport> sent;
  std::deque<HidBuffer> replies;
  int receiveCalls = 0;

  bool Active() const override { return active; }
  void SendShortReport(const Report& report) override {
    sent.push_back({report, kShortLength, false});
  }
  void SendLongReport(const Report& report, std::size_t length) override {
    sent.push_back({report, length, true});
  }
  // Drops replies to other commands until a poll reply is handed over, or
  // the queue is empty (the real link's wait ran out).
  void ReceiveReplies() override {
    ++receiveCalls;
    while (!replies.empty()) {
      const Report report = StripReportId(replies.front());
      replies.pop_front();
      if (handler == nullptr) continue;
      if (ReplyCode(report) == static_cast<uint8_t>(Command::InputPoll)) {
        handler->OnInputReply(ParseInputReply(report));
        return;
      }
      if (ReplyCode(report) == static_cast<uint8_t>(Command::EncoderPoll)) {
        handler->OnEncoderReply(ParseEncoderReply(report));
        return;
      }
    }
  }

  std::vector<SentReport> SentWithCode(Command code) const {
    std::vector<SentReport> out;
    for (const auto& s : sent)
      if (s.code() == static_cast<uint8_t>(code)) out.push_back(s);
    return out;
  }
  std::vector<uint8_t> Codes() const {
    std::vector<uint8_t> out;
    for (const auto& s : sent) out.push_back(s.code());
    return out;
  }
};

}  // namespace quilex::testing
