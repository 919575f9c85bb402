// SPDX-License-Identifier: GPL-2.0-or-later
// The steps of one update pass, each a function of the settings, the host and
// the report or link, one file per step. Engine calls them in pass order;
// tests call them one by one.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/report_link.h"
#include "device/reports.h"

namespace quilex {

class HostInterface;
struct InputWords;
struct PluginSettings;

// inputs.cpp: an input-poll reply into the input words, keyboard LEDs and
// DROs, range LEDs, input signals, analog words and user labels 56..59.
void ApplyInputReply(const PluginSettings& settings, HostInterface& host, const InputReply& reply,
                     InputWords& words);

// encoders.cpp: an encoder-poll reply into the host encoder and MPG counts.
void ApplyEncoderReply(const PluginSettings& settings, HostInterface& host,
                       const EncoderReply& reply);

// outputs.cpp: both digital output masks and, with Quilexspinoutput, the
// spindle analog value (and user label 55).
void WriteOutputs(const PluginSettings& settings, HostInterface& host, ReportLink& link);

// lcd.cpp: clear and rewrite the lines. A shown text wider than the display
// is shown as "Error" (LCD, user label, status text); the settings are only
// read, so an over-long quick-pick message is kept as the user typed it.
void RefreshLcd(const PluginSettings& settings, HostInterface& host, ReportLink& link);
void LcdClear(ReportLink& link);
void LcdGoto(ReportLink& link, uint8_t line, uint8_t column);
void LcdWriteLine(ReportLink& link, std::string_view text);  // first 21 characters

// pwm.cpp: the PWM set-up with the spindle, contrast and back-light duties.
void WritePwm(const PluginSettings& settings, HostInterface& host, ReportLink& link);

// Host LED, DRO and button numbers are 16-bit: a number computed from
// settings (base + offset) is formed in 64 bits and then taken modulo 2^16,
// which is what the host's 16-bit callback parameter receives.
inline int16_t HostNumber(int64_t number) { return static_cast<int16_t>(number); }

// A DRO value as a 32-bit integer, truncated toward zero after clamping to
// the int32 range; NaN gives 0.
int32_t DroToInt32(double value);

}  // namespace quilex
