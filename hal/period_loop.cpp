// SPDX-License-Identifier: GPL-2.0-or-later
// The grid is kept in absolute time, so a late wake-up does not shift the
// periods after it. The thread's timer slack is made as small as it goes, so
// the wait ends when the period is due, not up to 50 us later.
#include "hal/period_loop.h"

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quilex::hal {
namespace {

timespec ToTimespec(std::chrono::nanoseconds ns) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ns);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((ns - seconds).count())};
}

}  // namespace

PeriodLoop::PeriodLoop(std::chrono::nanoseconds period) : m_period(period) {}

GridStep NextOnGrid(PeriodLoop::Clock::time_point due, PeriodLoop::Clock::time_point now,
                    std::chrono::nanoseconds period) {
  const PeriodLoop::Clock::time_point next = due + period;
  if (now < next) return {next, 0};
  // Points passed after `due`, up to and including now: the last one is run
  // at once, the ones before it are missed.
  const auto passed = static_cast<uint64_t>((now - due) / period);
  return {due + period * static_cast<int64_t>(passed), passed - 1};
}

void PeriodLoop::Run(int stopFd, const Hooks& hooks) {
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  Clock::time_point due = Clock::now();  // the first period at once
  std::vector<pollfd> fds;
  for (;;) {
    const std::vector<int>& hotPlug = hooks.hotPlugFds();
    fds.assign({{stopFd, POLLIN, 0}});
    for (int fd : hotPlug) fds.push_back({fd, POLLIN, 0});
    const auto left = std::max(std::chrono::nanoseconds(0), due - Clock::now());
    const timespec timeout = ToTimespec(left);
    const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    bool hotPlugReady = false;
    for (std::size_t i = 1; i < fds.size(); ++i) hotPlugReady |= fds[i].revents != 0;
    if (hotPlugReady) hooks.hotPlugReadable();
    if (Clock::now() < due) continue;  // woken by hot-plug before the period is due
    hooks.period(Clock::now());
    const GridStep step = NextOnGrid(due, Clock::now(), m_period);
    m_missed += step.missed;
    due = step.next;
  }
}

RealtimeChoice ChooseRealtime(rlim_t rtprioLimit, bool privileged) {
  if (privileged || rtprioLimit == RLIM_INFINITY)
    return {kRealtimePriority, "real-time priority " + std::to_string(kRealtimePriority) +
                                   " (SCHED_FIFO) for the cycle"};
  if (rtprioLimit == 0)
    return {0,
            "--realtime refused: this user's RLIMIT_RTPRIO is 0, so the cycle runs at normal "
            "priority (allow real-time priority, e.g. \"rtprio 40\" for the user in "
            "/etc/security/limits.conf, and log in again)"};
  const int priority = static_cast<int>(std::min<rlim_t>(rtprioLimit, kRealtimePriority));
  return {priority, "real-time priority " + std::to_string(priority) +
                        " (SCHED_FIFO, the most RLIMIT_RTPRIO allows up to " +
                        std::to_string(kRealtimePriority) + ") for the cycle"};
}

std::string UseRealtimeScheduling() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0) limit.rlim_cur = 0;
  // The limit binds only a process that may not raise its priority anyway;
  // root (CAP_SYS_NICE) is asked for the full priority.
  const RealtimeChoice choice = ChooseRealtime(limit.rlim_cur, ::geteuid() == 0);
  if (choice.priority == 0) return choice.notice;
  sched_param param{};
  param.sched_priority = choice.priority;
  if (::sched_setscheduler(0, SCHED_FIFO, &param) != 0)
    return std::string("--realtime refused: SCHED_FIFO priority ") +
           std::to_string(choice.priority) + ": " + std::strerror(errno) +
           "; the cycle runs at normal priority";
  return choice.notice;
}

}  // namespace quilex::hal
