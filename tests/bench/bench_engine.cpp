// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's own work for one update pass, with a host and a link that live
// in memory and answer at once, so that only the engine (and the framing of
// the reports it sends) is timed. Also counts heap allocations per pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "device/report_link.h"
#include "device/reports.h"
#include "engine/engine.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"
#include "tests/bench/array_host.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Every allocation in this binary goes through here and is counted. g++ sees
// the replaced operators' malloc and free inlined into callers and takes them
// for a mismatch with new; they are the matching pair here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quilex {
namespace {

// Frames every report as the real link does, and answers each poll at once
// with a canned reply, which it parses as the real receive step does.
class InstantLink final : public ReportLink {
 public:
  InstantLink() {
    // Report byte k is buffer index k+1. Pins alternate, analog channels 1
    // and 2 read 95 and 110, key (r, r) of the keyboard is pressed, encoder
    // n counts n.
    auto put = [](HidBuffer& b, std::size_t k, uint8_t v) { b[k + 1] = v; };
    put(m_inputReply, 1, 0xCC);
    for (std::size_t k = 8; k < 15; ++k) put(m_inputReply, k, 0x55);
    put(m_inputReply, 15 + 2 * 1 + 1, 95);
    put(m_inputReply, 15 + 2 * 2 + 1, 110);
    for (std::size_t r = 0; r < 8; ++r) put(m_inputReply, 50 + r, static_cast<uint8_t>(1U << r));
    put(m_encoderReply, 1, 0xCD);
    for (std::size_t n = 0; n < 7; ++n) put(m_encoderReply, 8 + 4 * n, static_cast<uint8_t>(n + 1));
  }
  void SetHandler(ReplyHandler* handler) { m_handler = handler; }

  bool Active() const override { return true; }
  void SendShortReport(const Report& report) override {
    m_wire = FrameShort(report);
    m_lastCode = report[1];
    benchmark::DoNotOptimize(m_wire);
  }
  void SendLongReport(const Report& report, std::size_t length) override {
    m_wire = FrameLong(report, length);
    benchmark::DoNotOptimize(m_wire);
  }
  void BeginPass() override {}
  void ReceiveReplies(int) override {
    if (m_lastCode == 0xCC) m_handler->OnInputReply(ParseInputReply(StripReportId(m_inputReply)));
    if (m_lastCode == 0xCD)
      m_handler->OnEncoderReply(ParseEncoderReply(StripReportId(m_encoderReply)));
  }
  ReceivedReports ReceiveQueued(std::chrono::microseconds) override {
    ReceiveReplies(0);
    return {1, false};
  }

 private:
  ReplyHandler* m_handler = nullptr;
  HidBuffer m_wire{};
  HidBuffer m_inputReply{};
  HidBuffer m_encoderReply{};
  uint8_t m_lastCode = 0;
};

// Everything on: 4 LCD lines (labels 101..104 from the QuilexPendant),
// both input and output ranges over all 55 pins, all 7 encoders, an 8 x 8
// keyboard with LEDs and DROs, the spindle analog output and all PWM channels.
PluginSettings HeaviestSettings() {
  PluginSettings s;
  s.QuilexEnc.fill(1);
  for (int16_t n = 0; n < 7; ++n) s.MapEncoder[static_cast<std::size_t>(n)] = n;
  s.QuilexBaseLEDnum = 1000;
  s.QuilexUseLEDrangeInput = s.QuilexUseLEDrangeInput2 = 1;
  s.QuilexStartULEDrangeInput = s.QuilexStartULEDrangeInput2 = 1;
  s.QuilexEndULEDrangeInput = s.QuilexEndULEDrangeInput2 = 55;
  s.QuilexUseLEDrangeOutput = s.QuilexUseLEDrangeOutput2 = 1;
  s.QuilexStartULEDrangeOutput = s.QuilexStartULEDrangeOutput2 = 1;
  s.QuilexEndULEDrangeOutput = s.QuilexEndULEDrangeOutput2 = 55;
  s.Quilexspinoutput = 1;
  s.QuilexUsePWMSpindle = s.UseTextContrastControl = s.UseLEDbackLight = 1;
  s.SliderTextPWMval = 50;
  s.LCDledPWMval = 80;
  s.QuilexUSELCD = 1;
  s.QuilexNumRows = 4;
  s.QuilexNumCols = 20;
  s.QuilexUserLabel = {101, 102, 103, 104};
  s.UseMatrixKB = s.UseULEDs = s.UseUdros = 1;
  s.NumOfRows = s.NumOfColumns = 8;
  s.StartRangeUledsMatrixIN = 2000;
  s.UdroStartRange = 500;
  s.UsingAQuilexPendant = 1;
  s.UseFOURaxes = 2;
  return s;
}

void FillHost(ArrayHost& host) {
  for (int i = 0; i < kInputSignalCount; ++i)
    host.SetInputSignal(i, {1, static_cast<int8_t>(i % 55 + 1), kPluginPort, uint8_t(i & 1)});
  for (int i = 0; i < kOutputSignalCount; ++i)
    host.SetOutputSignal(i, {1, static_cast<int8_t>(i + 20), kPluginPort, 0, uint8_t(i & 1)});
  for (int e = 0; e < kEncoderEntryCount; ++e) host.ClaimEncoder(e);
  host.SetDRO(99, 0.5);
  host.SetLED(11, true);
  host.SetLED(164, true);
  host.SetDRO(800, 12.5);
  host.SetDRO(818, 60.7);
}

struct Rig {
  explicit Rig(PluginSettings s) : settings(std::move(s)) {
    FillHost(host);
    link.SetHandler(&engine);
  }
  PluginSettings settings;
  ArrayHost host;
  InstantLink link;
  CycleCounters counters;
  Engine engine{settings, host, link, counters};
};

// Runs one pass per iteration with the counters set to the given phases, and
// reports the heap allocations per pass.
void RunPasses(benchmark::State& state, PluginSettings settings, int32_t pollPhase,
               int16_t lcdPhase) {
  auto rig = std::make_unique<Rig>(std::move(settings));
  rig->counters = {pollPhase, lcdPhase};
  rig->engine.UpdateCycle();  // warm-up
  const long before = g_allocations.load();
  for (auto _ : state) {
    rig->counters = {pollPhase, lcdPhase};
    rig->engine.UpdateCycle();
  }
  state.counters["allocs_per_pass"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// Input poll with its decoding, the LCD refresh and the pendant's labels.
void BM_HeaviestPass(benchmark::State& state) { RunPasses(state, HeaviestSettings(), 0, 0); }

// An encoder-poll pass that writes no label: no spindle label, no LCD
// refresh, a stock pendant.
void BM_PassWritingNoLabel(benchmark::State& state) {
  PluginSettings s = HeaviestSettings();
  s.Quilexspinoutput = 0;
  s.UseFOURaxes = 0;
  RunPasses(state, std::move(s), 1, 1);
}

// The natural cadence of the heaviest settings: input and encoder polls
// alternate, the LCD every fourth pass.
void BM_HeaviestSettingsCadence(benchmark::State& state) {
  auto rig = std::make_unique<Rig>(HeaviestSettings());
  const long before = g_allocations.load();
  for (auto _ : state) rig->engine.UpdateCycle();
  state.counters["allocs_per_pass"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_HeaviestPass)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_PassWritingNoLabel)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_HeaviestSettingsCadence)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quilex

BENCHMARK_MAIN();
