// One update pass over the virtual HID bus, against the device emulator on a
// private bus directory, beside a bare socket loop that moves the same
// messages over a SOCK_SEQPACKET pair: the difference is what the link, the
// bus backend and the engine add to the transport itself.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "device/quilex.h"
#include "engine/engine.h"
#include "platform/vhid/vhid_platform.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"
#include "tests/fakes/fake_host.h"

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
  testing::FakeHost host;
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

// The same five 65-byte messages per pass and their five replies, with
// nothing but send, poll and recv on either side.
void BM_BareSocketLoop(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread device([fd = fds[1]] {
    std::array<uint8_t, kHidBufferSize> message{};
    while (recv(fd, message.data(), message.size(), 0) == static_cast<ssize_t>(message.size()))
      if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) break;
  });
  const int fd = fds[0];
  std::array<uint8_t, kHidBufferSize> out{};
  std::array<uint8_t, kHidBufferSize> in{};
  auto readUntilPoll = [&] {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10) == 1 && recv(fd, in.data(), in.size(), 0) > 0)
      if (in[2] == 0xCC) return;
  };
  for (auto _ : state) {
    out[2] = 0xCC;
    (void)send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    readUntilPoll();
    for (uint8_t code : {uint8_t{0x42}, uint8_t{0x43}, uint8_t{0x41}, uint8_t{0xCB}}) {
      out[2] = code;
      (void)send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }
  state.counters["reports_per_pass"] = kReportsPerPass;
  shutdown(fd, SHUT_RDWR);
  close(fd);
  device.join();
  close(fds[1]);
}

BENCHMARK(BM_PassOverVirtualBus)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSocketLoop)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quilex

BENCHMARK_MAIN();
