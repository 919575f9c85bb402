// SPDX-License-Identifier: GPL-2.0-or-later
// The writer of one hidraw node opened for writing. The kernel's hidraw node
// always reports itself writable, and its write() waits inside the kernel
// until the USB transfer is done (for a board that stopped taking reports,
// until the transfer's time-out of several seconds), whatever the open flags
// say. So the host's thread never calls write(): it queues the report, and a
// thread of the writer's own writes the queue out in order.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "device/hid_platform.h"

namespace quilex {

class ReportWriter {
 public:
  // Reports queued at most: a whole set-up at connect (pin functions, LCD,
  // keyboard) fits, so that a board that takes reports at its own pace gets
  // them all; a board that takes none fills it and is seen as stalled.
  static constexpr std::size_t kQueueReports = 128;

  // Takes the descriptor (opened for writing; made non-blocking here).
  explicit ReportWriter(int fd);
  // Asks the thread to stop, which it does at once, or, when the kernel holds
  // it inside write(), when that write returns; the last one to go closes the
  // descriptor. The caller is never held.
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Queues one whole report, waiting at most timeoutMs for room in the
  // queue. Written: queued (it goes out in order); Timeout: the queue stayed
  // full; Error: an earlier write failed (the node is gone), nothing more is
  // written.
  WriteStatus Write(std::span<const uint8_t, 65> buffer, int timeoutMs);

  // Reports queued and not yet written.
  std::size_t Queued() const;

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> m_shared;
};

}  // namespace quilex
