// SPDX-License-Identifier: GPL-2.0-or-later
// A measured run of quilex-hal's cycle against the device emulator on a
// private bus folder: the component's own loop, device link and cycle,
// everything but the copies to and from HAL's shared memory. First a bare
// loop of the same reports over the same socket (the two polls out and their
// two replies in, one wait-free blocking read each, nothing else) runs for a
// phase on its own, as the floor the component's cost is set against; then
// the component. Prints, for both, the loop thread's CPU per period and as a
// share of a core, and (with --strace) the system calls per period counted
// by strace attached to that thread alone; for the component, the reports
// per period at steady state (by command), the latency from a pin change on
// the board to the pin state the HAL layer copies out, and the period's
// jitter; then, for each of several stalls (the board stops reading for
// 300 ms), how long until the board counts as lost, and the latency again
// from 100 ms after it reads again. The pin changes come at random moments,
// not in step with the polls.
//   measure_hal_cycle [seconds per phase, default 10] [period us, default 1000]
//                     [stalls, default 5] [--realtime] [--strace]
//   measure_hal_cycle --bare-only BUS [seconds] [period us] [--realtime] [--strace]
// runs the bare loop alone against a board already on the bus folder BUS
// (quilex-sim's), for the measurement of the real component beside it.
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/quilex.h"
#include "device/reports.h"
#include "hal/board_watch.h"
#include "hal/component_host.h"
#include "hal/cycle.h"
#include "hal/period_loop.h"
#include "hal/pin_layout.h"
#include "platform/vhid/bus_dir.h"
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

// strace attached to one thread: counts its system calls until Stop.
class SyscallCount {
 public:
  SyscallCount(pid_t tid, std::string file) : m_file(std::move(file)) {
    const std::string tidText = std::to_string(tid);
    std::vector<std::string> args = {"strace", "-c", "-o", m_file, "-p", tidText};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, "strace", nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    // Counting starts when the thread shows its tracer.
    for (int i = 0; m_pid > 0 && i < 5000 && !Traced(tid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool Ok() const { return m_pid > 0; }
  static bool Traced(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
    return false;
  }
  // The calls counted, by name, and their total.
  std::map<std::string, long> Stop(long& total) {
    std::map<std::string, long> calls;
    total = 0;
    if (m_pid <= 0) return calls;
    kill(m_pid, SIGINT);
    int status = 0;
    waitpid(m_pid, &status, 0);
    std::ifstream in(m_file);
    std::string line;
    // "% time seconds usecs/call calls [errors] syscall"; the total row ends it.
    while (std::getline(in, line)) {
      std::vector<std::string> words;
      std::size_t at = 0;
      while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const std::size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end - start));
        at = end == std::string::npos ? line.size() : end;
      }
      if (words.size() < 5 || words[0].find('.') == std::string::npos) continue;
      const long count = std::atol(words[3].c_str());
      if (words.back() == "total") {
        total = count;
      } else {
        calls[words.back()] = count;
      }
    }
    std::filesystem::remove(m_file);
    return calls;
  }

 private:
  pid_t m_pid = -1;
  std::string m_file;
};

