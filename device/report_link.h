// SPDX-License-Identifier: GPL-2.0-or-later
// What a host's cycle needs from the device link: the Active flag, the two
// send forms and the receive step. Quilex implements it; the plug-in's engine
// and the HAL component's cycle use it; their tests fake it.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "device/reports.h"

namespace quilex {

// The receive step's wait for each report: the plug-in's engine and receive
// timer wait this long; a host whose cycle is faster waits less (what comes
// later is read next time).
inline constexpr int kReadWaitMs = 10;

// Receives the poll replies that the receive step dispatches, each parsed
// once into its record (device/reports.h).
class ReplyHandler {
 public:
  virtual ~ReplyHandler() = default;
  virtual void OnInputReply(const InputReply&) = 0;
  virtual void OnEncoderReply(const EncoderReply&) = 0;
};

// What one batch of the receive step took.
struct ReceivedReports {
  int reports = 0;    // reports read, poll replies or not
  bool more = false;  // the batch was full: more may be queued behind it
};

class ReportLink {
 public:
  virtual ~ReportLink() = default;
  virtual bool Active() const = 0;
  // Report bytes 0..7 with the header checksum in byte 7.
  virtual void SendShortReport(const Report& report) = 0;
  // The first `length` bytes; both checksums are computed here.
  virtual void SendLongReport(const Report& report, std::size_t length) = 0;
  // Short reports that go out together, in order (the two polls of a
  // period); a link that can, hands them over in one call.
  virtual void SendShortReports(std::span<const Report> reports) {
    for (const Report& report : reports) SendShortReport(report);
  }
  // Reads until a poll reply was handed to the handler, or none came within
  // waitMs, within the bound of one step (kReceiveStepMaxReports,
  // kReceiveStepMaxMs).
  virtual void ReceiveReplies(int waitMs) = 0;
  // Waits at most `wait` for a report, then takes it and what is queued
  // behind it without a second wait (one batch, bounded), and hands every
  // poll reply among them to the handler in order: the last is the newest.
  virtual ReceivedReports ReceiveQueued(std::chrono::microseconds wait) = 0;
  // A pass of the update cycle begins. A link that found the board stalled
  // sends nothing more in the pass that found it; every host's cycle calls
  // this first, so that the next pass tries again.
  virtual void BeginPass() = 0;
};

}  // namespace quilex
