// SPDX-License-Identifier: GPL-2.0-or-later
// The component's clock: one period per point of a fixed grid on the
// monotonic clock, and the hot-plug descriptors served between periods, until
// a stop descriptor (the signals' descriptor in the component) becomes
// readable. A period that runs long (a board that answers late, a machine
// under load) is not caught up: the next one starts at once and the grid
// points missed are counted. The wait between periods is one ppoll with the
// time left to the next point, so a period costs one wake-up and no timer
// read.
#pragma once

#include <sys/resource.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quilex::hal {

class PeriodLoop {
 public:
  using Clock = std::chrono::steady_clock;
  struct Hooks {
    std::function<void(Clock::time_point)> period;  // one period; its start
    std::function<const std::vector<int>&()> hotPlugFds;
    std::function<void()> hotPlugReadable;
  };

  explicit PeriodLoop(std::chrono::nanoseconds period);
  PeriodLoop(const PeriodLoop&) = delete;
  PeriodLoop& operator=(const PeriodLoop&) = delete;

  // Returns when stopFd is readable (it is not read here).
  void Run(int stopFd, const Hooks& hooks);
  uint64_t MissedTicks() const { return m_missed; }

 private:
  std::chrono::nanoseconds m_period;
  uint64_t m_missed = 0;
};

// Where the period that was due at `due` leaves the grid once it has ended at
// `now`: the next period's start and the grid points passed without a period.
// A period that ended after its successor was due is followed at once by one
// for the last point passed; the points before it are missed.
struct GridStep {
  PeriodLoop::Clock::time_point next;
  uint64_t missed = 0;
};
GridStep NextOnGrid(PeriodLoop::Clock::time_point due, PeriodLoop::Clock::time_point now,
                    std::chrono::nanoseconds period);

// Real-time scheduling for the cycle (SCHED_FIFO), as far as the user's
// limits allow: the priority to ask for, or why not to ask.
inline constexpr int kRealtimePriority = 40;  // below LinuxCNC's own real-time threads
struct RealtimeChoice {
  int priority = 0;    // 0: stay at normal priority
  std::string notice;  // what to tell the user either way
};
// rtprioLimit is RLIMIT_RTPRIO's soft limit; privileged: the process may
// raise its priority whatever the limit says (CAP_SYS_NICE, root).
RealtimeChoice ChooseRealtime(rlim_t rtprioLimit, bool privileged);
// Asks for the choice's priority for the calling thread (threads started
// after it inherit it); returns the notice for the user.
std::string UseRealtimeScheduling();

}  // namespace quilex::hal
