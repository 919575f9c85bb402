// SPDX-License-Identifier: GPL-2.0-or-later
// Soak run of hot-plug: an emulated board is unplugged and plugged again many
// times under a running link and engine (passes and receive-timer ticks in
// between). Prints the numbers and fails when descriptors leak or the link
// does not come back. Usage: soak_hotplug [cycles]   (default 1000); anything
// else on the command line is refused with the usage and exit status 2.
//
// The board runs in a child process, so that the descriptors counted in
// /proc/self/fd are the plug-in side's only.
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "device/quilex.h"
#include "engine/engine.h"
#include "platform/vhid/vhid_platform.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"
#include "tests/fakes/fake_host.h"
#include "tests/sim/bus_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

}  // namespace

// The child's side: one byte a command ('u' unplug, 'p' plug, 's' counts,
// 'q' quit), each answered when done.
[[noreturn]] void RunBoard(const std::string& busDir, int in, int out) {
  quilexsim::BoardOptions options;
  options.deviceId = 1;
  options.busDir = busDir;
  options.withInterface0 = true;
  quilexsim::EmulatedBoard board(options);
  char ok = board.Start() ? 'y' : 'n';
  (void)!write(out, &ok, 1);
  char c;
  while (read(in, &c, 1) == 1 && c != 'q') {
    if (c == 'u') board.Unplug();
    if (c == 'p') ok = board.Plug() ? 'y' : 'n';
    if (c == 's') {
      const std::string counts =
          std::to_string(board.CommandCount(0xCC) + board.CommandCount(0xCD)) + " " +
          std::to_string(board.CommandCount(0x03)) + " " +
          std::to_string(board.CommandCount(0x10)) + "\n";
      (void)!write(out, counts.data(), counts.size());
      continue;
    }
    (void)!write(out, &ok, 1);
  }
  board.Stop();
  _exit(0);
}

class BoardProcess {
 public:
  explicit BoardProcess(const std::string& busDir) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      RunBoard(busDir, toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_out = toChild[1];
    m_in = fromChild[0];
    char ok = 0;
    m_started = read(m_in, &ok, 1) == 1 && ok == 'y';
  }
  ~BoardProcess() {
    Command('q');
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  bool Started() const { return m_started; }
  bool Command(char c) {
    if (write(m_out, &c, 1) != 1) return false;
    if (c == 'q') return true;
    char ok = 0;
    return read(m_in, &ok, 1) == 1 && ok == 'y';
  }
  std::string Counts() {
    const char c = 's';
    std::string text;
    if (write(m_out, &c, 1) != 1) return text;
    for (char ch; read(m_in, &ch, 1) == 1 && ch != '\n';) text.push_back(ch);
    return text;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_in = -1;
  bool m_started = false;
};

// The cycle count: the one argument, a whole number of at least 1 in decimal
// digits only; nothing when the command line is anything else.
std::optional<int> CyclesFrom(int argc, char** argv) {
  if (argc == 1) return 1000;
  if (argc != 2) return std::nullopt;
  const std::string_view text = argv[1];
  int cycles = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cycles);
  if (error != std::errc{} || end != text.data() + text.size() || text.front() == '-' ||
      cycles < 1) {
    return std::nullopt;
  }
  return cycles;
}

int main(int argc, char** argv) {
  const std::optional<int> parsed = CyclesFrom(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: soak_hotplug [cycles]\n"
                 "  unplugs and plugs an emulated board `cycles` times (default 1000) under a\n"
                 "  running link; exit status 0 when nothing leaked and the link came back\n");
    return 2;
  }
  const int cycles = *parsed;
  quilexsim::testing::TempBusDir bus;
  BoardProcess board(bus.Path());
  if (!board.Started()) {
    std::fprintf(stderr, "soak: board did not start\n");
    return 1;
  }

  quilex::PluginSettings settings;
  settings.QuilexUseLEDrangeOutput = 1;
  settings.QuilexStartULEDrangeOutput = 1;
  settings.QuilexEndULEDrangeOutput = 4;
  quilex::testing::FakeHost host;
  auto hid = quilex::CreateVirtualBusPlatform(bus.Path());
  quilex::Quilex link(settings, host, *hid, 1);
  quilex::CycleCounters counters;
  quilex::Engine engine(settings, host, link, counters);
  link.SetReplyHandler(&engine);
  // Discovery waits 10 ms for the ID reply, and on a loaded machine the
  // board's process may answer later. It is then run again, as the HAL
  // component runs a fresh discovery, once the board has counted the query;
  // the queries of these discoveries are the only ones the run may see.
  const auto idQueriesNow = [&] {
    int polls = 0, queries = 0, setups = 0;
    std::sscanf(board.Counts().c_str(), "%d %d %d", &polls, &queries, &setups);
    return queries;
  };
  int bindQueries = 0;
  bool bound = false;
  for (int attempt = 1; attempt <= 5 && !bound; ++attempt) {
    bound = link.DiscoverDevice();
    const auto end = Clock::now() + std::chrono::seconds(5);
    while ((bindQueries = idQueriesNow()) < attempt && Clock::now() < end) poll(nullptr, 0, 5);
  }
  if (!bound) {
    std::fprintf(stderr, "soak: discovery did not bind the board\n");
    return 1;
  }
  for (int i = 0; i < 4; ++i) engine.UpdateCycle();

  int events = 0;
  auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (Clock::now() > end) return false;
      for (int fd : hid->HotPlugFds()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
          for (const quilex::HotPlugEvent& ev : hid->TakeHotPlugEvents()) {
            link.OnDeviceChange(ev);
            ++events;
          }
        }
      }
    }
    return true;
  };

  const int fdStart = OpenDescriptors();
  const auto start = Clock::now();
  int failures = 0;
  for (int c = 0; c < cycles; ++c) {
    if (!board.Command('u')) ++failures;
    if (!pumpUntil([&] { return !link.Active(); })) ++failures;
    engine.UpdateCycle();  // must send nothing
    if (!board.Command('p')) ++failures;
    if (!pumpUntil([&] { return link.Active(); })) ++failures;
    engine.UpdateCycle();
    link.OnTimer();
    engine.UpdateCycle();
  }
  // Late arrivals (interface 0 after interface 1) are taken before counting.
  pumpUntil([&] { return true; });
  for (int i = 0; i < 4; ++i) engine.UpdateCycle();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int fdEnd = OpenDescriptors();
  const bool active = link.Active();
  int polls = 0, idQueries = 0, pinSetups = 0;
  std::sscanf(board.Counts().c_str(), "%d %d %d", &polls, &idQueries, &pinSetups);

  std::printf("cycles %d, %.1f s, hot-plug events %d, failed waits %d\n", cycles, seconds, events,
              failures);
  std::printf("plug-in descriptors at start %d, at end %d\n", fdStart, fdEnd);
  std::printf(
      "active at end %s, polls received %d, ID queries %d (%d at binding), pin set-ups %d\n",
      active ? "true" : "false", polls, idQueries, bindQueries, pinSetups);
  const bool ok = active && fdEnd == fdStart && failures == 0 && idQueries == bindQueries;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
