// SPDX-License-Identifier: GPL-2.0-or-later
// The digital output state of every pin, from the host's output signals on the
// plug-in's port and the user LEDs of the two output ranges, sent in full on
// every pass; and the spindle analog output on pin 43.

#include "device/board.h"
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

void FollowOutputRange(const PluginSettings& settings, HostInterface& host, const PinRange& range,
                       OutputMasks& masks) {
  // Only the board's pins are followed, so the LEDs past pin 55 are never
  // read. A reserved pin's LED is followed too, as it always was; the set-up
  // did not make that pin a digital output.
  const PinOffsets offsets = BoardOffsetsOf(settings, range);
  for (int64_t k = offsets.from; k <= offsets.to; ++k) {
    if (host.GetLED(HostNumber(RangeLed(settings, k)))) masks.Set(static_cast<int>(k + 1));
  }
}

}  // namespace

void WriteOutputs(const PluginSettings& settings, HostInterface& host, ReportLink& link) {
  uint16_t spindle = AnalogOutputLevel(host.GetDRO(kSpindleDro));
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

  OutputMasks masks;
  for (int i = 0; i < kOutputSignalCount; ++i) {
    const OutputSignal signal = host.GetOutputSignal(i);
    if (signal.port != kPluginPort || signal.active == 0) continue;
    const bool state = (signal.activated != 0) != (signal.activeLow != 0);
    if (state) masks.Set(signal.pin);
  }
  for (const PinRange& range : kPinRanges) {
    if (range.kind == PinRangeKind::Output && InUse(settings, range))
      FollowOutputRange(settings, host, range, masks);
  }

  link.SendShortReport(BuildDigitalOutputsLow(masks.low));
  link.SendShortReport(BuildDigitalOutputsHigh(masks.high));
  if (settings.Quilexspinoutput != 0) link.SendShortReport(BuildAnalogOutput(spindle));
}

}  // namespace quilex
