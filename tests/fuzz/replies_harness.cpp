// SPDX-License-Identifier: GPL-2.0-or-later
// Board replies from outside: any bytes, as reports of any length and under
// any settings, go through the real receive step into the decoders and the
// update passes. What the host is told is checked against the reply itself.
//
// Input layout (FuzzedDataProvider): the numbers (settings, host values, the
// script's operations and lengths) come from the end of the input, the bytes
// (report contents and texts) from the front, in the order they are used.
#include "tests/fuzz/replies_harness.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "device/quilex.h"
#include "device/reports.h"
#include "engine/engine.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

constexpr const char* kBoardPath = "/vhid/hid#vid_1dc3&pid_1001&mi_01#A";
// The same board's other interface and a foreign device: nothing may be sent there.
constexpr const char* kOtherInterfacePath = "/vhid/hid#vid_1dc3&pid_1001&mi_00#A";
constexpr const char* kForeignPath = "/vhid/hid#vid_1234&pid_1001&mi_01#B";
constexpr int kInstance = 1;
constexpr int kMaxSteps = 64;
constexpr std::size_t kMaxReportBytes = 100;  // longer and shorter than a HID report
constexpr std::size_t kMaxTextBytes = 40;
constexpr std::size_t kMaxWritesPerPass = 14;
constexpr int32_t kMaxKeyboardLines = 8;
constexpr int64_t kLedNumbers = 65536;
constexpr std::size_t kKeyboardAt = 50;
constexpr int kFirstAnalogLabel = 56;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "replies harness: %s\n", what);
  std::abort();
}

