// Applies an input-poll reply to the host: the input words for the monitor,
// the matrix keyboard, the two pin ranges mirrored onto user LEDs, the host
// input signals and the four analog inputs.

#include <algorithm>
#include <array>

#include "engine/engine.h"
#include "engine/int_text.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

// The device scans at most 8 rows of 8 keys; rows come from bytes 50..57.
constexpr int32_t kMaxKeyboardLines = 8;
constexpr std::size_t kKeyboardRowsAt = 50;
constexpr std::size_t kAnalogAt = 15;
constexpr int kFirstAnalogLabel = 56;
// A range never needs more than one write per host LED number: further
// offsets would only rewrite the same 16-bit numbers (with "off").
constexpr int64_t kLedNumberSpace = 65536;

void MirrorInputRange(const PluginSettings& settings, HostInterface& host, int32_t start,
                      int32_t end, uint64_t bits) {
  const int64_t from = std::max<int64_t>(int64_t{start} - 1, 0);
  const int64_t to = std::min(std::max<int64_t>(int64_t{end} - 1, 0), from + kLedNumberSpace - 1);
  for (int64_t k = from; k <= to; ++k) {
    // Bits 55..63 carry no pin (the top byte is analog channel 0's high
    // byte) but are mirrored all the same; beyond the word the LED is off.
    const bool on = k < 64 && ((bits >> k) & 1U) != 0;
    host.SetLED(HostNumber(int64_t{settings.QuilexBaseLEDnum} + k), on);
  }
}

// Entries on the plug-in's port with pin firstPin..lastPin follow bit
// pin - firstPin of the word.
void ApplyInputSignals(HostInterface& host, std::span<const InputSignal> signals, int32_t firstPin,
                       int32_t lastPin, uint32_t word) {
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const InputSignal& signal = signals[i];
    const int32_t pin = signal.pin;
    if (signal.port != kPluginPort || pin < firstPin || pin > lastPin || signal.active == 0)
      continue;
    const bool state = ((word >> (pin - firstPin)) & 1U) != 0;
    host.SetInputActivated(static_cast<int>(i), state != (signal.activeLow != 0));
  }
}

}  // namespace

void DecodeInputReply(const PluginSettings& settings, HostInterface& host,
                      std::span<const uint8_t, kHidBufferSize> buffer, InputWords& words) {
  const std::span<const uint8_t, kReportSize> report = buffer.subspan<1, kReportSize>();

  const uint32_t low = le32(report, 8);
  const uint32_t high = le32(report, 12);
  words.InputBitsLow.store(low, std::memory_order_relaxed);
  words.InputBitsHigh.store(high, std::memory_order_relaxed);
  words.InputBits = uint64_t{low} | uint64_t{high} << 32;

  if (settings.UseMatrixKB != 0) {
    const int32_t rows = std::clamp(settings.NumOfRows, 0, kMaxKeyboardLines);
    const int32_t columns = std::clamp(settings.NumOfColumns, 0, kMaxKeyboardLines);
    int64_t led = settings.StartRangeUledsMatrixIN;
    int64_t dro = settings.UdroStartRange;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t row = report[kKeyboardRowsAt + static_cast<std::size_t>(r)];
      if (settings.UseUdros != 0) host.SetDRO(HostNumber(dro++), row);
      if (settings.UseULEDs == 0) continue;
      for (int32_t c = 0; c < columns; ++c) host.SetLED(HostNumber(led++), ((row >> c) & 1U) != 0);
    }
  }

  if (settings.QuilexUseLEDrangeInput != 0)
    MirrorInputRange(settings, host, settings.QuilexStartULEDrangeInput,
                     settings.QuilexEndULEDrangeInput, words.InputBits);
  if (settings.QuilexUseLEDrangeInput2 != 0)
    MirrorInputRange(settings, host, settings.QuilexStartULEDrangeInput2,
                     settings.QuilexEndULEDrangeInput2, words.InputBits);

  // The table is read once for both passes; the decoder writes only the
  // activated flags, which the host reads back nowhere in between.
  std::array<InputSignal, kInputSignalCount> signals;
  for (int i = 0; i < kInputSignalCount; ++i)
    signals[static_cast<std::size_t>(i)] = host.GetInputSignal(i);
  ApplyInputSignals(host, signals, 1, 32, low);
  ApplyInputSignals(host, signals, 33, 55, high);

  for (int i = 0; i < kAnalogWordCount; ++i)
    host.SetAnalogWord(i, be16(report, kAnalogAt + 2 * static_cast<std::size_t>(i)));

  for (int i = 0; i < kAnalogWordCount; ++i) {
    const int label = kFirstAnalogLabel + i;
    if (!host.HasLabel(label)) continue;
    // With pin 43 as the spindle output, channel 0 carries no input.
    const int value =
        (i == 0 && settings.Quilexspinoutput != 0) ? 0 : static_cast<int16_t>(host.AnalogWord(i));
    host.SetLabel(label, IntText(value).View());
  }
}

void Engine::DecodeInputReply(std::span<const uint8_t, kHidBufferSize> buffer) {
  quilex::DecodeInputReply(m_settings, m_host, buffer, m_inputs);
}

}  // namespace quilex
