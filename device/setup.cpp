// SPDX-License-Identifier: GPL-2.0-or-later
// The set-up at connect, sent when the board is bound (and again by a host
// whose board lost its configuration): which pins are digital outputs, pin 43
// as analog spindle output, the LCD geometry and the matrix keyboard pins. No
// reply is read; a board that rejects a command goes unnoticed.
#include <algorithm>

#include "device/board.h"
#include "device/quilex.h"
#include "host_api/device_host.h"
#include "settings/pin_ranges.h"
#include "settings/plugin_settings.h"

namespace quilex {

bool Quilex::DiscoverAndSetUp() {
  if (!DiscoverDevice()) return false;
  ConfigureLcdAndKeyboard();
  return true;
}

void Quilex::SetUpBoard() {
  ConfigurePins();
  ConfigureLcdAndKeyboard();
}

void Quilex::ConfigureLcdAndKeyboard() {
  if (m_settings.QuilexUSELCD != 0)
    ConfigureLcd(m_settings.QuilexNumRows, m_settings.QuilexNumCols);
  if (m_settings.UseMatrixKB != 0)
    ConfigureMatrixKeyboard(m_settings.NumOfRows, m_settings.NumOfColumns);
}

void Quilex::ConfigureRange(const PinRange& range, uint8_t function) {
  if (!InUse(m_settings, range)) return;
  // The raised values stay in the record and are what the profile stores.
  int32_t& start = m_settings.*range.start;
  int32_t& end = m_settings.*range.end;
  start = std::max(start, int32_t{1});
  end = std::max(end, int32_t{1});
  // Only the pins the board has: an end beyond pin 55 would send commands
  // for pins that do not exist (and a huge one would loop for ever).
  const PinOffsets offsets = BoardOffsetsOf(m_settings, range);
  for (int64_t k = offsets.from; k <= offsets.to; ++k) {
    const int pin = static_cast<int>(k + 1);
    if (!IsReserved(m_settings, pin))
      SendShortReport(BuildPinFunction(static_cast<uint8_t>(pin - 1), function));
  }
}

void Quilex::ConfigurePins() {
  const uint8_t function = OutputPinFunction(m_settings);

  for (const PinRange& range : kPinRanges) {
    if (range.kind == PinRangeKind::Output) ConfigureRange(range, function);
  }

  for (int entry = 0; entry < kOutputSignalCount; ++entry) {
    const OutputSignal signal = m_host.GetOutputSignal(entry);
    if (signal.active == 0 || signal.port != kPluginPort) continue;
    // The host's table may name any pin; only pins of the board are configured.
    if (signal.pin < 1 || signal.pin > kBoardPinCount) continue;
    if (!IsReserved(m_settings, signal.pin))
      SendShortReport(BuildPinFunction(static_cast<uint8_t>(signal.pin - 1), function));
  }

  if (m_settings.Quilexspinoutput != 0) {
    SendShortReport(BuildPinFunction(kSpindlePin - 1, kPinFunctionAnalogOutput));
  }
}

void Quilex::ConfigureLcd(int32_t rows, int32_t columns) {
  // Each count goes out as one byte, as the board reads it.
  SendLongReport(
      BuildLcdSetup(static_cast<uint8_t>(rows & 0xFF), static_cast<uint8_t>(columns & 0xFF)),
      kLcdLength);
  SendLongReport(BuildLcdOperation(kLcdSubInit), kLcdLength);
  SendLongReport(BuildLcdOperation(kLcdSubClear), kLcdLength);
}

void Quilex::ConfigureMatrixKeyboard(int32_t rows, int32_t columns) {
  SendLongReport(
      BuildMatrixKeyboardSetup(rows, columns, m_settings.RowPinNum, m_settings.ColumnPinNum),
      kMatrixKeyboardLength);
}

}  // namespace quilex