void PrintSyscalls(const char* who, const std::map<std::string, long>& calls, long total,
                   uint64_t periods) {
  std::printf("%s: %ld system calls in %llu periods, %.2f per period:", who, total,
              static_cast<unsigned long long>(periods),
              periods == 0 ? 0.0 : double(total) / double(periods));
  for (const auto& [name, count] : calls)
    std::printf(" %s %.2f", name.c_str(), periods == 0 ? 0.0 : double(count) / double(periods));
  std::printf("\n");
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A connection to the board's interface 1 as the bus backend makes one,
// blocking, so that a read waits in the read itself.
int ConnectBare(const std::string& path, uint8_t access) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      send(fd, &access, 1, MSG_NOSIGNAL) != 1) {
    close(fd);
    return -1;
  }
  // A reply that never comes ends the read after a while, not the run.
  const timeval limit{0, 100'000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

struct BareResult {
  uint64_t periods = 0;
  uint64_t replies = 0;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  std::map<std::string, long> calls;
  long totalCalls = 0;
  uint64_t countedPeriods = 0;
};

// The floor: each period the two polls go out and their two replies come
// in, on the grid of the component's loop, for `span`.
BareResult RunBareLoop(const std::string& bus, std::chrono::microseconds period,
                       std::chrono::seconds span, bool realtime, bool countCalls) {
  BareResult result;
  std::string path;
  for (const HidInterfaceInfo& i : CreateVirtualBusPlatform(bus)->EnumerateInterfaces())
    if (i.interfaceNumber == kQuilexInterface) path = i.path;
  const int reader = ConnectBare(path, 1);
  const int writer = ConnectBare(path, 2);
  if (reader < 0 || writer < 0) return result;
  std::atomic<uint64_t> periods{0};
  // 0: measured, 1: counted by strace (not measured), 2: stop.
  std::atomic<int> stage{0};
  std::atomic<pid_t> tid{0};
  std::thread loop([&] {
    tid = ThreadId();
    if (realtime) std::fprintf(stderr, "bare loop: %s\n", UseRealtimeScheduling().c_str());
    const HidBuffer inputPoll = FrameShort(BuildInputPoll());
    const HidBuffer encoderPoll = FrameShort(BuildEncoderPoll());
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const double cpuStart = ThreadCpuSeconds();
    const auto wallStart = Clock::now();
    bool measured = false;
    for (;;) {
      const int now = stage.load(std::memory_order_relaxed);
      if (now > 0 && !measured) {
        measured = true;
        result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
        result.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
        result.periods = periods.load();
      }
      if (now == 2) break;
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      send(writer, inputPoll.data(), inputPoll.size(), MSG_NOSIGNAL);
      send(writer, encoderPoll.data(), encoderPoll.size(), MSG_NOSIGNAL);
      HidBuffer reply{};
      for (int r = 0; r < 2; ++r)
        if (recv(reader, reply.data(), reply.size(), 0) > 0 && !measured) ++result.replies;
      periods.fetch_add(1, std::memory_order_relaxed);
      due.tv_nsec += static_cast<long>(period.count() * 1000);
      while (due.tv_nsec >= 1'000'000'000) {
        due.tv_nsec -= 1'000'000'000;
        ++due.tv_sec;
      }
    }
  });
  while (tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(span);
  stage = 1;
  if (countCalls) {
    SyscallCount count(tid.load(), bus + "-bare.strace");
    const uint64_t from = periods.load();
    std::this_thread::sleep_for(span / 2);
    result.calls = count.Stop(result.totalCalls);
    result.countedPeriods = periods.load() - from;
  }
  stage = 2;
  loop.join();
  close(reader);
  close(writer);
  return result;
}

void PrintBare(const BareResult& bare) {
  std::printf(
      "bare loop: %llu periods in %.2f s, %.3f replies per period, CPU %.2f %% of one core, "
      "%.1f us per period, load average %s\n",
      static_cast<unsigned long long>(bare.periods), bare.wallSeconds,
      double(bare.replies) / double(bare.periods), 100.0 * bare.cpuSeconds / bare.wallSeconds,
      1e6 * bare.cpuSeconds / double(bare.periods), LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool realtime = false;
  bool countCalls = false;
  std::string bareOnlyBus;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bare-only" && i + 1 < argc) {
      bareOnlyBus = argv[++i];
    } else if (a == "--realtime") {
      realtime = true;
    } else if (a == "--strace") {
      countCalls = true;
    } else {
      positional.push_back(a);
    }
  }
  const int seconds = positional.size() > 0 ? std::atoi(positional[0].c_str()) : 10;
  const std::chrono::microseconds period(positional.size() > 1 ? std::atoi(positional[1].c_str())
                                                               : 1000);
  const double periodUs = static_cast<double>(period.count());
  if (!bareOnlyBus.empty()) {
    const BareResult bare =
        RunBareLoop(bareOnlyBus, period, std::chrono::seconds(seconds), realtime, countCalls);
    if (bare.periods == 0) return 1;
    PrintBare(bare);
    if (countCalls)
      PrintSyscalls("bare loop system calls (strace)", bare.calls, bare.totalCalls,
                    bare.countedPeriods);
    return 0;
  }

  char busTemplate[] = "/tmp/quilex-hal-measure-XXXXXX";
  if (mkdtemp(busTemplate) == nullptr) return 1;
  const std::string bus = std::string(busTemplate) + "/vhid";

  quilexsim::BoardOptions options;
  options.deviceId = 1;
  options.busDir = bus;
  quilexsim::EmulatedBoard board(options);
  // With --realtime the emulator's thread (a board has a processor of its
  // own, which the machine's load does not slow) runs at the same priority.
  if (realtime) std::fprintf(stderr, "component: %s\n", UseRealtimeScheduling().c_str());
  if (!board.Start()) return 1;

  // The floor first, while the component's link is not open: the board
  // copies its replies to every reader, and a link nobody reads would fill.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const BareResult bare =
      RunBareLoop(bus, period, std::chrono::seconds(seconds), realtime, countCalls);
  if (bare.periods == 0) return 1;

  PluginSettings settings = MachineSettings();
  const PinLayout layout = LayoutFromSettings(settings);
  PinState state = InitialState(layout);
  ComponentHost host(
      [](const std::string& line) { std::fprintf(stderr, "quilex.1: %s\n", line.c_str()); });
  std::unique_ptr<HidPlatform> hid = CreateVirtualBusPlatform(bus);
  quilex::Quilex link(settings, host, *hid, 1);
  BoardWatch watch(link, *hid);
  CycleTiming timing;  // as the component sets it
  timing.replyWait =
      std::min<std::chrono::microseconds>(period, std::chrono::milliseconds(kReadWaitMs));

  ComponentCycle cycle(
      layout, state, link, [&link] { link.SetUpBoard(); },
      [&host](const std::string& t) { host.Note(t); }, timing);
  link.SetReplyHandler(&cycle);
  if (!watch.Discover()) return 1;

  PeriodLoop loop(period);
  const int stopFd = eventfd(0, EFD_CLOEXEC);

  // Phases, in order: settle, steady state (nothing changes), counting (the
  // system calls, with --strace; nothing changes), latency (the board's pin 20
  // toggles at random moments).
  // After them, for each stall: the stall itself, then the latency from 100 ms
  // after the board reads again (phase kAfterStall + the stall's index).
  enum Phase { kSettle, kSteady, kCounting, kLatency, kStalled, kAfterStall };
  const int stalls = positional.size() > 2 ? std::atoi(positional[2].c_str()) : 5;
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

  std::atomic<uint64_t> periodsDone{0};
  const pid_t loopTid = ThreadId();
  std::map<std::string, long> calls;
  long totalCalls = 0;
  uint64_t countedPeriods = 0;
  std::thread driver([&] {
    std::this_thread::sleep_for(1s);
    phase = kSteady;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    phase = kCounting;  // strace slows the thread it counts: not measured
    if (countCalls) {
      SyscallCount count(loopTid, bus + "-component.strace");
      const uint64_t from = periodsDone.load();
      std::this_thread::sleep_for(std::chrono::seconds(seconds) / 2);
      calls = count.Stop(totalCalls);
      countedPeriods = periodsDone.load() - from;
    }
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
                 if (p > kSteady && steadyStarted && steadyWall == 0) {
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
                 if ((p == kSteady || p == kLatency) && lastStart != Clock::time_point{})
                   intervalsUs.push_back(
                       std::chrono::duration<double, std::micro>(now - lastStart).count());
                 lastStart = now;
                 cycle.RunPeriod(now);
                 periodsDone.fetch_add(1, std::memory_order_relaxed);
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
  std::printf("period %.0f us, reply wait %lld us, %d s per phase, %s, load average %s\n", periodUs,
              static_cast<long long>(timing.replyWait.count()), seconds,
              realtime ? "real-time priority asked for" : "normal priority", LoadAverage().c_str());
  std::printf("steady state: %u periods, %d reports, %.3f per period (counted by the board):",
              steadyCycles, steadyReports, double(steadyReports) / steadyCycles);
  for (uint8_t code : codes)
    std::printf(" %02x:%.3f", code, double(steadyCounts[code]) / steadyCycles);
  std::printf("\n");
  const double bareCpuPerPeriodUs = 1e6 * bare.cpuSeconds / double(bare.periods);
  const double cpuPerPeriodUs = 1e6 * steadyCpu / double(steadyCycles);
  PrintBare(bare);
  std::printf(
      "component at steady state: CPU %.2f %% of one core (%.2f s in %.2f s), %.1f us per "
      "period, %.2f x the bare loop's\n",
      100.0 * steadyCpu / steadyWall, steadyCpu, steadyWall, cpuPerPeriodUs,
      cpuPerPeriodUs / bareCpuPerPeriodUs);
  if (countCalls) {
    PrintSyscalls("bare loop system calls (strace)", bare.calls, bare.totalCalls,
                  bare.countedPeriods);
    PrintSyscalls("component system calls (strace)", calls, totalCalls, countedPeriods);
  }
  std::vector<double> jitterUs;
  for (double i : intervalsUs) jitterUs.push_back(std::abs(i - periodUs));
  PrintStats("period interval", intervalsUs);
  PrintStats("period jitter |interval - period|", jitterUs);
  PrintStats("latency board pin -> pin state", latenciesUs);
  const auto within = std::count_if(latenciesUs.begin(), latenciesUs.end(),
                                    [&](double l) { return l <= 2.0 * periodUs; });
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
