// SPDX-License-Identifier: GPL-2.0-or-later
// An in-memory device link for engine tests: records every report sent with
// its length and form, and on ReceiveReplies parses queued replies (written as
// hex with tests/fakes/wire_hex.h) and hands them to the reply handler, as the
// real receive step does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/report_link.h"
#include "device/reports.h"
#include "tests/fakes/wire_hex.h"

namespace quilex::testing {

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
  std::vector<int> waits;  // of every receive step
  int passesBegun = 0;

  bool Active() const override { return active; }
  void SendShortReport(const Report& report) override {
    sent.push_back({report, kShortLength, false});
  }
  void SendLongReport(const Report& report, std::size_t length) override {
    sent.push_back({report, length, true});
  }
  void BeginPass() override { ++passesBegun; }
  // Drops replies to other commands until a poll reply is handed over, or
  // the queue is empty (the real link's wait ran out).
  void ReceiveReplies(int waitMs) override {
    ++receiveCalls;
    waits.push_back(waitMs);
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

  // The engine reads one reply a step; a batch here takes every queued reply.
  ReceivedReports ReceiveQueued(std::chrono::microseconds) override {
    ++receiveCalls;
    ReceivedReports got;
    while (!replies.empty()) {
      const Report report = StripReportId(replies.front());
      replies.pop_front();
      ++got.reports;
      if (handler == nullptr) continue;
      if (ReplyCode(report) == static_cast<uint8_t>(Command::InputPoll))
        handler->OnInputReply(ParseInputReply(report));
      if (ReplyCode(report) == static_cast<uint8_t>(Command::EncoderPoll))
        handler->OnEncoderReply(ParseEncoderReply(report));
    }
    return got;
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
