// SPDX-License-Identifier: GPL-2.0-or-later
// The writer of one HID interface opened for writing. A write to a HID
// interface is done when the board has taken the report, which for a board
// that stopped taking reports is never (or after the driver's time-out of
// seconds). So the host's thread never writes: it queues the report, and a
// thread of the writer's own writes the queue out in order, one overlapped
// write at a time, which it can cancel when the handle is closed.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "device/hid_platform.h"

namespace quilex {

class WinReportWriter {
 public:
  // A whole set-up at connect fits, as in the hidraw backend's writer.
  static constexpr std::size_t kQueueReports = 128;

  // Takes the handle (opened for writing with FILE_FLAG_OVERLAPPED).
  explicit WinReportWriter(HANDLE handle);
  // Stops the thread: a write in progress is cancelled, the thread closes
  // the handle. Waits a short, bounded time for that, never longer.
  ~WinReportWriter();
  WinReportWriter(const WinReportWriter&) = delete;
  WinReportWriter& operator=(const WinReportWriter&) = delete;

  // Queues one whole report, waiting at most timeoutMs for room. Written:
  // queued; Timeout: the queue stayed full; Error: an earlier write failed
  // (the interface is gone), nothing more is written.
  WriteStatus Write(std::span<const uint8_t, 65> buffer, int timeoutMs);
  // Reports queued and not yet taken by the board.
  std::size_t Queued() const;

 private:
  struct Shared;
  static DWORD WINAPI Run(void* shared);

  std::shared_ptr<Shared> m_shared;
  HANDLE m_thread = nullptr;
};

}  // namespace quilex
