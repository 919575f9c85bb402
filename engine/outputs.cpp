// SPDX-License-Identifier: GPL-2.0-or-later
// The digital output state of every pin, from the host's output signals on the
// plug-in's port and the user LEDs of the two output ranges, sent in full on
// every pass; and the spindle analog output on pin 43.

#include <algorithm>

#include "engine/int_text.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/pin_ranges.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

constexpr int16_t kSpindleDro = 99;
constexpr int16_t kSpindleLed = 11;
constexpr int kSpindleLabel = 55;
constexpr double kSpindleFullScale = 1023.0;
constexpr int32_t kLastPin = 55;

// DRO 99 is a fraction of full scale; anything outside 0..1 (or NaN) is held
// to the 10-bit range before it becomes an integer.
int32_t SpindleValue(double fraction) {
  const double value = fraction * kSpindleFullScale;
  if (!(value > 0.0)) return 0;
  return static_cast<int32_t>(std::min(value, kSpindleFullScale));
}

void SetMaskPin(uint32_t& low, uint32_t& high, int32_t pin) {
  if (pin >= 1 && pin <= 32) SetPinBit(low, true, pin);
  if (pin >= 33 && pin <= kLastPin) SetPinBit(high, true, pin - 32);
}

void FollowOutputRange(const PluginSettings& settings, HostInterface& host, const PinRange& range,
                       uint32_t& low, uint32_t& high) {
  // Only pins 1..55 exist, so the LEDs past pin 55 are never read.
  const PinOffsets offsets = OffsetsOf(settings, range).UpTo(kLastPin - 1);
  for (int64_t k = offsets.from; k <= offsets.to; ++k) {
    if (host.GetLED(HostNumber(RangeLed(settings, k))))
      SetMaskPin(low, high, static_cast<int32_t>(k + 1));
  }
}

}  // namespace

void SetPinBit(uint32_t& mask, bool state, int32_t pin) {
  if (pin < 1 || pin > 32) return;
  const uint32_t bit = uint32_t{1} << (pin - 1);
  mask = state ? (mask | bit) : (mask & ~bit);
}

void WriteOutputs(const PluginSettings& settings, HostInterface& host, ReportLink& link) {
  int32_t spindle = SpindleValue(host.GetDRO(kSpindleDro));
  // LED 11 is read twice because the output step tests it in two steps: the
  // first gates the value shown in label 55 (only with the analog output in
  // use), the second the value sent, with or without the label. One read
  // would give the same result for a host whose LED holds still between the
  // calls; the host's callback is called as the step is written.
  if (settings.Quilexspinoutput != 0) {
    if (!host.GetLED(kSpindleLed)) spindle = 0;
    if (host.HasLabel(kSpindleLabel)) host.SetLabel(kSpindleLabel, IntText(spindle).View());
  }
  if (!host.GetLED(kSpindleLed)) spindle = 0;
  const auto analogHigh = static_cast<uint8_t>(spindle / 4);
  const auto analogLow = static_cast<uint8_t>((spindle % 4) * 64);

  uint32_t low = 0;
  uint32_t high = 0;
  for (int i = 0; i < kOutputSignalCount; ++i) {
    const OutputSignal signal = host.GetOutputSignal(i);
    if (signal.port != kPluginPort || signal.active == 0) continue;
    const bool state = (signal.activated != 0) != (signal.activeLow != 0);
    if (state) SetMaskPin(low, high, signal.pin);
  }
  for (const PinRange& range : kPinRanges) {
    if (range.kind == PinRangeKind::Output && InUse(settings, range))
      FollowOutputRange(settings, host, range, low, high);
  }

  link.SendShortReport(BuildDigitalOutputsLow(low));
  link.SendShortReport(BuildDigitalOutputsHigh(high));
  if (settings.Quilexspinoutput != 0)
    link.SendShortReport(BuildAnalogOutput(analogHigh, analogLow));
}

}  // namespace quilex
