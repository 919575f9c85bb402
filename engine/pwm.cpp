// SPDX-License-Identifier: GPL-2.0-or-later
// The PWM set-up, sent on every pass: spindle duty from DRO 99 gated by LEDs
// 164 and 165, LCD text contrast and back-light from their percent settings.

#include <algorithm>

#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

constexpr int16_t kSpindleDro = 99;
constexpr int16_t kSpindleOnLedA = 164;
constexpr int16_t kSpindleOnLedB = 165;
constexpr int64_t kDutyPerPercent = 400;

// DRO 99 is a fraction of the period; outside 0..1 (or NaN) it is held to
// 0..period before it becomes an integer.
uint32_t SpindleDuty(double fraction) {
  const double duty = (fraction * 100.0) * static_cast<double>(kDutyPerPercent);
  if (!(duty > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(duty, static_cast<double>(kPwmPeriod)));
}

// Percent settings are 0..100 from the dialog; a profile may hold any 32-bit
// value, whose product is formed in 64 bits and sent as its low 32 bits.
uint32_t PercentDuty(int32_t percent) {
  return static_cast<uint32_t>(int64_t{percent} * kDutyPerPercent);
}

}  // namespace

void WritePwm(const PluginSettings& settings, HostInterface& host, ReportLink& link) {
  uint8_t mask = 0;
  uint32_t spindle = 0;
  uint32_t contrast = 0;
  uint32_t backLight = 0;
  if (settings.QuilexUsePWMSpindle != 0) {
    spindle = SpindleDuty(host.GetDRO(kSpindleDro));
    mask |= 1;
    // The channel stays enabled with the spindle off; only its duty drops.
    if (!host.GetLED(kSpindleOnLedA) && !host.GetLED(kSpindleOnLedB)) spindle = 0;
  }
  if (settings.UseTextContrastControl != 0) {
    contrast = PercentDuty(settings.SliderTextPWMval);
    mask |= 2;
  }
  if (settings.UseLEDbackLight != 0) {
    backLight = PercentDuty(settings.LCDledPWMval);
    mask |= 4;
  }
  link.SendLongReport(BuildPwmSetup(mask, spindle, contrast, backLight), kPwmLength);
}

}  // namespace quilex
