// SPDX-License-Identifier: GPL-2.0-or-later
// The board model: which pins the settings make outputs and which they
// reserve, the masks, the analog level, the duties with the hosts' one
// difference, and the LCD lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "device/board.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

// Turns the board's output flags, which are indexed from 0, back into pin numbers counted from 1.
// The result is in rising order, so the expected lists below have to be written in that order too.
std::vector<int> OutputPins(const BoardModel& board) {
  std::vector<int> pins;
  for (int p = 1; p <= kBoardPinCount; ++p)
    if (board.output[static_cast<std::size_t>(p - 1)]) pins.push_back(p);
  return pins;
}

// Range 1 asks for pins 20 to 31 and loses 23-26 and 28-30 to the LCD, which leaves 20, 21, 22, 27
// and 31. Range 2, cut to 42 to 55, loses 43 to the spindle and 52 to the keyboard row.
TEST(BoardModel, OutputsAreTheRangesLessTheReservedPins) {
  PluginSettings s;
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = 20;
  s.QuilexEndULEDrangeOutput = 31;
  s.QuilexUSELCD = 1;  // pins 23-26 and 28-30 drive the LCD
  s.QuilexUseLEDrangeOutput2 = 1;
  s.QuilexStartULEDrangeOutput2 = 42;
  s.QuilexEndULEDrangeOutput2 = 900;  // cut at pin 55
  s.Quilexspinoutput = 1;             // pin 43
  s.UseMatrixKB = 1;
  // The number of rows is not set here, yet pin 52 must be reserved: the reservation goes by the
  // pin list and the keyboard switch.
  s.RowPinNum = {52, 0, 0, 0, 0, 0, 0, 0};  // row pins are inputs
  const BoardModel board = BoardFromSettings(s, kPlugInPercents);
  EXPECT_EQ(OutputPins(board),
            (std::vector<int>{20, 21, 22, 27, 31, 42, 44, 45, 46, 47, 48, 49, 50, 51, 53, 54, 55}));
  // The array counts from 0, so index 42 is pin 43.
  EXPECT_EQ(board.reserved[42], PinReservation::SpindleOutput);
  EXPECT_EQ(board.reserved[22], PinReservation::Lcd);
  EXPECT_EQ(board.reserved[26], PinReservation::None);  // pin 27 is not the LCD's
  EXPECT_EQ(board.reserved[51], PinReservation::KeyboardRow);
  EXPECT_EQ(board.outputFunction, 0x04);
  s.QuilexInverOutPuts = 1;
  // Inverting adds bit 7 and leaves the other bits alone: 0x04 | 0x80 = 0x84.
  EXPECT_EQ(BoardFromSettings(s, kPlugInPercents).outputFunction, 0x84);
  // This function takes the pin number itself. 0 and 56 lie just outside the board and must give
  // None, not an array access.
  EXPECT_EQ(ReservationOf(s, 0), PinReservation::None);
  EXPECT_EQ(ReservationOf(s, 56), PinReservation::None);

  // Ends left at 0 (or below) are raised to pin 1; an inverted range is empty.
  PluginSettings low;
  low.QuilexUseLEDrangeOutput = 1;
  low.QuilexStartULEDrangeOutput = -7;
  EXPECT_EQ(OutputPins(BoardFromSettings(low, kPlugInPercents)), (std::vector<int>{1}));
  low.QuilexStartULEDrangeOutput = 9;
  low.QuilexEndULEDrangeOutput = 4;
  EXPECT_TRUE(OutputPins(BoardFromSettings(low, kPlugInPercents)).empty());
  // A range not in use makes nothing an output, whatever its ends.
  low.QuilexUseLEDrangeOutput = 0;
  low.QuilexStartULEDrangeOutput = 1;
  low.QuilexEndULEDrangeOutput = 55;
  EXPECT_TRUE(OutputPins(BoardFromSettings(low, kPlugInPercents)).empty());
}

TEST(BoardModel, FunctionsOffReserveNothing) {
  PluginSettings s;
  // Pins 43 and 23 are also the spindle's and an LCD pin, so three switched-off functions are
  // tried at once.
  s.RowPinNum = {43, 23, 0, 0, 0, 0, 0, 0};
  for (int p = 1; p <= kBoardPinCount; ++p) EXPECT_FALSE(IsReserved(s, p)) << p;
}

// Pin p sets bit p-1 of the low word up to 32 and bit p-33 of the high word after that: pin 55 is
// bit 22, 0x400000. Other numbers must be turned away before the shift, as too large a shift count
// is undefined.
TEST(OutputMasks, SetsOnlyThePinsOfTheBoard) {
  struct Case {
    int pin;
    uint32_t low;
    uint32_t high;
  };
  const Case cases[] = {
      {1, 0x1, 0}, {32, 0x80000000, 0}, {33, 0, 0x1}, {55, 0, 0x400000},
      {0, 0, 0},   {56, 0, 0},          {-1, 0, 0},   {std::numeric_limits<int>::max(), 0, 0}};
  for (const Case& c : cases) {
    OutputMasks masks;
    masks.Set(c.pin);
    EXPECT_EQ(masks, (OutputMasks{c.low, c.high})) << "pin " << c.pin;
  }
}

