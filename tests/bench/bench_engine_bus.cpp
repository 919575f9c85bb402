// SPDX-License-Identifier: GPL-2.0-or-later
// One update pass over the virtual HID bus, against the device emulator on a
// private bus directory, beside a bare loop that moves the same reports over
// the same bus sockets to the same kind of board: the ratio of the two is what
// the link, the bus backend and the engine add to the transport itself.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "device/quilex.h"
#include "engine/engine.h"
#include "platform/vhid/vhid_platform.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"
#include "tests/bench/array_host.h"

namespace quilex {
namespace {

// Each pass sends the poll, both digital output reports, the analog output
// and the PWM set-up: five reports, each of which the emulator answers.
constexpr int kReportsPerPass = 5;

PluginSettings BusSettings() {
  PluginSettings s;
  s.QuilexEnc.fill(1);
  for (int16_t n = 0; n < 7; ++n) s.MapEncoder[static_cast<std::size_t>(n)] = n;
  s.QuilexBaseLEDnum = 1000;
  s.QuilexUseLEDrangeInput = 1;
  s.QuilexStartULEDrangeInput = 1;
  s.QuilexEndULEDrangeInput = 55;
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = 1;
  s.QuilexEndULEDrangeOutput = 55;
  s.Quilexspinoutput = 1;
  s.QuilexUsePWMSpindle = 1;
  s.UseMatrixKB = s.UseULEDs = s.UseUdros = 1;
  s.NumOfRows = s.NumOfColumns = 8;
  s.StartRangeUledsMatrixIN = 2000;
  return s;
}

std::string MakeBusDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quilex-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The plug-in's side of a bus benchmark: the cheap host (so the host's own
// bookkeeping does not count as the plug-in's), the bus backend, the device
// link and the engine, bound to whichever board on busDir answers ID 1.
struct PluginRig {
  explicit PluginRig(const std::string& busDir)
      : hostStorage(std::make_unique<ArrayHost>()), hid(CreateVirtualBusPlatform(busDir)) {
    for (int e = 0; e < kEncoderEntryCount; ++e) host.ClaimEncoder(e);
    quilex.SetReplyHandler(&engine);
  }
  bool Bind() { return quilex.DiscoverDevice() && quilex.Active(); }

  PluginSettings settings = BusSettings();
  std::unique_ptr<ArrayHost> hostStorage;
  ArrayHost& host = *hostStorage;
  std::unique_ptr<HidPlatform> hid;
  Quilex quilex{settings, host, *hid, 1};
  CycleCounters counters;
  Engine engine{settings, host, quilex, counters};
};

void BM_PassOverVirtualBus(benchmark::State& state) {
  const std::string busDir = MakeBusDir();
  quilexsim::BoardOptions options;
  options.deviceId = 1;
  options.busDir = busDir;
  quilexsim::EmulatedBoard board(options);
  if (busDir.empty() || !board.Start()) {
    state.SkipWithError("the emulated board did not start");
    return;
  }
  board.SetInputMask(0x0055AA55AA55AAULL);
  {
    PluginRig rig(busDir);
    Engine& engine = rig.engine;
    if (!rig.Bind()) {
      state.SkipWithError("the emulated board was not bound");
    } else {
      for (int i = 0; i < 10; ++i) engine.UpdateCycle();  // warm-up
      const int before = board.TotalReports();
      for (auto _ : state) engine.UpdateCycle();
      // Counted by the board, so a pass that lost its reports shows here.
      board.WaitForReports(before + static_cast<int>(state.iterations()) * kReportsPerPass, 1000);
      state.counters["reports_per_pass"] = static_cast<double>(board.TotalReports() - before) /
                                           static_cast<double>(state.iterations());
      if (engine.Inputs().InputBitsLow.load() != 0x55AA55AAU)
        state.SkipWithError("the input poll replies were not decoded");
    }
  }
  board.Stop();
  std::filesystem::remove_all(busDir);
}

// The same reports over the same kind of connection to the same emulated
// board: a read and a write socket on the bus, the poll alternating between
// inputs and encoders, reading until its reply, then the four output reports.
// Only send, poll and recv: the frames are built once, outside the loop.
int ConnectToBus(const std::string& path, uint8_t access) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, &access, 1, MSG_NOSIGNAL) != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

// Five frames per pass, built once: the poll alternating between inputs and
// encoders, then the four output reports.
class BareLoop {
 public:
  explicit BareLoop(const std::string& path)
      : m_readFd(ConnectToBus(path, 1)), m_writeFd(ConnectToBus(path, 2)) {}
  ~BareLoop() {
    if (m_readFd >= 0) close(m_readFd);
    if (m_writeFd >= 0) close(m_writeFd);
  }
  BareLoop(const BareLoop&) = delete;
  BareLoop& operator=(const BareLoop&) = delete;
  bool Connected() const { return m_readFd >= 0 && m_writeFd >= 0; }

