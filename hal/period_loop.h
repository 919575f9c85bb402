// SPDX-License-Identifier: GPL-2.0-or-later
// The component's clock: one period per tick of a monotonic timer, and the
// hot-plug descriptors served between periods, until a stop descriptor (the
// signals' descriptor in the component) becomes readable. A period that runs
// long (a board that answers late, a machine under load) is not caught up: the
// next one starts at once and the ticks missed are counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
  ~PeriodLoop();
  PeriodLoop(const PeriodLoop&) = delete;
  PeriodLoop& operator=(const PeriodLoop&) = delete;

  bool Ok() const { return m_timerFd >= 0; }
  // Returns when stopFd is readable (it is not read here).
  void Run(int stopFd, const Hooks& hooks);
  uint64_t MissedTicks() const { return m_missed; }

 private:
  std::chrono::nanoseconds m_period;
  int m_timerFd = -1;
  uint64_t m_missed = 0;
};

}  // namespace quilex::hal