// Numbers are drawn half from these edges, half at random.
// clang-format off
constexpr int32_t kEdges32[] = {
    0, 1, -1, 2, 3, 4, 6, 7, 8, 9, 16, 32, 33, 43, 54, 55, 56, 63, 64, 65, 100, 101, 255, 256,
    340, 341, 1000, 32767, 32768, 65535, 65536, 65600, -32768, -32769, -65536, INT32_MAX,
    INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
// clang-format on
constexpr int16_t kEdges16[] = {0,   1,   -1,  2,    3,    4,     5,      6,     7,
                                8,   11,  12,  13,   55,   56,    59,     64,    74,
                                83,  99,  100, 101,  104,  164,   165,    340,   341,
                                342, 800, 821, 1000, 1100, 32767, -32768, 32766, -32767};
constexpr double kEdgeDoubles[] = {0.0,
                                   -0.0,
                                   0.5,
                                   1.0,
                                   -1.0,
                                   2.0,
                                   0.999,
                                   100.0,
                                   2147483647.0,
                                   2147483648.0,
                                   -2147483649.0,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};

class Draw {
 public:
  explicit Draw(FuzzedDataProvider& p) : m_p(p) {}

  // A quarter of the 32-bit numbers are small, so that not nearly every
  // range runs over the whole LED number space.
  int32_t Int32() {
    const auto pick = m_p.ConsumeIntegral<uint8_t>();
    if (pick < 128) return kEdges32[pick % std::size(kEdges32)];
    if (pick < 192) return m_p.ConsumeIntegralInRange<int32_t>(-8, 120);
    return m_p.ConsumeIntegral<int32_t>();
  }
  int16_t Int16() {
    const auto pick = m_p.ConsumeIntegral<uint8_t>();
    if (pick < 128) return kEdges16[pick % std::size(kEdges16)];
    return m_p.ConsumeIntegral<int16_t>();
  }
  // Settings tested for "not 0": mostly 0 or 1, now and then any number.
  int32_t Flag() {
    const auto pick = m_p.ConsumeIntegral<uint8_t>();
    return pick < 128 ? (pick & 1) : Int32();
  }
  double Double() {
    const auto pick = m_p.ConsumeIntegral<uint8_t>();
    if (pick < 128) return kEdgeDoubles[pick % std::size(kEdgeDoubles)];
    const auto bits = m_p.ConsumeIntegral<uint64_t>();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string Text() {
    return m_p.ConsumeBytesAsString(m_p.ConsumeIntegralInRange<std::size_t>(0, kMaxTextBytes));
  }
  // A report as the board might send it: any length up to 100 bytes from
  // the front of the input; the command byte may be forced to a poll reply.
  std::vector<uint8_t> Report() {
    const auto length = m_p.ConsumeIntegralInRange<std::size_t>(0, kMaxReportBytes);
    const auto code = m_p.ConsumeIntegralInRange<uint8_t>(0, 3);
    std::vector<uint8_t> bytes = m_p.ConsumeBytes<uint8_t>(length);
    static constexpr uint8_t kForced[] = {0, 0xCC, 0xCD, 0x10};
    if (code != 0 && bytes.size() > 2) bytes[2] = kForced[code];
    return bytes;
  }

  FuzzedDataProvider& p() { return m_p; }

 private:
  FuzzedDataProvider& m_p;
};

void DrawRange(Draw& d, int32_t& use, int32_t& start, int32_t& end) {
  use = d.Flag();
  start = d.Int32();
  end = d.Int32();
}

void DrawSettings(Draw& d, PluginSettings& s) {
  for (std::size_t n = 0; n < s.QuilexEnc.size(); ++n) {
    s.QuilexEnc[n] = d.Flag();
    s.MapEncoder[n] = d.Int16();
  }
  s.QuilexBaseLEDnum = d.Int32();
  DrawRange(d, s.QuilexUseLEDrangeInput, s.QuilexStartULEDrangeInput, s.QuilexEndULEDrangeInput);
  DrawRange(d, s.QuilexUseLEDrangeInput2, s.QuilexStartULEDrangeInput2, s.QuilexEndULEDrangeInput2);
  DrawRange(d, s.QuilexUseLEDrangeOutput, s.QuilexStartULEDrangeOutput, s.QuilexEndULEDrangeOutput);
  DrawRange(d, s.QuilexUseLEDrangeOutput2, s.QuilexStartULEDrangeOutput2,
            s.QuilexEndULEDrangeOutput2);
  s.QuilexInverOutPuts = d.Flag();
  s.Quilexspinoutput = d.Flag();
  s.QuilexUsePWMSpindle = d.Flag();
  s.QuilexUSELCD = d.Flag();
  s.QuilexNumRows = d.Int16();
  s.QuilexNumCols = d.Int16();
  for (std::size_t i = 0; i < s.QuilexMessage.size(); ++i) {
    s.QuilexUseQuickPick[i] = d.Flag();
    s.QuilexLEDtrig[i] = d.Int16();
    s.QuilexUserLabel[i] = d.Int16();
    s.QuilexMessage[i] = d.Text();
  }
  s.UseMatrixKB = d.Flag();
  s.NumOfRows = d.Int32();
  s.NumOfColumns = d.Int32();
  for (uint8_t& pin : s.RowPinNum) pin = d.p().ConsumeIntegral<uint8_t>();
  for (uint8_t& pin : s.ColumnPinNum) pin = d.p().ConsumeIntegral<uint8_t>();
  s.StartRangeUledsMatrixIN = d.Int16();
  s.UseULEDs = d.Flag();
  s.UseUdros = d.Flag();
  s.UdroStartRange = d.Int16();
  s.UsingAQuilexPendant = d.Flag();
  s.UseFOURaxes = d.Int32();
  s.UseFOURforthaxis = d.Flag();
  s.UseSIXfourthaxis = d.Flag();
  s.UseSIXfithaxis = d.Flag();
  s.UseSIXsixthaxis = d.Flag();
  s.UseTextContrastControl = d.Flag();
  s.SliderTextPWMval = d.Int32();
  s.UseLEDbackLight = d.Flag();
  s.LCDledPWMval = d.Int32();
}

// A host whose 65536 LEDs are a flat table, so that ranges over every LED
// number stay cheap; the rest is the ordinary fake.
class CheckingHost final : public FakeHost {
 public:
  bool GetLED(int16_t n) override { return m_leds[Index(n)] != 0; }
  void SetLED(int16_t n, bool on) override {
    m_leds[Index(n)] = on ? 1 : 0;
    ++ledWrites;
  }
  const std::array<uint8_t, kLedNumbers>& Leds() const { return m_leds; }

 private:
  static std::size_t Index(int16_t n) { return static_cast<uint16_t>(n); }
  std::array<uint8_t, kLedNumbers> m_leds{};
};

int16_t LedNumber(int64_t base, int64_t offset) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint64_t>(base + offset) & 0xFFFFu));
}

