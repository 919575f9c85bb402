// SPDX-License-Identifier: GPL-2.0-or-later
// The board model's rules. The reserved pins: pin 43 while it is the spindle
// output, the LCD's data and control pins while the LCD is in use, the
// keyboard's row pins while the matrix keyboard is.
#include "device/board.h"

#include <algorithm>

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

void SetPinBit(uint32_t& mask, bool state, int32_t pin) {
  if (pin < 1 || pin > 32) return;
  const uint32_t bit = uint32_t{1} << (pin - 1);
  mask = state ? (mask | bit) : (mask & ~bit);
}

void OutputMasks::Set(int pin) {
  if (pin >= 1 && pin <= 32) SetPinBit(low, true, pin);
  if (pin >= 33 && pin <= kBoardPinCount) SetPinBit(high, true, pin - 32);
}

uint16_t AnalogOutputLevel(double fraction) {
  constexpr double kFull = kAnalogOutputFullScale;
  const double value = fraction * kFull;
  if (!(value > 0.0)) return 0;
  return static_cast<uint16_t>(std::min(value, kFull));
}

uint32_t FractionDuty(double fraction) {
  // Percent first, then the duty per percent: the plug-in has always formed
  // it in this order, and its boards have seen exactly these values.
  const double duty = (fraction * 100.0) * static_cast<double>(kDutyPerPercent);
  if (!(duty > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(duty, static_cast<double>(kPwmPeriod)));
}

uint32_t PercentDuty(int32_t percent, PercentBeyondRange beyond) {
  const int64_t used =
      beyond == PercentBeyondRange::HeldToPeriod ? std::clamp(percent, 0, 100) : percent;
  // Formed in 64 bits; sent as its low 32 bits.
  return static_cast<uint32_t>(used * kDutyPerPercent);
}

int LcdLineCount(int32_t rows) { return (rows == 1 || rows == 2 || rows == 4) ? rows : 0; }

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

PwmChannels PwmFromSettings(const PluginSettings& settings, PercentBeyondRange percents) {
  PwmChannels pwm;
  if (settings.QuilexUsePWMSpindle != 0) pwm.mask |= 1;
  if (settings.UseTextContrastControl != 0) {
    pwm.mask |= 2;
    pwm.duty[1] = PercentDuty(settings.SliderTextPWMval, percents);
  }
  if (settings.UseLEDbackLight != 0) {
    pwm.mask |= 4;
    pwm.duty[2] = PercentDuty(settings.LCDledPWMval, percents);
  }
  return pwm;
}

}  // namespace quilex
