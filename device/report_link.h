// SPDX-License-Identifier: GPL-2.0-or-later
// What the update cycle needs from the device link: the Active flag, the two
// send forms and the receive step. Quilex implements it; engine tests fake it.
#pragma once

#include <cstddef>

#include "device/reports.h"

namespace quilex {

// Receives the poll replies that the receive step dispatches, each parsed
// once into its record (device/reports.h).
class ReplyHandler {
 public:
  virtual ~ReplyHandler() = default;
  virtual void OnInputReply(const InputReply&) = 0;
  virtual void OnEncoderReply(const EncoderReply&) = 0;
};

class ReportLink {
 public:
  virtual ~ReportLink() = default;
  virtual bool Active() const = 0;
  // Report bytes 0..7 with the header checksum in byte 7.
  virtual void SendShortReport(const Report& report) = 0;
  // The first `length` bytes; both checksums are computed here.
  virtual void SendLongReport(const Report& report, std::size_t length) = 0;
  // Reads until a poll reply was handed to the handler, or none came in 10 ms,
  // within the bound of one step (kReceiveStepMaxReports, kReceiveStepMaxMs).
  virtual void ReceiveReplies() = 0;
  // A pass of the update cycle begins. A link that found the board stalled
  // sends nothing more in the pass that found it; every host's cycle calls
  // this first, so that the next pass tries again.
  virtual void BeginPass() = 0;
};

}  // namespace quilex
