// SPDX-License-Identifier: GPL-2.0-or-later
// A timerfd with an absolute first expiry and a fixed interval keeps the
// periods on one grid, so a late wake-up does not shift the ones after it.
#include "hal/period_loop.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace quilex::hal {
namespace {

timespec ToTimespec(std::chrono::nanoseconds ns) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ns);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((ns - seconds).count())};
}

}  // namespace

PeriodLoop::PeriodLoop(std::chrono::nanoseconds period) : m_period(period) {
  m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

PeriodLoop::~PeriodLoop() {
  if (m_timerFd >= 0) ::close(m_timerFd);
}

void PeriodLoop::Run(int stopFd, const Hooks& hooks) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  itimerspec timer{};
  timer.it_interval = ToTimespec(m_period);
  timer.it_value = now;  // the first period at once
  timer.it_value.tv_nsec += 1;
  ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &timer, nullptr);

  std::vector<pollfd> fds;
  for (;;) {
    const std::vector<int>& hotPlug = hooks.hotPlugFds();
    fds.assign({{m_timerFd, POLLIN, 0}, {stopFd, POLLIN, 0}});
    for (int fd : hotPlug) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    bool hotPlugReady = false;
    for (std::size_t i = 2; i < fds.size(); ++i) hotPlugReady |= fds[i].revents != 0;
    if (hotPlugReady) hooks.hotPlugReadable();
    if ((fds[0].revents & POLLIN) != 0) {
      uint64_t ticks = 0;
      if (::read(m_timerFd, &ticks, sizeof ticks) == sizeof ticks && ticks > 1)
        m_missed += ticks - 1;
      hooks.period(Clock::now());
    }
  }
}

}  // namespace quilex::hal
