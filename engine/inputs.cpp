// SPDX-License-Identifier: GPL-2.0-or-later
// Applies an input-poll reply to the host: the input words for the monitor,
// the matrix keyboard, the two pin ranges mirrored onto user LEDs, the host
// input signals and the four analog inputs.

#include <algorithm>
#include <array>

#include "device/board.h"
#include "engine/engine.h"
#include "engine/int_text.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/pin_ranges.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

constexpr int kFirstAnalogLabel = 56;
static_assert(kAnalogWordCount == kAnalogChannelCount, "one host analog word per channel");
// A range never needs more than one write per host LED number: earlier
// offsets would only be overwritten by later ones with the same 16-bit
// number, so only the last 65536 offsets are written, which leaves each LED
// as the whole loop would.
constexpr int64_t kLedNumberSpace = 65536;

// Key (r, c) drives LED start + r * NumOfColumns + c and row r DRO
// UdroStartRange + r, in row-major order. The numbering follows the
// configured column count even where more columns are set than the reply
// has bits; only the bits that exist are read.
void ApplyKeyboard(const PluginSettings& settings, HostInterface& host,
                   const std::array<uint8_t, kKeyboardRowCount>& keyRows) {
  const int32_t rows = KeyboardLinesRead(settings.NumOfRows);
  const int32_t columnsRead = KeyboardLinesRead(settings.NumOfColumns);
  const int64_t rowStride = settings.NumOfColumns;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t row = keyRows[static_cast<std::size_t>(r)];
    if (settings.UseUdros != 0) host.SetDRO(HostNumber(int64_t{settings.UdroStartRange} + r), row);
    if (settings.UseULEDs == 0) continue;
    const int64_t rowLed = int64_t{settings.StartRangeUledsMatrixIN} + r * rowStride;
    for (int32_t c = 0; c < columnsRead; ++c)
      host.SetLED(HostNumber(rowLed + c), ((row >> c) & 1U) != 0);
  }
}

void MirrorInputRange(const PluginSettings& settings, HostInterface& host, const PinRange& range,
                      uint64_t bits) {
  const PinOffsets offsets = OffsetsOf(settings, range).LastOf(kLedNumberSpace);
  for (int64_t k = offsets.from; k <= offsets.to; ++k) {
    // Bits 55..63 carry no pin (the top byte is analog channel 0's high
    // byte) but are mirrored all the same; beyond the word the LED is off.
    const bool on = k < 64 && ((bits >> k) & 1U) != 0;
    host.SetLED(HostNumber(RangeLed(settings, k)), on);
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

void ApplyInputReply(const PluginSettings& settings, HostInterface& host, const InputReply& reply,
                     InputWords& words) {
  const uint32_t low = reply.inputBitsLow;
  const uint32_t high = reply.inputBitsHigh;
  words.InputBitsLow.store(low, std::memory_order_relaxed);
  words.InputBitsHigh.store(high, std::memory_order_relaxed);
  words.InputBits = uint64_t{low} | uint64_t{high} << 32;

  if (settings.UseMatrixKB != 0) ApplyKeyboard(settings, host, reply.keyRows);

  for (const PinRange& range : kPinRanges) {
    if (range.kind == PinRangeKind::Input && InUse(settings, range))
      MirrorInputRange(settings, host, range, words.InputBits);
  }

  // The table is read once for both passes; the decoder writes only the
  // activated flags, which the host reads back nowhere in between.
  std::array<InputSignal, kInputSignalCount> signals;
  for (int i = 0; i < kInputSignalCount; ++i)
    signals[static_cast<std::size_t>(i)] = host.GetInputSignal(i);
  ApplyInputSignals(host, signals, 1, 32, low);
  ApplyInputSignals(host, signals, 33, kBoardPinCount, high);

  for (int i = 0; i < kAnalogWordCount; ++i)
    host.SetAnalogWord(i, reply.analog[static_cast<std::size_t>(i)]);

  for (int i = 0; i < kAnalogWordCount; ++i) {
    const int label = kFirstAnalogLabel + i;
    if (!host.HasLabel(label)) continue;
    const int value = AnalogChannelIsInput(i, settings.Quilexspinoutput != 0)
                          ? static_cast<int16_t>(host.AnalogWord(i))
                          : 0;
    host.SetLabel(label, IntText(value).View());
  }
}

void Engine::OnInputReply(const InputReply& reply) {
  ApplyInputReply(m_settings, m_host, reply, m_inputs);
}

}  // namespace quilex
