// SPDX-License-Identifier: GPL-2.0-or-later
// The layout read from the settings and the pin table built from it. Names
// follow LinuxCNC's drivers (hostmot2's gpio and encoder pins) and number
// things as the board and the dialogs do: pins 01-55, encoders 1-7, analog
// channels 0-3, PWM channels 1-3, keyboard rows and columns 1-8, LCD lines 1-4.
#include "hal/pin_layout.h"

#include <algorithm>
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
  state.invertOutput.fill(layout.board.invertOutputs);
  return state;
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
    if (!layout.board.output[i]) continue;
    add(Numbered("gpio.%02d.out", p), PinDirection::In, &state.out[i]);
    add(Numbered("gpio.%02d.invert_output", p), PinDirection::ParameterReadOnly,
        &state.invertOutput[i]);
  }
  for (int n = 1; n <= kBoardEncoderCount; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    if (!layout.encoder[i]) continue;
    EncoderState& e = state.encoder[i];
    add(Numbered("encoder.%d.count", n), PinDirection::Out, &e.count);
    add(Numbered("encoder.%d.position", n), PinDirection::Out, &e.position);
    add(Numbered("encoder.%d.reset", n), PinDirection::In, &e.reset);
    add(Numbered("encoder.%d.scale", n), PinDirection::ParameterReadWrite, &e.scale);
  }
  for (int c = 0; c < kAnalogInputCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    add(Numbered("analog.%d.raw", c), PinDirection::Out, &state.analogRaw[i]);
    add(Numbered("analog.%d.value", c), PinDirection::Out, &state.analogValue[i]);
  }
  if (layout.board.spindleAnalog) add("spindle.speed", PinDirection::In, &state.spindleSpeed);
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
