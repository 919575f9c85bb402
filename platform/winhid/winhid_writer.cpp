// SPDX-License-Identifier: GPL-2.0-or-later
// One thread per interface opened for writing. It waits for the queue, then
// for its one outstanding write or the stop event, so that it ends at once
// when the handle is closed, whatever the board does.
#include "platform/winhid/winhid_writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace quilex {
namespace {
// How long the destructor waits for the thread to cancel its write and go.
constexpr DWORD kStopWaitMs = 250;
}  // namespace

struct WinReportWriter::Shared {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE stopEvent = nullptr;
  HANDLE writeEvent = nullptr;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::array<uint8_t, 65>> queue;
  bool stop = false;
  bool failed = false;

  ~Shared() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (stopEvent != nullptr) CloseHandle(stopEvent);
    if (writeEvent != nullptr) CloseHandle(writeEvent);
  }
};

WinReportWriter::WinReportWriter(HANDLE handle) : m_shared(std::make_shared<Shared>()) {
  m_shared->handle = handle;
  m_shared->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_shared->writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_shared->stopEvent == nullptr || m_shared->writeEvent == nullptr) {
    m_shared->failed = true;
    return;
  }
  // The thread holds the shared state as long as it runs.
  auto* held = new std::shared_ptr<Shared>(m_shared);
  HANDLE thread = CreateThread(nullptr, 0, Run, held, 0, nullptr);
  if (thread == nullptr) {
    delete held;
    m_shared->failed = true;
    return;
  }
  m_thread = thread;
}

WinReportWriter::~WinReportWriter() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->queue.clear();
  }
  m_shared->changed.notify_all();
  if (m_shared->stopEvent != nullptr) SetEvent(m_shared->stopEvent);
  if (m_thread != nullptr) {
    // A cancelled write ends at once; should it not, the thread still holds
    // what it uses and frees it when it goes.
    WaitForSingleObject(m_thread, kStopWaitMs);
    CloseHandle(m_thread);
  }
}

WriteStatus WinReportWriter::Write(std::span<const uint8_t, 65> buffer, int timeoutMs) {
  std::unique_lock lock(m_shared->mutex);
  const auto room = [this] { return m_shared->failed || m_shared->queue.size() < kQueueReports; };
  if (!room() &&
      !m_shared->changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), room))
    return WriteStatus::Timeout;
  if (m_shared->failed) return WriteStatus::Error;
  std::array<uint8_t, 65> report{};
  std::copy(buffer.begin(), buffer.end(), report.begin());
  m_shared->queue.push_back(report);
  lock.unlock();
  m_shared->changed.notify_all();
  return WriteStatus::Written;
}

std::size_t WinReportWriter::Queued() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->queue.size();
}

DWORD WINAPI WinReportWriter::Run(void* held) {
  const std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(held);
  delete static_cast<std::shared_ptr<Shared>*>(held);
  for (;;) {
    std::array<uint8_t, 65> report{};
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
      if (shared->stop) return 0;
      report = shared->queue.front();
    }
    // The report stays at the queue's head until the board took it, so that
    // the queue's length counts it as not yet taken.
    OVERLAPPED overlapped{};
    overlapped.hEvent = shared->writeEvent;
    ResetEvent(shared->writeEvent);
    DWORD written = 0;
    bool ok = WriteFile(shared->handle, report.data(), static_cast<DWORD>(report.size()), nullptr,
                        &overlapped) != FALSE;
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      HANDLE waits[2] = {shared->writeEvent, shared->stopEvent};
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) {
        // Stopped with the write outstanding: cancel it and wait for the
        // cancellation, since the system writes into `overlapped` until then.
        CancelIo(shared->handle);
        GetOverlappedResult(shared->handle, &overlapped, &written, TRUE);
        return 0;
      }
      ok = GetOverlappedResult(shared->handle, &overlapped, &written, FALSE) != FALSE;
    }
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stop) return 0;
      if (ok) {
        shared->queue.pop_front();
      } else {
        shared->failed = true;  // ERROR_DEVICE_NOT_CONNECTED and the like: gone
        shared->queue.clear();
      }
    }
    shared->changed.notify_all();
    if (!ok) return 0;
  }
}

}  // namespace quilex
