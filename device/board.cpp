// SPDX-License-Identifier: GPL-2.0-or-later
// The board model's rules. The reserved pins: pin 43 while it is the spindle
// output, the LCD's data and control pins while the LCD is in use, the
// keyboard's row pins while the matrix keyboard is.
#include "device/board.h"

#include "settings/plugin_settings.h"

namespace quilex {
namespace {

bool IsLcdPin(int pin) { return (pin >= 23 && pin <= 26) || (pin >= 28 && pin <= 30); }

}  // namespace

PinReservation ReservationOf(const PluginSettings& settings, int pin) {
  if (pin < 1 || pin > kBoardPinCount) return PinReservation::None;
  if (settings.Quilexspinoutput != 0 && pin == kSpindlePin) return PinReservation::SpindleOutput;
  if (settings.QuilexUSELCD != 0 && IsLcdPin(pin)) return PinReservation::Lcd;
  if (settings.UseMatrixKB != 0) {
    for (uint8_t rowPin : settings.RowPinNum) {
      if (rowPin == pin) return PinReservation::KeyboardRow;
    }
  }
  return PinReservation::None;
}

uint8_t OutputPinFunction(const PluginSettings& settings) {
  return settings.QuilexInverOutPuts != 0 ? kPinFunctionOutputInverted : kPinFunctionOutput;
}

BoardModel BoardFromSettings(const PluginSettings& settings, PercentBeyondRange percents) {
  BoardModel board;
  for (int pin = 1; pin <= kBoardPinCount; ++pin)
    board.reserved[static_cast<std::size_t>(pin - 1)] = ReservationOf(settings, pin);
  for (const PinRange& range : kPinRanges) {
    if (range.kind != PinRangeKind::Output || !InUse(settings, range)) continue;
    const PinOffsets offsets = BoardOffsetsOf(settings, range);
    for (int64_t k = offsets.from; k <= offsets.to; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (board.reserved[i] == PinReservation::None) board.output[i] = true;
    }
  }
  board.invertOutputs = settings.QuilexInverOutPuts != 0;
  board.outputFunction = OutputPinFunction(settings);
  board.spindleAnalog = settings.Quilexspinoutput != 0;
  board.lcd = settings.QuilexUSELCD != 0;
  if (board.lcd) {
    board.lcdRows = settings.QuilexNumRows;
    board.lcdColumns = settings.QuilexNumCols;
    board.lcdLines = LcdLineCount(settings.QuilexNumRows);
  }
  board.keyboard = settings.UseMatrixKB != 0;
  if (board.keyboard) {
    board.keyboardRows = settings.NumOfRows;
    board.keyboardColumns = settings.NumOfColumns;
  }
  board.pwm = PwmFromSettings(settings, percents);
  return board;
}

}  // namespace quilex