// Arguments are drawn one statement at a time: the order in which a call's
// arguments are evaluated differs between compilers, and the regression test
// must read an input as the fuzzer did.
void SetLed(Draw& d, CheckingHost& host) {
  const int16_t number = d.Int16();
  host.SetLED(number, d.p().ConsumeBool());
}

void SetDro(Draw& d, CheckingHost& host) {
  const int16_t number = d.Int16();
  host.SetDRO(number, d.Double());
}

void DrawHost(Draw& d, const PluginSettings& s, CheckingHost& host) {
  FuzzedDataProvider& p = d.p();
  const auto inputs = p.ConsumeIntegralInRange<int>(0, kInputSignalCount);
  for (int i = 0; i < inputs; ++i) {
    InputSignal& signal = host.inputs.at(p.ConsumeIntegralInRange<std::size_t>(0, 52));
    signal.active = p.ConsumeIntegral<uint8_t>();
    signal.pin = p.ConsumeIntegral<int8_t>();
    signal.port = p.ConsumeBool() ? int8_t{kPluginPort} : p.ConsumeIntegral<int8_t>();
    signal.activeLow = p.ConsumeIntegral<uint8_t>();
  }
  const auto outputs = p.ConsumeIntegralInRange<int>(0, kOutputSignalCount);
  for (int i = 0; i < outputs; ++i) {
    OutputSignal& signal = host.outputs.at(p.ConsumeIntegralInRange<std::size_t>(0, 29));
    signal.active = p.ConsumeIntegral<uint8_t>();
    signal.pin = p.ConsumeIntegral<int8_t>();
    signal.port = p.ConsumeBool() ? int8_t{kPluginPort} : p.ConsumeIntegral<int8_t>();
    signal.activeLow = p.ConsumeIntegral<uint8_t>();
    signal.activated = p.ConsumeIntegral<uint8_t>();
  }
  // As loading the settings does: the entry of every enabled encoder is
  // claimed. The host configuration may have given an entry to another port
  // since.
  for (std::size_t n = 0; n < s.QuilexEnc.size(); ++n) {
    if (s.QuilexEnc[n] != 0 && s.MapEncoder[n] >= 0 && s.MapEncoder[n] < kEncoderEntryCount)
      host.ClaimEncoder(s.MapEncoder[n]);
  }
  for (FakeEncoderEntry& entry : host.encoders) {
    if (!p.ConsumeBool()) entry.port = d.Int32();
  }
  for (uint16_t& word : host.analog) word = p.ConsumeIntegral<uint16_t>();
  const auto leds = p.ConsumeIntegralInRange<int>(0, 16);
  for (int i = 0; i < leds; ++i) SetLed(d, host);
  const auto dros = p.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < dros; ++i) SetDro(d, host);
  const auto labels = p.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < labels; ++i) {
    const int number = p.ConsumeIntegralInRange<int>(0, FakeHost::kLabels - 1);
    host.SetLabel(number, d.Text());
  }
  host.ledWrites = host.droWrites = host.labelWrites = 0;
}

// Reads of the raw receive buffer, written here apart from the parsers:
// report byte k is buffer index k+1.
uint32_t Le32At(const HidBuffer& buffer, std::size_t reportByte) {
  const std::size_t i = reportByte + 1;
  return uint32_t(buffer[i]) | uint32_t(buffer[i + 1]) << 8 | uint32_t(buffer[i + 2]) << 16 |
         uint32_t(buffer[i + 3]) << 24;
}
uint16_t Be16At(const HidBuffer& buffer, std::size_t reportByte) {
  const std::size_t i = reportByte + 1;
  return static_cast<uint16_t>(uint16_t(buffer[i]) << 8 | buffer[i + 1]);
}
uint8_t ByteAt(const HidBuffer& buffer, std::size_t reportByte) { return buffer[reportByte + 1]; }

