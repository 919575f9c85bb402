// SPDX-License-Identifier: GPL-2.0-or-later
// A measured run of quilex-hal's cycle at a 1 ms period against the device
// emulator on a private bus folder: the component's own loop, device link and
// cycle, everything but the copies to and from HAL's shared memory. Prints
// the reports per period at steady state (by command), the latency from a pin
// change on the board to the pin state the HAL layer copies out, the period's
// jitter and the loop thread's CPU use; then, for each of several stalls
// (the board stops reading for 300 ms), how long until the board counts as
// lost, and the latency again from 100 ms after it reads again. The pin
// changes come at random moments, not in step with the polls.
//   measure_hal_cycle [seconds per phase, default 10] [period ms, default 1]
//                     [reply wait ms, default the component's: the period, at most 10]
//                     [stalls, default 5]
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/quilex.h"
#include "hal/board_watch.h"
#include "hal/component_host.h"
#include "hal/cycle.h"
#include "hal/period_loop.h"
#include "hal/pin_layout.h"
#include "platform/vhid/vhid_platform.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"

namespace {

using namespace quilex;
using namespace quilex::hal;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A machine's board: outputs, spindle, two PWM channels, encoders, keys, LCD.
PluginSettings MachineSettings() {
  PluginSettings s;
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = 1;
  s.QuilexEndULEDrangeOutput = 8;
  s.Quilexspinoutput = 1;
  s.QuilexEnc = {1, 1, 0, 0, 0, 0, 0};
  s.QuilexUsePWMSpindle = 1;
  s.UseLEDbackLight = 1;
  s.LCDledPWMval = 80;
  s.UseMatrixKB = 1;
  s.NumOfRows = 2;
  s.NumOfColumns = 2;
  s.RowPinNum = {45, 46, 0, 0, 0, 0, 0, 0};
  s.ColumnPinNum = {47, 48, 0, 0, 0, 0, 0, 0};
  s.QuilexUSELCD = 1;
  s.QuilexNumRows = 2;
  s.QuilexNumCols = 16;
  s.QuilexMessage = {"X %9.3f", "S %5d rpm", "", ""};
  return s;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t i =
      std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

std::string LoadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  char text[64] = {};
  if (f != nullptr) {
    if (std::fgets(text, sizeof text, f) == nullptr) text[0] = '\0';
    std::fclose(f);
  }
  std::string s(text);
  return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

void PrintStats(const char* what, const std::vector<double>& us) {
  std::printf("%-34s n=%zu p50=%.1f us p99=%.1f us max=%.1f us\n", what, us.size(),
              Percentile(us, 0.50), Percentile(us, 0.99),
              us.empty() ? 0.0 : *std::max_element(us.begin(), us.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int periodMs = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::chrono::milliseconds period(periodMs);

  char busTemplate[] = "/tmp/quilex-hal-measure-XXXXXX";
  if (mkdtemp(busTemplate) == nullptr) return 1;
  const std::string bus = std::string(busTemplate) + "/vhid";

  quilexsim::BoardOptions options;
  options.deviceId = 1;
  options.busDir = bus;
  quilexsim::EmulatedBoard board(options);
  if (!board.Start()) return 1;

  PluginSettings settings = MachineSettings();
  const PinLayout layout = LayoutFromSettings(settings);
  PinState state = InitialState(layout);
  ComponentHost host(
      [](const std::string& line) { std::fprintf(stderr, "quilex.1: %s\n", line.c_str()); });
  std::unique_ptr<HidPlatform> hid = CreateVirtualBusPlatform(bus);
  quilex::Quilex link(settings, host, *hid, 1);
  BoardWatch watch(link, *hid);
  CycleTiming timing;  // as the component sets it
  timing.replyWaitMs = argc > 3 ? std::atoi(argv[3]) : std::min(periodMs, kReadWaitMs);
  ComponentCycle cycle(
      layout, state, link, [&link] { link.SetUpBoard(); },
      [&host](const std::string& t) { host.Note(t); }, timing);
  link.SetReplyHandler(&cycle);
  if (!watch.Discover()) return 1;

  PeriodLoop loop(period);
  const int stopFd = eventfd(0, EFD_CLOEXEC);

  // Phases, in order: settle, steady state (nothing changes), latency (the
  // board's pin 20 toggles at random moments).
  // After them, for each stall: the stall itself, then the latency from 100 ms
  // after the board reads again (phase kAfterStall + the stall's index).
  enum Phase { kSettle, kSteady, kLatency, kStalled, kAfterStall };
  const int stalls = argc > 4 ? std::atoi(argv[4]) : 5;
  const int kDone = kAfterStall + stalls;
  std::atomic<int> phase{kSettle};
  std::vector<double> intervalsUs;
  std::vector<double> latenciesUs;
  std::vector<std::vector<double>> latenciesAfterStallUs(static_cast<std::size_t>(stalls));
  std::vector<double> stallToLossMs, resumeToConnectedMs;
  std::atomic<int64_t> stallAt{0};   // steady_clock ns of the stall under way
  std::atomic<int64_t> resumeAt{0};  // and of its end
  uint32_t errorsAtSteady = 0, steadyErrors = 0;
  Clock::time_point lastStart{};
  uint32_t steadyCycles = 0;
  int steadyReports = 0;
  const std::vector<uint8_t> codes = {0xCC, 0xCD, 0x42, 0x43, 0x41, 0xCB, 0xD1};
  std::map<uint8_t, int> steadyCounts;
  double cpuAtStart = 0;
  Clock::time_point wallAtStart{};
  double steadyCpu = 0, steadyWall = 0;

  // The toggler's change: when it was made and the state to wait for.
  std::atomic<int64_t> changeAt{0};  // steady_clock ns, 0: nothing pending
  std::atomic<bool> wanted{false};
  constexpr int kPin = 20;

  std::thread driver([&] {
    std::this_thread::sleep_for(1s);
    phase = kSteady;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(1000, 4000);  // us between changes
    bool level = false;
    auto toggleFor = [&](std::chrono::milliseconds span) {
      const auto end = Clock::now() + span;
      while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        if (changeAt.load() != 0) continue;
        level = !level;
        wanted = level;
        changeAt = Clock::now().time_since_epoch().count();
        board.SetPin(kPin, level);
      }
      // The last change is seen (or given up) before the phase ends.
      for (int i = 0; i < 1000 && changeAt.load() != 0; ++i) std::this_thread::sleep_for(1ms);
      changeAt = 0;
    };
    phase = kLatency;
    toggleFor(std::chrono::seconds(seconds));
    for (int s = 0; s < stalls; ++s) {
      phase = kStalled;
      stallAt = Clock::now().time_since_epoch().count();
      board.StopReading();
      std::this_thread::sleep_for(300ms);
      resumeAt = Clock::now().time_since_epoch().count();
      board.ResumeReading();
      std::this_thread::sleep_for(100ms);
      phase = kAfterStall + s;
      toggleFor(std::max<std::chrono::milliseconds>(1000ms, std::chrono::seconds(seconds) / 5));
    }
    phase = kDone;
    const uint64_t one = 1;
    (void)!write(stopFd, &one, sizeof one);
  });

  bool steadyStarted = false;
  loop.Run(stopFd,
           {
               [&](Clock::time_point now) {
                 if (watch.Service(now)) cycle.NoteFreshSetUp();
                 const int p = phase.load();
                 if (p == kSteady && !steadyStarted) {
                   steadyStarted = true;
                   steadyCycles = state.cycles;
                   errorsAtSteady = state.errors;
                   steadyReports = board.TotalReports();
                   for (uint8_t code : codes) steadyCounts[code] = board.CommandCount(code);
                   cpuAtStart = ThreadCpuSeconds();
                   wallAtStart = Clock::now();
                 }
                 if (p == kLatency && steadyStarted && steadyWall == 0) {
                   steadyCpu = ThreadCpuSeconds() - cpuAtStart;
                   steadyWall = std::chrono::duration<double>(Clock::now() - wallAtStart).count();
                   steadyCycles = state.cycles - steadyCycles;
                   steadyErrors = state.errors - errorsAtSteady;
                   // Counted by the board; what the last period sent
                   // has reached it by now (it answers every report).
                   steadyReports = board.TotalReports() - steadyReports;
                   for (uint8_t code : codes)
                     steadyCounts[code] = board.CommandCount(code) - steadyCounts[code];
                 }
                 if (p >= kSteady && p < kStalled && lastStart != Clock::time_point{})
                   intervalsUs.push_back(
                       std::chrono::duration<double, std::micro>(now - lastStart).count());
                 lastStart = now;
                 cycle.RunPeriod(now);
                 const int64_t nowNs = Clock::now().time_since_epoch().count();
                 if (const int64_t stalled = stallAt.load(); stalled != 0 && !state.connected) {
                   stallToLossMs.push_back(static_cast<double>(nowNs - stalled) / 1e6);
                   stallAt = 0;
                 }
                 if (const int64_t resumed = resumeAt.load(); resumed != 0 && state.connected) {
                   resumeToConnectedMs.push_back(static_cast<double>(nowNs - resumed) / 1e6);
                   resumeAt = 0;
                 }
                 // Where the HAL layer copies the state out to HAL's pins.
                 const int64_t at = changeAt.load();
                 if (at != 0 && state.in[kPin - 1] == wanted.load()) {
                   const double us = static_cast<double>(nowNs - at) / 1000.0;
                   if (p == kLatency) latenciesUs.push_back(us);
                   if (p >= kAfterStall && p < kDone)
                     latenciesAfterStallUs[static_cast<std::size_t>(p - kAfterStall)].push_back(us);
                   changeAt = 0;
                 }
               },
               [&watch]() -> const std::vector<int>& { return watch.HotPlugFds(); },
               [&link] { link.OnHotPlugReadable(); },
           });
  driver.join();

  // The steady phase's reports, counted by the board itself.
  std::printf("period %d ms, reply wait %d ms, %d s per phase, load average %s\n", periodMs,
              timing.replyWaitMs, seconds, LoadAverage().c_str());
  std::printf("steady state: %u periods, %d reports, %.3f per period (counted by the board):",
              steadyCycles, steadyReports, double(steadyReports) / steadyCycles);
  for (uint8_t code : codes)
    std::printf(" %02x:%.3f", code, double(steadyCounts[code]) / steadyCycles);
  std::printf("\n");
  std::printf("CPU of the loop thread at steady state: %.2f %% of one core (%.2f s in %.2f s)\n",
              100.0 * steadyCpu / steadyWall, steadyCpu, steadyWall);
  std::vector<double> jitterUs;
  for (double i : intervalsUs) jitterUs.push_back(std::abs(i - periodMs * 1000.0));
  PrintStats("period interval", intervalsUs);
  PrintStats("period jitter |interval - period|", jitterUs);
  PrintStats("latency board pin -> pin state", latenciesUs);
  const auto within = std::count_if(latenciesUs.begin(), latenciesUs.end(),
                                    [&](double l) { return l <= 2000.0 * periodMs; });
  std::printf("latency within 2 periods: %.1f %%\n",
              100.0 * static_cast<double>(within) /
                  static_cast<double>(std::max<std::size_t>(1, latenciesUs.size())));
  std::printf("errors in the steady phase: %u\n", steadyErrors);
  for (int s = 0; s < stalls; ++s) {
    const auto i = static_cast<std::size_t>(s);
    char what[64];
    std::snprintf(what, sizeof what, "after stall %d: latency", s + 1);
    PrintStats(what, latenciesAfterStallUs[i]);
    std::printf("  stall %d: lost %.1f ms after it began, connected %.1f ms after it ended\n",
                s + 1, i < stallToLossMs.size() ? stallToLossMs[i] : -1.0,
                i < resumeToConnectedMs.size() ? resumeToConnectedMs[i] : -1.0);
  }
  std::printf("missed timer ticks: %llu, errors: %u (%d stalls)\n",
              static_cast<unsigned long long>(loop.MissedTicks()), state.errors, stalls);
  board.Stop();
  std::filesystem::remove_all(busTemplate);
  return 0;
}
