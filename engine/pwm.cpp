// SPDX-License-Identifier: GPL-2.0-or-later
// The PWM set-up, sent on every pass: spindle duty from DRO 99 gated by LEDs
// 164 and 165, LCD text contrast and back-light from their percent settings.

#include "device/board.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

constexpr int16_t kSpindleDro = 99;
constexpr int16_t kSpindleOnLedA = 164;
constexpr int16_t kSpindleOnLedB = 165;

}  // namespace

void WritePwm(const PluginSettings& settings, HostInterface& host, ReportLink& link) {
  // Read from the settings on every pass: the dialog may change them.
  const PwmChannels pwm = PwmFromSettings(settings, kPlugInPercents);
  uint32_t spindle = 0;
  if (pwm.Enabled(0)) {
    spindle = FractionDuty(host.GetDRO(kSpindleDro));
    // The channel stays enabled with the spindle off; only its duty drops.
    if (!host.GetLED(kSpindleOnLedA) && !host.GetLED(kSpindleOnLedB)) spindle = 0;
  }
  link.SendLongReport(BuildPwmSetup(pwm.mask, spindle, pwm.duty[1], pwm.duty[2]), kPwmLength);
}

}  // namespace quilex