// Stands between the receive step and the engine and checks every parsed
// reply against the bytes the link read (its receive buffer), and then what
// the host holds against those same bytes.
class CheckingHandler final : public ReplyHandler {
 public:
  CheckingHandler(Engine& engine, const Quilex& link, const PluginSettings& settings,
                  CheckingHost& host)
      : m_engine(engine), m_link(link), m_settings(settings), m_host(host) {}

  void OnInputReply(const InputReply& reply) override {
    const HidBuffer& buffer = m_link.ReceiveBuffer();
    Check(ByteAt(buffer, 1) == static_cast<uint8_t>(Command::InputPoll),
          "input handler got another reply");
    const uint32_t low = Le32At(buffer, 8);
    const uint32_t high = Le32At(buffer, 12);
    Check(reply.inputBitsLow == low && reply.inputBitsHigh == high,
          "parsed input words are not bytes 8..15");
    for (std::size_t i = 0; i < reply.analog.size(); ++i)
      Check(reply.analog[i] == Be16At(buffer, 15 + 2 * i), "parsed analog word is not its bytes");
    for (std::size_t r = 0; r < reply.keyRows.size(); ++r)
      Check(reply.keyRows[r] == ByteAt(buffer, kKeyboardAt + r), "parsed key row is not its byte");

    const auto activatedBefore = m_host.inputActivated;
    const int ledWrites = m_host.ledWrites;
    const int droWrites = m_host.droWrites;
    *m_want = m_host.Leds();
    m_engine.OnInputReply(reply);

    const uint64_t bits = uint64_t{low} | uint64_t{high} << 32;
    Check(m_engine.Inputs().InputBitsLow.load() == low, "InputBitsLow is not bytes 8..11");
    Check(m_engine.Inputs().InputBitsHigh.load() == high, "InputBitsHigh is not bytes 12..15");
    Check(m_engine.Inputs().InputBits == bits, "InputBits is not bytes 8..15");

    CheckKeyboardDros(buffer, m_host.droWrites - droWrites);
    CheckLeds(buffer, bits, m_host.ledWrites - ledWrites);
    CheckSignals(bits, activatedBefore);
    CheckAnalog(buffer);
  }

  void OnEncoderReply(const EncoderReply& reply) override {
    const HidBuffer& buffer = m_link.ReceiveBuffer();
    Check(ByteAt(buffer, 1) == static_cast<uint8_t>(Command::EncoderPoll),
          "encoder handler got another reply");
    std::array<int32_t, kEncoderEntryCount> expected{};
    for (std::size_t e = 0; e < expected.size(); ++e) expected[e] = m_host.encoders[e].count;
    for (std::size_t n = 0; n < m_settings.QuilexEnc.size(); ++n) {
      const auto count = static_cast<int32_t>(Le32At(buffer, 8 + 4 * n));
      Check(reply.counts[n] == count, "parsed count is not its four bytes");
      const int entry = m_settings.MapEncoder[n];
      if (m_settings.QuilexEnc[n] == 0 || entry < 0 || entry >= kEncoderEntryCount) continue;
      const auto e = static_cast<std::size_t>(entry);
      if (m_host.encoders[e].port != kPluginPort) continue;
      expected[e] = count;
    }
    m_engine.OnEncoderReply(reply);
    for (std::size_t e = 0; e < expected.size(); ++e)
      Check(m_host.encoders[e].count == expected[e], "encoder count differs from the reply");
  }

 private:
  int32_t Rows() const { return std::clamp(m_settings.NumOfRows, 0, kMaxKeyboardLines); }
  // The reply has 8 bits per row; the LED numbering still steps by the
  // configured column count.
  int32_t ColumnsRead() const { return std::clamp(m_settings.NumOfColumns, 0, kMaxKeyboardLines); }