  void Pass() {
    const HidBuffer& poll = m_polls[static_cast<std::size_t>(m_phase)];
    (void)send(m_writeFd, poll.data(), poll.size(), MSG_NOSIGNAL);
    pollfd p{m_readFd, POLLIN, 0};
    while (::poll(&p, 1, kReadWaitMs) == 1 && recv(m_readFd, m_in.data(), m_in.size(), 0) > 0)
      if (m_in[2] == poll[2]) break;
    m_phase ^= 1;
    for (const HidBuffer& out : m_outputs)
      (void)send(m_writeFd, out.data(), out.size(), MSG_NOSIGNAL);
  }

 private:
  int m_readFd;
  int m_writeFd;
  int m_phase = 0;
  HidBuffer m_in{};
  const std::array<HidBuffer, 2> m_polls = {FrameShort(BuildInputPoll()),
                                            FrameShort(BuildEncoderPoll())};
  const std::array<HidBuffer, 4> m_outputs = {FrameShort(BuildDigitalOutputsLow(0x55AA55AAU)),
                                              FrameShort(BuildDigitalOutputsHigh(0x2A55AAU)),
                                              FrameShort(BuildAnalogOutput(0)),
                                              FrameLong(BuildPwmSetup(1, 0, 0, 0), kPwmLength)};
};

void BM_BareSocketLoop(benchmark::State& state) {
  const std::string busDir = MakeBusDir();
  quilexsim::BoardOptions options;
  options.deviceId = 1;
  options.busDir = busDir;
  quilexsim::EmulatedBoard board(options);
  if (busDir.empty() || !board.Start()) {
    state.SkipWithError("the emulated board did not start");
    return;
  }
  board.SetInputMask(0x0055AA55AA55AAULL);
  {
    BareLoop loop(board.InterfacePath());
    if (!loop.Connected()) {
      state.SkipWithError("could not connect to the emulated board");
    } else {
      for (int i = 0; i < 10; ++i) loop.Pass();  // warm-up, as the pass benchmark
      const int before = board.TotalReports();
      for (auto _ : state) loop.Pass();
      board.WaitForReports(before + static_cast<int>(state.iterations()) * kReportsPerPass, 1000);
      state.counters["reports_per_pass"] = static_cast<double>(board.TotalReports() - before) /
                                           static_cast<double>(state.iterations());
    }
  }
  board.Stop();
  std::filesystem::remove_all(busDir);
}

// The two side by side in one run: blocks of plug-in passes and of bare
// passes alternate, each against its own emulated board, so that a change in
// the machine's load falls on both alike. "ratio" is plug-in time over bare
// time, summed over every block.
void BM_PassAgainstBareLoop(benchmark::State& state) {
  const std::string busDir = MakeBusDir();
  quilexsim::BoardOptions passOptions;
  passOptions.deviceId = 1;
  passOptions.busDir = busDir;
  passOptions.serial = "PASS";
  quilexsim::BoardOptions bareOptions = passOptions;
  bareOptions.deviceId = 2;  // never bound by instance 1
  bareOptions.serial = "BARE";
  quilexsim::EmulatedBoard passBoard(passOptions);
  quilexsim::EmulatedBoard bareBoard(bareOptions);
  if (busDir.empty() || !passBoard.Start() || !bareBoard.Start()) {
    state.SkipWithError("the emulated boards did not start");
    return;
  }
  passBoard.SetInputMask(0x0055AA55AA55AAULL);
  bareBoard.SetInputMask(0x0055AA55AA55AAULL);
  {
    PluginRig rig(busDir);
    Engine& engine = rig.engine;
    BareLoop loop(bareBoard.InterfacePath());
    if (!rig.Bind() || !loop.Connected()) {
      state.SkipWithError("the emulated boards were not reached");
    } else {
      constexpr int kBlock = 50;
      using Clock = std::chrono::steady_clock;
      Clock::duration passTime{};
      Clock::duration bareTime{};
      for (int i = 0; i < 10; ++i) {
        engine.UpdateCycle();
        loop.Pass();
      }
      for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) engine.UpdateCycle();
        const auto t1 = Clock::now();
        for (int i = 0; i < kBlock; ++i) loop.Pass();
        const auto t2 = Clock::now();
        passTime += t1 - t0;
        bareTime += t2 - t1;
      }
      const double passes = static_cast<double>(state.iterations()) * kBlock;
      state.counters["pass_us"] =
          std::chrono::duration<double, std::micro>(passTime).count() / passes;
      state.counters["bare_us"] =
          std::chrono::duration<double, std::micro>(bareTime).count() / passes;
      state.counters["ratio"] = std::chrono::duration<double>(passTime).count() /
                                std::chrono::duration<double>(bareTime).count();
    }
  }
  passBoard.Stop();
  bareBoard.Stop();
  std::filesystem::remove_all(busDir);
}

BENCHMARK(BM_PassOverVirtualBus)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSocketLoop)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PassAgainstBareLoop)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quilex

BENCHMARK_MAIN();