// Clearing pin 3 in 0xFF removes bit 2 and gives 0xFB. A pin outside 1 to 32 leaves the mask as it
// was; 33 does not wrap round to bit 0.
TEST(SetPinBit, SetsAndClearsOnlyPins1To32) {
  struct Case {
    uint32_t mask;
    bool state;
    int32_t pin;
    uint32_t expected;
  };
  const Case cases[] = {{0, true, 1, 0x1},       {0, true, 32, 0x80000000}, {0xFF, false, 3, 0xFB},
                        {0xFF, true, 0, 0xFF},   {0xFF, false, 33, 0xFF},   {0, true, -1, 0},
                        {0, true, INT32_MAX, 0}, {0x80000000, false, 32, 0}};
  for (const Case& c : cases) {
    uint32_t mask = c.mask;
    SetPinBit(mask, c.state, c.pin);
    EXPECT_EQ(mask, c.expected) << "pin " << c.pin;
  }
}

TEST(BoardModel, AnalogLevelAndFractionDutyAreHeldToTheirRange) {
  // Both results drop the fraction: 0.25 * 1023 = 255.75 becomes 255.
  struct Case {
    double value;
    uint16_t level;
    uint32_t duty;
  };
  // NaN compares false with both limits, so a plain clamp can let it through, and converting it to
  // an integer is undefined. It has to end as 0.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0, 0},
      {1.0, 1023, 40000},
      {0.25, 255, 10000},
      {-0.5, 0, 0},
      {7.0, 1023, 40000},
      {kNaN, 0, 0},
      {kInf, 1023, 40000},
      {-kInf, 0, 0},
      // Percent first, then 400 a percent: 0.57 becomes 56.99999... percent.
      {0.57, 583, 22799},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnalogOutputLevel(c.value), c.level) << c.value;
    EXPECT_EQ(FractionDuty(c.value), c.duty) << c.value;
  }
}

// The hosts' one difference: a percentage outside 0..100.
TEST(BoardModel, PercentDutiesDifferOnlyBeyondTheRange) {
  // The plug-in multiplies by 400 without limits and keeps the low 32 bits, so -5 becomes 2^32 -
  // 2000. The component holds the percentage to 0..100 first. The largest int32_t is multiplied in
  // 64 bits here because the product overflows 32.
  struct Case {
    int32_t percent;
    uint32_t plugIn;
    uint32_t component;
  };
  const Case cases[] = {
      {0, 0, 0},
      {50, 20000, 20000},
      {57, 22800, 22800},
      {100, 40000, 40000},
      {250, 100000, 40000},
      {-5, static_cast<uint32_t>(-2000), 0},
      {std::numeric_limits<int32_t>::max(), static_cast<uint32_t>(int64_t{INT32_MAX} * 400), 40000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentDuty(c.percent, kPlugInPercents), c.plugIn) << c.percent;
    EXPECT_EQ(PercentDuty(c.percent, kComponentPercents), c.component) << c.percent;
  }
}

TEST(BoardModel, PwmChannelsAndLcdLinesFollowTheSettings) {
  PluginSettings s;
  s.UseTextContrastControl = 1;
  s.SliderTextPWMval = 30;
  s.LCDledPWMval = 80;  // back-light off: its duty is not sent
  const PwmChannels pwm = PwmFromSettings(s, kPlugInPercents);
  // Mask 2 is bit 1, the contrast channel alone; its duty is 30 * 400 = 12000.
  EXPECT_EQ(pwm.mask, 2);
  EXPECT_EQ(pwm.duty, (std::array<uint32_t, 3>{0, 12000, 0}));
  EXPECT_FALSE(pwm.Enabled(0));
  EXPECT_TRUE(pwm.Enabled(1));

  for (const int32_t rows : {-1, 0, 1, 2, 3, 4, 5, 8}) {
    // Three lines, or more than four, give 0 and are not rounded down to a supported count.
    const int expected = (rows == 1 || rows == 2 || rows == 4) ? rows : 0;
    EXPECT_EQ(LcdLineCount(rows), expected) << rows;
  }
  s.QuilexNumRows = 4;
  EXPECT_EQ(BoardFromSettings(s, kPlugInPercents).lcdLines, 0) << "the LCD is not in use";
  s.QuilexUSELCD = 1;
  EXPECT_EQ(BoardFromSettings(s, kPlugInPercents).lcdLines, 4);

  for (const auto& [configured, read] : {std::pair{-1, 0}, {0, 0}, {3, 3}, {8, 8}, {9, 8}})
    EXPECT_EQ(KeyboardLinesRead(configured), read) << configured;
  EXPECT_FALSE(AnalogChannelIsInput(0, true)) << "pin 43 is the spindle output";
  EXPECT_TRUE(AnalogChannelIsInput(0, false));
  EXPECT_TRUE(AnalogChannelIsInput(1, true));

  // Wider than the display: shown as "Error" by both hosts.
  EXPECT_FALSE(TooWideForLcd("ABCD", 4));
  EXPECT_TRUE(TooWideForLcd("ABCDE", 4));
  // Set against an unsigned length, -1 would turn into a huge width and the text would seem to
  // fit.
  EXPECT_TRUE(TooWideForLcd("A", -1));
  EXPECT_FALSE(TooWideForLcd("", 0));
}

}  // namespace
}  // namespace quilex