  void CheckKeyboardDros(const HidBuffer& buffer, int writes) {
    if (m_settings.UseMatrixKB == 0 || m_settings.UseUdros == 0) {
      Check(writes == 0, "a DRO was written without the keyboard's DROs");
      return;
    }
    Check(writes == Rows(), "not one DRO per keyboard row");
    for (int32_t r = 0; r < Rows(); ++r) {
      const double row = ByteAt(buffer, kKeyboardAt + static_cast<std::size_t>(r));
      Check(m_host.GetDRO(LedNumber(m_settings.UdroStartRange, r)) == row,
            "keyboard DRO is not its row byte");
    }
  }

  // The LEDs a reply drives, as the host must see them at the end: the last
  // write to each 16-bit number wins, as in a loop over every offset of a
  // range. `m_want` holds the LEDs from before the reply.
  void CheckLeds(const HidBuffer& buffer, uint64_t bits, int writes) {
    std::array<uint8_t, kLedNumbers>& want = *m_want;
    if (m_settings.UseMatrixKB != 0 && m_settings.UseULEDs != 0) {
      for (int32_t r = 0; r < Rows(); ++r) {
        const uint8_t row = ByteAt(buffer, kKeyboardAt + static_cast<std::size_t>(r));
        const int64_t rowLed =
            int64_t{m_settings.StartRangeUledsMatrixIN} + int64_t{r} * m_settings.NumOfColumns;
        for (int32_t c = 0; c < ColumnsRead(); ++c)
          want[static_cast<uint16_t>(LedNumber(rowLed, c))] = static_cast<uint8_t>((row >> c) & 1U);
      }
    }
    if (m_settings.QuilexUseLEDrangeInput != 0)
      ExpectRange(m_settings.QuilexStartULEDrangeInput, m_settings.QuilexEndULEDrangeInput, bits);
    if (m_settings.QuilexUseLEDrangeInput2 != 0)
      ExpectRange(m_settings.QuilexStartULEDrangeInput2, m_settings.QuilexEndULEDrangeInput2, bits);
    // The keyboard writes at most 64 LEDs, each range at most one per number.
    Check(writes <= 64 + 2 * kLedNumbers, "more LED writes than LED numbers");
    Check(want == m_host.Leds(), "LED differs from the reply");
  }

  // Each 16-bit LED number ends with the state of the largest offset of the
  // range that maps to it. The last 65536 offsets are each the largest for
  // their number: those from 64 on (no bit of the word) drive it off. An
  // offset k below 64 is the largest for its number unless k + 65536 is in
  // the range too.
  void ExpectRange(int32_t start, int32_t end, uint64_t bits) {
    std::array<uint8_t, kLedNumbers>& want = *m_want;
    const int64_t from = std::max<int64_t>(int64_t{start} - 1, 0);
    const int64_t to = std::max<int64_t>(int64_t{end} - 1, 0);
    if (from > to) return;
    const int64_t offCount = std::min<int64_t>(to - std::max<int64_t>(from, 64) + 1, kLedNumbers);
    for (int64_t i = 0; i < std::max<int64_t>(offCount, 0); ++i)
      want[static_cast<uint16_t>(LedNumber(m_settings.QuilexBaseLEDnum, to - i))] = 0;
    for (int64_t k = from; k <= std::min<int64_t>(to, 63); ++k) {
      if (k + kLedNumbers <= to) continue;
      want[static_cast<uint16_t>(LedNumber(m_settings.QuilexBaseLEDnum, k))] =
          static_cast<uint8_t>((bits >> k) & 1U);
    }
  }

