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
  PluginSettings settings = BusSettings();
  // The same cheap host as the pass benchmark, so that the host's own
  // bookkeeping does not count as the plug-in's.
  auto hostStorage = std::make_unique<ArrayHost>();
  ArrayHost& host = *hostStorage;
  for (int e = 0; e < kEncoderEntryCount; ++e) host.ClaimEncoder(e);
  auto hid = CreateVirtualBusPlatform(busDir);
  {
    Quilex quilex(settings, host, *hid, 1);
    CycleCounters counters;
    Engine engine(settings, host, quilex, counters);
    quilex.SetReplyHandler(&engine);
    if (!quilex.DiscoverDevice() || !quilex.Active()) {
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
  const int readFd = ConnectToBus(board.InterfacePath(), 1);
  const int writeFd = ConnectToBus(board.InterfacePath(), 2);
  if (readFd < 0 || writeFd < 0) {
    state.SkipWithError("could not connect to the emulated board");
  } else {
    const std::array<HidBuffer, 2> polls = {FrameShort(BuildInputPoll()),
                                            FrameShort(BuildEncoderPoll())};
    const std::array<HidBuffer, 4> outputs = {FrameShort(BuildDigitalOutputsLow(0x55AA55AAU)),
                                              FrameShort(BuildDigitalOutputsHigh(0x2A55AAU)),
                                              FrameShort(BuildAnalogOutput(0, 0)),
                                              FrameLong(BuildPwmSetup(1, 0, 0, 0), kPwmLength)};
    HidBuffer in{};
    int phase = 0;
    auto pass = [&] {
      const HidBuffer& poll = polls[static_cast<std::size_t>(phase)];
      (void)send(writeFd, poll.data(), poll.size(), MSG_NOSIGNAL);
      pollfd p{readFd, POLLIN, 0};
      while (::poll(&p, 1, kReadWaitMs) == 1 && recv(readFd, in.data(), in.size(), 0) > 0)
        if (in[2] == poll[2]) break;
      phase ^= 1;
      for (const HidBuffer& out : outputs)
        (void)send(writeFd, out.data(), out.size(), MSG_NOSIGNAL);
    };
    for (int i = 0; i < 10; ++i) pass();  // warm-up, as the pass benchmark
    const int before = board.TotalReports();
    for (auto _ : state) pass();
    board.WaitForReports(before + static_cast<int>(state.iterations()) * kReportsPerPass, 1000);
    state.counters["reports_per_pass"] = static_cast<double>(board.TotalReports() - before) /
                                         static_cast<double>(state.iterations());
  }
  if (readFd >= 0) close(readFd);
  if (writeFd >= 0) close(writeFd);
  board.Stop();
  std::filesystem::remove_all(busDir);
}

BENCHMARK(BM_PassOverVirtualBus)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSocketLoop)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quilex

BENCHMARK_MAIN();
