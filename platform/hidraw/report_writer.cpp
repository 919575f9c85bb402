// SPDX-License-Identifier: GPL-2.0-or-later
// One thread per node opened for writing; it waits on the node (for nodes
// that do report room, such as a pseudo-terminal) and on a stop event, so
// that it ends at once unless it is inside a write() the kernel holds.
#include "platform/hidraw/report_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace quilex {

struct ReportWriter::Shared {
  int fd = -1;
  int stopFd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::array<uint8_t, 65>> queue;
  bool stop = false;
  bool failed = false;

  ~Shared() {
    if (fd >= 0) ::close(fd);
    if (stopFd >= 0) ::close(stopFd);
  }
};

ReportWriter::ReportWriter(int fd) : m_shared(std::make_shared<Shared>()) {
  m_shared->fd = fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  m_shared->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_shared->stopFd < 0) {
    m_shared->failed = true;
    return;
  }
  std::thread(Run, m_shared).detach();
}

ReportWriter::~ReportWriter() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->queue.clear();
  }
  m_shared->changed.notify_all();
  if (m_shared->stopFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_shared->stopFd, &one, sizeof one);
  }
}

WriteStatus ReportWriter::Write(std::span<const uint8_t, 65> buffer, int timeoutMs) {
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

std::size_t ReportWriter::Queued() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->queue.size();
}

void ReportWriter::Run(std::shared_ptr<Shared> shared) {
  for (;;) {
    std::array<uint8_t, 65> report{};
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
      if (shared->stop) return;
      report = shared->queue.front();
    }
    // The report stays at the queue's head until it is written, so that the
    // queue's length counts it as not yet taken by the board.
    // A pseudo-terminal may take part of a report; the rest follows it. A
    // hidraw node takes a report whole or fails.
    std::size_t done = 0;
    bool failed = false;
    while (done < report.size() && !failed) {
      pollfd fds[2] = {{shared->fd, POLLOUT, 0}, {shared->stopFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) failed = true;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) failed = true;
      if (failed || (fds[0].revents & POLLOUT) == 0) continue;
      const ssize_t n = ::write(shared->fd, report.data() + done, report.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        failed = true;  // ENODEV, EIO: the node is gone
      }
    }
    const bool written = !failed;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stop) return;
      if (written) {
        shared->queue.pop_front();
      } else {
        shared->failed = true;
        shared->queue.clear();
      }
    }
    shared->changed.notify_all();
    if (!written) return;
  }
}

}  // namespace quilex