  void CheckSignals(uint64_t bits, const std::array<uint8_t, kInputSignalCount>& before) {
    for (std::size_t i = 0; i < m_host.inputs.size(); ++i) {
      const InputSignal& signal = m_host.inputs[i];
      uint8_t want = before[i];
      if (signal.port == kPluginPort && signal.active != 0 && signal.pin >= 1 && signal.pin <= 55) {
        const bool state = ((bits >> (signal.pin - 1)) & 1U) != 0;
        want = state != (signal.activeLow != 0) ? 1 : 0;
      }
      Check(m_host.inputActivated[i] == want, "input signal differs from the reply");
    }
  }

  void CheckAnalog(const HidBuffer& buffer) {
    for (int i = 0; i < kAnalogWordCount; ++i) {
      const auto channel = static_cast<std::size_t>(i);
      const uint16_t word = Be16At(buffer, 15 + 2 * channel);
      Check(m_host.analog[channel] == word, "analog word is not its two bytes");
      const int shown = (i == 0 && m_settings.Quilexspinoutput != 0) ? 0 : int16_t(word);
      Check(m_host.labels[static_cast<std::size_t>(kFirstAnalogLabel + i)] == std::to_string(shown),
            "analog label is not its signed value");
    }
  }

  Engine& m_engine;
  const Quilex& m_link;
  const PluginSettings& m_settings;
  CheckingHost& m_host;
  // The host's LEDs as the reply must leave them.
  std::unique_ptr<std::array<uint8_t, kLedNumbers>> m_want =
      std::make_unique<std::array<uint8_t, kLedNumbers>>();
};

// Every report on the wire is framed: report ID 0, header 0xBB, and the
// header checksum in byte 7; nothing goes to an interface we did not bind.
void CheckWire(const FakeHidPlatform& hid) {
  for (const auto& [path, buffer] : hid.writeLog) {
    Check(path == kBoardPath, "a report went to an interface that was not bound");
    const std::span<const uint8_t> report(buffer.data() + 1, kReportSize);
    Check(buffer[0] == 0 && report[0] == kReportHeader, "a report without report ID 0 and header");
    Check(report[7] == HeaderChecksum(report), "a report with a wrong header checksum");
  }
}

enum class Op : uint8_t {
  Queue,
  QueueLate,
  Receive,
  Timer,
  Pass,
  Led,
  Dro,
  Analog,
  HotPlug,
  EncoderPort,
  DeviceEvent,
  Last
};

// A device-change notification as the system might deliver it: for our
// board's path in other letter case (another board's path: paths compare
// exactly), for another interface, or for any path.
void DeviceEvent(Draw& d, FakeHidPlatform& hid, FakeHidInterface& board, Quilex& quilex) {
  FuzzedDataProvider& p = d.p();
  HotPlugEvent event{p.ConsumeBool() ? HotPlugEvent::Kind::Arrival : HotPlugEvent::Kind::Removal,
                     {}};
  switch (p.ConsumeIntegralInRange<uint8_t>(0, 2)) {
    case 0:
      event.path = kBoardPath;
      for (char& c : event.path) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      break;
    case 1:
      event.path = kOtherInterfacePath;
      break;
    default:
      event.path = d.Text();
      break;
  }
  const bool activeBefore = quilex.Active();
  quilex.OnDeviceChange(event);
  if (event.kind == HotPlugEvent::Kind::Removal) {
    if (event.path == quilex.DevicePath()) {
      Check(!quilex.Active(), "still active after the removal of our board");
      Check(hid.OpenHandleCount(kBoardPath, HidAccess::Read) == 0 &&
                hid.OpenHandleCount(kBoardPath, HidAccess::Write) == 0,
            "handles left open after the removal of our board");
    } else {
      Check(quilex.Active() == activeBefore, "a foreign removal changed Active");
    }
  } else if (!quilex.ReopenPath().empty() && board.present) {
    Check(quilex.Active(), "not active after an arrival with our board present");
  } else if (!board.present) {
    Check(quilex.Active() == activeBefore, "an arrival without our board changed Active");
  }
}

}  // namespace

void RunRepliesInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Draw d(provider);
  PluginSettings settings;
  DrawSettings(d, settings);
  auto host = std::make_unique<CheckingHost>();
  DrawHost(d, settings, *host);

  FakeHidPlatform hid;
  hid.AddInterface(kOtherInterfacePath, kQuilexVendorId, kQuilexProductId);
  hid.AddInterface(kForeignPath, 0x1234, kQuilexProductId);
  FakeHidInterface& board = hid.AddInterface(kBoardPath, kQuilexVendorId, kQuilexProductId);
  // Mostly a board that answers the ID query as ours; else another ID, none,
  // or a reply of any bytes and length.
  switch (provider.ConsumeIntegralInRange<uint8_t>(0, 7)) {
    case 5:
      board.deviceId = provider.ConsumeIntegral<uint8_t>();
      break;
    case 6:
      break;
    case 7: {
      const std::vector<uint8_t> raw = d.Report();
      HidBuffer reply{};
      std::copy_n(raw.begin(), std::min(raw.size(), reply.size()), reply.begin());
      board.AnswerOnce(static_cast<uint8_t>(Command::DeviceIdQuery), reply);
      break;
    }
    default:
      board.deviceId = kInstance;
      break;
  }

  CycleCounters counters;
  {
    FakeDeviceWindow window;
    Quilex quilex(settings, *host, hid, kInstance);
    quilex.SetWindow(&window);
    Engine engine(settings, *host, quilex, counters);
    CheckingHandler handler(engine, quilex, settings, *host);
    quilex.SetReplyHandler(&handler);

    // Post-initialisation: discovery with the pin set-up, then LCD and keyboard.
    quilex.DiscoverAndSetUp();

    for (int step = 0; step < kMaxSteps && provider.remaining_bytes() > 0; ++step) {
      switch (static_cast<Op>(
          provider.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(Op::Last) - 1))) {
        case Op::Queue:
          board.DeliverRaw(d.Report(), Delivery::Now);
          break;
        case Op::QueueLate:
          board.DeliverRaw(d.Report(), Delivery::Late);
          break;
        case Op::Receive:
          quilex.ReceiveReplies(quilex::kReadWaitMs);
          break;
        case Op::Timer:
          quilex.OnTimer();
          break;
        case Op::Pass: {
          const bool active = quilex.Active();
          const CycleCounters before = counters;
          const std::size_t writes = hid.writeLog.size();
          engine.UpdateCycle();
          const std::size_t sent = hid.writeLog.size() - writes;
          if (!active) {
            Check(sent == 0, "a pass without a device sent a report");
            Check(counters.PollPhase == before.PollPhase && counters.LcdPhase == before.LcdPhase,
                  "a pass without a device moved the counters");
          }
          Check(sent <= kMaxWritesPerPass, "a pass sent more than 14 reports");
          Check(counters.PollPhase >= 0 && counters.PollPhase <= 1, "PollPhase out of 0..1");
          Check(counters.LcdPhase >= 0 && counters.LcdPhase <= 3, "LcdPhase out of 0..3");
          break;
        }
        case Op::Led:
          SetLed(d, *host);
          break;
        case Op::Dro:
          SetDro(d, *host);
          break;
        case Op::Analog: {
          const auto channel = provider.ConsumeIntegralInRange<std::size_t>(0, 3);
          host->analog.at(channel) = provider.ConsumeIntegral<uint16_t>();
          break;
        }
        case Op::EncoderPort: {
          const auto entry = provider.ConsumeIntegralInRange<std::size_t>(0, 6);
          host->encoders.at(entry).port = provider.ConsumeBool() ? kPluginPort : d.Int32();
          break;
        }
        case Op::DeviceEvent:
          DeviceEvent(d, hid, board, quilex);
          break;
        case Op::HotPlug:
          if (board.present) {
            hid.Unplug(kBoardPath);
          } else {
            hid.Plug(kBoardPath);
          }
          quilex.OnHotPlugReadable();
          break;
        case Op::Last:
          break;
      }
    }
    CheckWire(hid);
  }
  Check(hid.OpenHandleCount() == 0, "a handle was left open");
  Check(hid.badCloses == 0, "a handle was closed that was not open");
}

}  // namespace quilex::testing
