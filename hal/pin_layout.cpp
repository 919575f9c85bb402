// SPDX-License-Identifier: GPL-2.0-or-later
// The layout read from the settings and the pin table built from it. Every
// name follows LinuxCNC's rule for components: lower-case words joined by
// '-', parts joined by '.'. The words are those of LinuxCNC's hostmot2 driver for
// gpio and encoders (in, in-not, out, invert-output, is-output, count,
// position, velocity, reset, scale), hyphenated where it writes '_';
// rawcounts and vel-timeout are kept exactly as hostmot2 spells them, so
// that HAL files read the same. Things are numbered as the board and the dialogs number them: pins
// 01-55, encoders 1-7, analog channels 0-3, PWM channels 1-3, keyboard rows
// and columns 1-8, LCD lines 1-4.
#include "hal/pin_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/plugin_settings.h"

namespace quilex::hal {
namespace {

std::string Numbered(const char* format, int a, int b = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

PinLayout LayoutFromSettings(const PluginSettings& settings) {
  PinLayout layout;
  layout.board = BoardFromSettings(settings, kComponentPercents);
  for (std::size_t n = 0; n < layout.encoder.size(); ++n)
    layout.encoder[n] = settings.QuilexEnc[n] != 0;
  for (std::size_t c = 0; c < layout.pwmStartDuty.size(); ++c)
    layout.pwmStartDuty[c] = layout.board.pwm.duty[c] / static_cast<double>(kPwmPeriod);
  if (layout.board.keyboard) {
    layout.keyRows = KeyboardLinesRead(layout.board.keyboardRows);
    layout.keyColumns = KeyboardLinesRead(layout.board.keyboardColumns);
  }
  if (layout.board.lcd) {
    for (std::size_t i = 0; i < layout.lcdTemplate.size(); ++i)
      layout.lcdTemplate[i] = settings.QuilexMessage[i];
  }
  return layout;
}

PinState InitialState(const PinLayout& layout) {
  PinState state;
  state.inNot.fill(true);
  for (int i = 0; i < kPwmChannelCount; ++i)
    state.pwmDuty[static_cast<std::size_t>(i)] = layout.pwmStartDuty[static_cast<std::size_t>(i)];
  for (std::size_t i = 0; i < state.invertOutput.size(); ++i) {
    state.isOutput[i] = layout.board.output[i];
    state.invertOutput[i] = layout.board.output[i] && layout.board.invertOutputs;
  }
  return state;
}

double SpindleFraction(const PinState& state) {
  if (!state.spindleEnable) return 0.0;
  const double scale = std::abs(state.spindleScale);
  const double fraction = std::abs(state.spindleSpeed) / scale;
  // NaN (a NaN speed or scale, 0 / 0) and a scale of 0 stop the spindle.
  if (!(scale > 0.0) || !(fraction >= 0.0)) return 0.0;
  return std::min(fraction, 1.0);
}

std::vector<PinEntry> PinTable(const PinLayout& layout, PinState& state) {
  std::vector<PinEntry> table;
  auto add = [&table](std::string name, PinDirection direction, PinField field) {
    table.push_back({std::move(name), direction, field});
  };
  for (int p = 1; p <= kBoardPinCount; ++p) {
    const auto i = static_cast<std::size_t>(p - 1);
    add(Numbered("gpio.%02d.in", p), PinDirection::Out, &state.in[i]);
    add(Numbered("gpio.%02d.in-not", p), PinDirection::Out, &state.inNot[i]);
    add(Numbered("gpio.%02d.is-output", p), PinDirection::ParameterReadOnly, &state.isOutput[i]);
    if (!layout.board.output[i]) continue;
    add(Numbered("gpio.%02d.out", p), PinDirection::In, &state.out[i]);
    add(Numbered("gpio.%02d.invert-output", p), PinDirection::ParameterReadWrite,
        &state.invertOutput[i]);
  }
  for (int n = 1; n <= kBoardEncoderCount; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    if (!layout.encoder[i]) continue;
    EncoderState& e = state.encoder[i];
    add(Numbered("encoder.%d.rawcounts", n), PinDirection::Out, &e.rawCounts);
    add(Numbered("encoder.%d.count", n), PinDirection::Out, &e.count);
    add(Numbered("encoder.%d.position", n), PinDirection::Out, &e.position);
    add(Numbered("encoder.%d.velocity", n), PinDirection::Out, &e.velocity);
    add(Numbered("encoder.%d.reset", n), PinDirection::In, &e.reset);
    add(Numbered("encoder.%d.scale", n), PinDirection::ParameterReadWrite, &e.scale);
    add(Numbered("encoder.%d.vel-window", n), PinDirection::ParameterReadWrite, &e.velWindow);
    add(Numbered("encoder.%d.vel-timeout", n), PinDirection::ParameterReadWrite, &e.velTimeout);
  }
  for (int c = 0; c < kAnalogInputCount; ++c) {
    AnalogInputState& a = state.analog[static_cast<std::size_t>(c)];
    add(Numbered("analog.%d.raw", c), PinDirection::Out, &a.raw);
    add(Numbered("analog.%d.value", c), PinDirection::Out, &a.value);
    add(Numbered("analog.%d.scale", c), PinDirection::ParameterReadWrite, &a.scale);
    add(Numbered("analog.%d.offset", c), PinDirection::ParameterReadWrite, &a.offset);
  }
  if (layout.board.spindleAnalog) {
    add("spindle.speed", PinDirection::In, &state.spindleSpeed);
    add("spindle.enable", PinDirection::In, &state.spindleEnable);
    add("spindle.scale", PinDirection::ParameterReadWrite, &state.spindleScale);
  }
  for (int c = 1; c <= kPwmChannelCount; ++c) {
    const auto i = static_cast<std::size_t>(c - 1);
    if (layout.board.pwm.Enabled(c - 1))
      add(Numbered("pwm.%d.duty", c), PinDirection::In, &state.pwmDuty[i]);
  }
  for (int r = 1; r <= layout.keyRows; ++r) {
    for (int c = 1; c <= layout.keyColumns; ++c) {
      add(Numbered("key.%d.%d", r, c), PinDirection::Out,
          &state.key[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    }
  }
  for (int l = 1; l <= layout.board.lcdLines; ++l) {
    for (int k = 1; k <= kLcdValuesPerLine; ++k) {
      add(Numbered("lcd.%d.value-%d", l, k), PinDirection::In,
          &state.lcdValue[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(k - 1)]);
    }
  }
  add("connected", PinDirection::Out, &state.connected);
  add("cycles", PinDirection::Out, &state.cycles);
  add("errors", PinDirection::Out, &state.errors);
  add("heartbeat", PinDirection::Out, &state.heartbeat);
  add("fault", PinDirection::Out, &state.fault);
  add("fault-reset", PinDirection::In, &state.faultReset);
  return table;
}

}  // namespace quilex::hal
