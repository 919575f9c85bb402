// SPDX-License-Identifier: GPL-2.0-or-later
// The board model's rules. The reserved pins: pin 43 while it is the spindle
// output, the LCD's data and control pins while the LCD is in use, the
// keyboard's row pins while the matrix keyboard is.
#include "device/board.h"

#include <bit>

#include "settings/plugin_settings.h"

namespace quilex {
namespace {

// Relies on each PinJob being a single bit of its own: jobs are joined with |=, and the number of
// jobs on a pin is found by counting bits.
constexpr uint16_t Bit(PinJob job) { return static_cast<uint16_t>(job); }

// kPinRanges' order: input 1, input 2, output 1, output 2.
constexpr std::array<PinJob, 4> kRangeJobs{PinJob::InputRange1, PinJob::InputRange2,
                                           PinJob::OutputRange1, PinJob::OutputRange2};

// Takes an index into kPinRanges, where the two ranges of a kind stand side by side: 2 gives
// "output range 1" and 3 gives "output range 2". Another order there would make these names wrong,
// along with kRangeJobs.
std::string RangeName(std::size_t range) {
  const PinRange& r = kPinRanges[range];
  const int number = range % 2 == 0 ? 1 : 2;
  return std::string(r.kind == PinRangeKind::Input ? "input" : "output") + " range " +
         std::to_string(number);
}

// Words for the conflict texts, joined from the lowest job bit up; empty for a pin with no job. A
// line number is that of the first keyboard line on the pin.
std::string JobsText(const PinUse& use) {
  std::string text;
  for (int k = 0; k < kPinJobCount; ++k) {
    const auto job = static_cast<PinJob>(uint16_t{1} << k);
    if (!use.Has(job)) continue;
    if (!text.empty()) text += ", ";
    text += PinJobName(job);
    if (job == PinJob::KeyboardRow) text += " " + std::to_string(use.keyboardRow);
    if (job == PinJob::KeyboardColumn) text += " " + std::to_string(use.keyboardColumn);
  }
  return text;
}

}  // namespace

// Map values count from 0 and the names from 1: 0 to 3 are encoders 1 to 4, 4 to 6 are MPGs 1 to
// 3, so 5 gives "host MPG 2". A value outside these is shown as it stands, negative ones too.
std::string HostCounterName(int map) {
  if (map >= 0 && map <= 3) return "host encoder " + std::to_string(map + 1);
  if (map >= 4 && map <= 6) return "host MPG " + std::to_string(map - 3);
  return "host counter " + std::to_string(map);
}

// Expects one job. Two jobs joined in one value match no case and give "?".
std::string_view PinJobName(PinJob job) {
  switch (job) {
    case PinJob::InputRange1:
      return "input range 1";
    case PinJob::InputRange2:
      return "input range 2";
    case PinJob::OutputRange1:
      return "output range 1";
    case PinJob::OutputRange2:
      return "output range 2";
    case PinJob::Lcd:
      return "LCD";
    case PinJob::KeyboardRow:
      return "keyboard row";
    case PinJob::KeyboardColumn:
      return "keyboard column";
    case PinJob::SpindleAnalog:
      return "spindle analog out";
    case PinJob::SpindlePwm:
      return "spindle PWM";
    case PinJob::ContrastPwm:
      return "LCD contrast PWM";
    case PinJob::BackLightPwm:
      return "LCD back-light PWM";
  }
  return "?";
}

// Gives one reservation even when several apply: the spindle output comes before the LCD, and the
// LCD before the keyboard. All of RowPinNum is searched, whatever NumOfRows says. Column pins are
// not reserved, so an output range that covers one still makes it an output, and
// PinMapFromSettings reports the clash.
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

// One function serves all outputs: the inversion is a single switch, not a choice for each pin.
uint8_t OutputPinFunction(const PluginSettings& settings) {
  return settings.QuilexInverOutPuts != 0 ? kPinFunctionOutputInverted : kPinFunctionOutput;
}

// Reservations are worked out first, since a pin becomes an output only if nothing has reserved
// it. PinMapFromSettings and SameConnectSetUp both build on this model, so a change of rule here
// shows in the pin map and in the comparison alike.
BoardModel BoardFromSettings(const PluginSettings& settings, PercentBeyondRange percents) {
  BoardModel board;
  for (int pin = 1; pin <= kBoardPinCount; ++pin)
    board.reserved[static_cast<std::size_t>(pin - 1)] = ReservationOf(settings, pin);
  for (const PinRange& range : kPinRanges) {
    if (range.kind != PinRangeKind::Output || !InUse(settings, range)) continue;
    const PinOffsets offsets = BoardOffsetsOf(settings, range);
    // Offsets count from 0 and include both ends: 10 to 12 are pins 11, 12 and 13. They index the
    // arrays unchecked, so BoardOffsetsOf has to keep them on the board. A start past the end
    // gives no pass at all.
    for (int64_t k = offsets.from; k <= offsets.to; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (board.reserved[i] == PinReservation::None) board.output[i] = true;
    }
  }
  board.invertOutputs = settings.QuilexInverOutPuts != 0;
  board.outputFunction = OutputPinFunction(settings);
  board.spindleAnalog = settings.Quilexspinoutput != 0;
  board.lcd = settings.QuilexUSELCD != 0;
  // The size is copied only while the LCD is on. With it off the fields keep their defaults, so
  // SameConnectSetUp sees no difference between two sizes that are not in use.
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

namespace quilex {

// Gathers the jobs of each pin from the ranges, LCD, spindle, PWM channels and keyboard, then
// looks for pins with more than one. Faults of single settings are added as they are met, pin
// clashes after them, and shared encoder counters last; the page lists them in that order.
PinMap PinMapFromSettings(const PluginSettings& settings) {
  PinMap map;
  const BoardModel board = BoardFromSettings(settings, kPlugInPercents);
  const auto use = [&map](int pin) -> PinUse& {
    return map.pins[static_cast<std::size_t>(pin - 1)];
  };

  for (std::size_t r = 0; r < kPinRanges.size(); ++r) {
    const PinRange& range = kPinRanges[r];
    if (!InUse(settings, range)) continue;
    const PinOffsets offsets = BoardOffsetsOf(settings, range);
    // The job is noted even where a reservation keeps the pin from being an output. That is how an
    // output range laid over an LCD pin ends up with two job bits and is reported.
    for (int64_t k = offsets.from; k <= offsets.to; ++k)
      use(static_cast<int>(k) + 1).jobs |= Bit(kRangeJobs[r]);
    // The set-up raises a start or end below 1 to 1; above that, a start
    // past the end is a range of no pins that was surely meant otherwise.
    if (std::max(settings.*range.start, 1) > std::max(settings.*range.end, 1)) {
      // The text quotes the settings as typed, not as raised. Start 5 with end 0 compares as 5 > 1
      // and is reported; start 0 with end 1 compares as 1 > 1 and is not.
      map.conflicts.push_back({.kind = BoardConflict::Kind::RangeBackwards,
                               .range = static_cast<int>(r),
                               .text = RangeName(r) + " runs from " +
                                       std::to_string(settings.*range.start) + " to " +
                                       std::to_string(settings.*range.end) + ": it has no pin"});
    }
  }
  for (int pin = 1; pin <= kBoardPinCount; ++pin) {
    PinUse& u = use(pin);
    const auto i = static_cast<std::size_t>(pin - 1);
    // Taken from the model after reservations, so output can be false on a pin that carries an
    // output range's job.
    u.output = board.output[i];
    u.inverted = u.output && board.invertOutputs;
    if (board.lcd && IsLcdPin(pin)) u.jobs |= Bit(PinJob::Lcd);
  }
  if (board.spindleAnalog) use(kSpindlePin).jobs |= Bit(PinJob::SpindleAnalog);
  // Must stay in the channel order of kPwmPins, as one index is used for both.
  constexpr std::array<PinJob, kPwmChannelCount> kPwmJobs{PinJob::SpindlePwm, PinJob::ContrastPwm,
                                                          PinJob::BackLightPwm};
  for (int c = 0; c < kPwmChannelCount; ++c)
    if (board.pwm.Enabled(c)) use(kPwmPins[static_cast<std::size_t>(c)]).jobs |= Bit(kPwmJobs[c]);

  // Counts the keyboard lines that name each pin. The job bits can't tell this, since a second row
  // on the same pin sets a bit that is already set.
  std::array<int, kBoardPinCount> keyboardLines{};
  if (board.keyboard) {
    // Every row pin is kept from the outputs; the board scans the first
    // NumOfRows rows and NumOfColumns columns.
    const int rows = KeyboardLinesRead(settings.NumOfRows);
    const int columns = KeyboardLinesRead(settings.NumOfColumns);
    for (int k = 0; k < kKeyboardLines; ++k) {
      const int pin = settings.RowPinNum[static_cast<std::size_t>(k)];
      if (pin >= 1 && pin <= kBoardPinCount) {
        use(pin).jobs |= Bit(PinJob::KeyboardRow);
        // Zero means no row yet, so the first row on a pin keeps its number when a later one names
        // the same pin.
        if (use(pin).keyboardRow == 0) use(pin).keyboardRow = k + 1;
        ++keyboardLines[static_cast<std::size_t>(pin - 1)];
      } else if (k < rows) {
        map.conflicts.push_back({.kind = BoardConflict::Kind::KeyboardLineNoPin,
                                 .line = k + 1,
                                 .text = "keyboard row " + std::to_string(k + 1) + " has no pin"});
      }
    }
    // Unlike the rows, columns past the scanned ones get no job, because nothing reserves their
    // pins.
    for (int k = 0; k < columns; ++k) {
      const int pin = settings.ColumnPinNum[static_cast<std::size_t>(k)];
      if (pin >= 1 && pin <= kBoardPinCount) {
        use(pin).jobs |= Bit(PinJob::KeyboardColumn);
        if (use(pin).keyboardColumn == 0) use(pin).keyboardColumn = k + 1;
        ++keyboardLines[static_cast<std::size_t>(pin - 1)];
      } else {
        // A negative line marks a column, so that one field tells both apart: row 2 is 2 and
        // column 2 is -2.
        map.conflicts.push_back(
            {.kind = BoardConflict::Kind::KeyboardLineNoPin,
             .line = -(k + 1),
             .text = "keyboard column " + std::to_string(k + 1) + " has no pin"});
      }
    }
    // Tests the settings themselves and not the line counts from KeyboardLinesRead, so the text
    // shows the numbers the user typed.
    if (settings.NumOfRows <= 0 || settings.NumOfColumns <= 0) {
      map.conflicts.push_back({.kind = BoardConflict::Kind::KeyboardNoKeys,
                               .text = "the matrix keyboard is on with " +
                                       std::to_string(settings.NumOfRows) + " x " +
                                       std::to_string(settings.NumOfColumns) + " keys"});
    }
  }

  // Two jobs on one pin, in pin order after the settings' own faults.
  std::vector<BoardConflict> pinConflicts;
  for (int pin = 1; pin <= kBoardPinCount; ++pin) {
    const PinUse& u = use(pin);
    // One pin as two keyboard lines (rows 1 and 2, or a row and a column) is
    // two jobs as well.
    const bool twiceInKeyboard = keyboardLines[static_cast<std::size_t>(pin - 1)] > 1;
    // Rows 1 and 2 both on pin 7 leave a single job bit but a line count of 2, so the count alone
    // catches it: "pin 7 has two jobs: keyboard row 1, another keyboard line".
    if (std::popcount(u.jobs) > 1 || twiceInKeyboard) {
      pinConflicts.push_back({.kind = BoardConflict::Kind::PinWithTwoJobs,
                              .pin = pin,
                              .text = "pin " + std::to_string(pin) +
                                      " has two jobs: " + JobsText(u) +
                                      (twiceInKeyboard ? ", another keyboard line" : "")});
    }
  }
  map.conflicts.insert(map.conflicts.end(), pinConflicts.begin(), pinConflicts.end());

  for (int a = 0; a < kBoardEncoderCount; ++a) {
    if (settings.QuilexEnc[static_cast<std::size_t>(a)] == 0) continue;
    // Starting at a + 1 reports each pair once and never an encoder with itself. Three enabled
    // encoders on one counter give three conflicts: 1 and 2, 1 and 3, 2 and 3.
    for (int b = a + 1; b < kBoardEncoderCount; ++b) {
      if (settings.QuilexEnc[static_cast<std::size_t>(b)] == 0) continue;
      const int target = settings.MapEncoder[static_cast<std::size_t>(a)];
      if (target != settings.MapEncoder[static_cast<std::size_t>(b)]) continue;
      map.conflicts.push_back({.kind = BoardConflict::Kind::EncodersShareMap,
                               .encoder = a + 1,
                               .other = b + 1,
                               .text = "encoders " + std::to_string(a + 1) + " and " +
                                       std::to_string(b + 1) + " both count into " +
                                       HostCounterName(target)});
    }
  }
  return map;
}

}  // namespace quilex

namespace quilex {

// Compares the models and not the raw settings, so an edit that changes nothing in them counts as
// the same: an output range stretched over a pin the LCD holds, for example. Input ranges and PWM
// are left out of the comparison. The keyboard's size and pins count only while it is on.
bool SameConnectSetUp(const PluginSettings& a, const PluginSettings& b) {
  const BoardModel x = BoardFromSettings(a, kPlugInPercents);
  const BoardModel y = BoardFromSettings(b, kPlugInPercents);
  // The row pins are kept from the outputs (in x.reserved); the keyboard
  // set-up also carries every row and column pin.
  const bool sameKeyboard =
      x.keyboard == y.keyboard &&
      (!x.keyboard || (x.keyboardRows == y.keyboardRows && x.keyboardColumns == y.keyboardColumns &&
                       a.RowPinNum == b.RowPinNum && a.ColumnPinNum == b.ColumnPinNum));
  return x.output == y.output && x.reserved == y.reserved && x.outputFunction == y.outputFunction &&
         x.spindleAnalog == y.spindleAnalog && x.lcd == y.lcd && x.lcdRows == y.lcdRows &&
         x.lcdColumns == y.lcdColumns && sameKeyboard;
}

}  // namespace quilex
