// SPDX-License-Identifier: GPL-2.0-or-later
// The pin map: each pin's jobs under given settings, whether the set-up makes
// it an output, and the conflicts the settings hold (a pin with two jobs, a
// range that runs backwards, a keyboard without keys or without a line's pin,
// two encoders counting into one host counter).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/board.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

using Kind = BoardConflict::Kind;

// Hands out a reference into the map, so the map must outlive it; the tests keep theirs in a named
// variable for this reason. The pin counts from 1 and is not checked, so it has to lie within 1 to
// kBoardPinCount.
const PinUse& Pin(const PinMap& map, int pin) {
  return map.pins[static_cast<std::size_t>(pin - 1)];
}

// Joins the jobs into one bit set for comparison with a pin's whole job field. The comparison is
// exact: a job too many fails a case just as a missing one does.
uint16_t Jobs(std::initializer_list<PinJob> jobs) {
  uint16_t bits = 0;
  for (PinJob j : jobs) bits |= static_cast<uint16_t>(j);
  return bits;
}

// Picks out the pins with two jobs in the order in which the map reports them. Other kinds, such
// as a backwards range, are skipped because they are not about a single pin.
std::vector<int> ConflictPins(const PinMap& map) {
  std::vector<int> pins;
  for (const BoardConflict& c : map.conflicts)
    if (c.kind == Kind::PinWithTwoJobs) pins.push_back(c.pin);
  return pins;
}

// Keeps the order of the conflicts, which the tests below compare, and also serves to print the
// conflicts when a check fails.
std::vector<std::string> Texts(const PinMap& map) {
  std::vector<std::string> texts;
  for (const BoardConflict& c : map.conflicts) texts.push_back(c.text);
  return texts;
}

// The ground the other tests stand on: with untouched settings no pin has a job. They can
// therefore set just the fields they are about and put whatever the map shows down to those
// fields.
TEST(PinMap, DefaultSettingsGiveNoJobAndNoConflict) {
  const PinMap map = PinMapFromSettings(PluginSettings{});
  for (int p = 1; p <= kBoardPinCount; ++p) {
    EXPECT_EQ(Pin(map, p).jobs, 0) << "pin " << p;
    EXPECT_FALSE(Pin(map, p).output) << "pin " << p;
  }
  EXPECT_TRUE(map.conflicts.empty());
}

// One pin looked at under one group of settings. The name becomes part of the test's name, so it
// must be unique in the list and made of letters and digits.
struct JobCase {
  const char* name;
  // Changes settings that start out at their defaults; whatever it leaves alone keeps its default
  // value.
  std::function<void(PluginSettings&)> set;
  int pin;
  uint16_t jobs;
  // Stands apart from the jobs: a pin can lie in an output range and still not be made an output,
  // because another job keeps it.
  bool output;
  bool inverted;
};

class PinJobs : public ::testing::TestWithParam<JobCase> {};

// Each case builds its own settings and its own map, so nothing carries over from one case to the
// next.
TEST_P(PinJobs, PinHasTheJobsTheSettingsGiveIt) {
  PluginSettings s;
  GetParam().set(s);
  const PinMap map = PinMapFromSettings(s);
  const PinUse& use = Pin(map, GetParam().pin);
  EXPECT_EQ(use.jobs, GetParam().jobs);
  EXPECT_EQ(use.output, GetParam().output);
  EXPECT_EQ(use.inverted, GetParam().inverted);
}

INSTANTIATE_TEST_SUITE_P(
    Board, PinJobs,
    ::testing::Values(
        JobCase{"InputRange1",
                [](PluginSettings& s) {
                  // Pin 8 is the last of the range, which shows that the end belongs to it.
                  s.QuilexUseLEDrangeInput = 1;
                  s.QuilexStartULEDrangeInput = 1;
                  s.QuilexEndULEDrangeInput = 8;
                },
                8, Jobs({PinJob::InputRange1}), false, false},
        JobCase{"InputRangeOffLeavesPinFree",
                [](PluginSettings& s) {
                  // The same ends as in the case before, but without the switch that turns the
                  // range on: the ends alone give no job.
                  s.QuilexStartULEDrangeInput = 1;
                  s.QuilexEndULEDrangeInput = 8;
                },
                8, 0, false, false},
        JobCase{"InputRange2",
                [](PluginSettings& s) {
                  // Start and end are equal, which makes a range of one pin, not an empty or
                  // backwards one.
                  s.QuilexUseLEDrangeInput2 = 1;
                  s.QuilexStartULEDrangeInput2 = 30;
                  s.QuilexEndULEDrangeInput2 = 30;
                },
                30, Jobs({PinJob::InputRange2}), false, false},
        JobCase{"OutputRange1Inverted",
                [](PluginSettings& s) {
                  s.QuilexUseLEDrangeOutput = 1;
                  s.QuilexStartULEDrangeOutput = 10;
                  s.QuilexEndULEDrangeOutput = 12;
                  // Inversion is one setting for the outputs as a whole; there is none for a
                  // single pin or range.
                  s.QuilexInverOutPuts = 1;
                },
                12, Jobs({PinJob::OutputRange1}), true, true},
        JobCase{"OutputRangeStartZeroIsPinOne",
                [](PluginSettings& s) {
                  s.QuilexUseLEDrangeOutput2 = 1;
                  // Both ends are raised from 0 to 1, so the range holds exactly pin 1. Without
                  // that, pin 0 would stand for a place before the start of the pin array.
                  s.QuilexStartULEDrangeOutput2 = 0;
                  s.QuilexEndULEDrangeOutput2 = 0;
                },
                1, Jobs({PinJob::OutputRange2}), true, false},
        JobCase{"LcdPinInOutputRangeStaysLcd",
                [](PluginSettings& s) {
                  // Pin 24 lies in 20 to 31 and is an LCD pin as well. Both jobs are recorded, so
                  // that the clash can be reported, but the LCD keeps the pin from becoming an
                  // output.
                  s.QuilexUseLEDrangeOutput = 1;
                  s.QuilexStartULEDrangeOutput = 20;
                  s.QuilexEndULEDrangeOutput = 31;
                  s.QuilexUSELCD = 1;
                },
                24, Jobs({PinJob::OutputRange1, PinJob::Lcd}), false, false},
        JobCase{"Pin27IsNoLcdPin", [](PluginSettings& s) { s.QuilexUSELCD = 1; }, 27, 0, false,
                false},
        JobCase{"SpindleAnalogOn43", [](PluginSettings& s) { s.Quilexspinoutput = 1; }, 43,
                Jobs({PinJob::SpindleAnalog}), false, false},
        JobCase{"SpindlePwmOn22", [](PluginSettings& s) { s.QuilexUsePWMSpindle = 1; }, 22,
                Jobs({PinJob::SpindlePwm}), false, false},
        JobCase{"ContrastOn21", [](PluginSettings& s) { s.UseTextContrastControl = 1; }, 21,
                Jobs({PinJob::ContrastPwm}), false, false},
        JobCase{"BackLightOn20", [](PluginSettings& s) { s.UseLEDbackLight = 1; }, 20,
                Jobs({PinJob::BackLightPwm}), false, false},
        JobCase{"KeyboardRowPinIsNoOutput",
                [](PluginSettings& s) {
                  s.UseMatrixKB = 1;
                  s.NumOfRows = 1;
                  s.NumOfColumns = 1;
                  // Pin 5 lies in the output range 1 to 10 and is also read as a row, so it must
                  // stay an input although it carries the output range's job.
                  s.RowPinNum[0] = 5;
                  s.ColumnPinNum[0] = 6;
                  s.QuilexUseLEDrangeOutput = 1;
                  s.QuilexStartULEDrangeOutput = 1;
                  s.QuilexEndULEDrangeOutput = 10;
                },
                5, Jobs({PinJob::OutputRange1, PinJob::KeyboardRow}), false, false},
        // Column pins are not kept from the outputs.
        JobCase{"KeyboardColumnPinInOutputRangeIsAnOutput",
                [](PluginSettings& s) {
                  s.UseMatrixKB = 1;
                  s.NumOfRows = 1;
                  s.NumOfColumns = 1;
                  // The settings are those of the row case above; only the pin looked at differs.
                  // Pin 6 has two jobs as well, but here the output range wins.
                  s.RowPinNum[0] = 5;
                  s.ColumnPinNum[0] = 6;
                  s.QuilexUseLEDrangeOutput = 1;
                  s.QuilexStartULEDrangeOutput = 1;
                  s.QuilexEndULEDrangeOutput = 10;
                },
                6, Jobs({PinJob::OutputRange1, PinJob::KeyboardColumn}), true, false},
        JobCase{"KeyboardOffGivesNoKeyboardJob",
                [](PluginSettings& s) {
                  s.NumOfRows = 1;
                  // A pin number left in the list has no effect while the keyboard is switched
                  // off.
                  s.RowPinNum[0] = 5;
                },
                5, 0, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Lines count from 1 while the lists count from 0: RowPinNum[1] is 41 and so row 2,
// ColumnPinNum[2] is 46 and so column 3.
TEST(PinMap, KeyboardLinesAreNumbered) {
  PluginSettings s;
  s.UseMatrixKB = 1;
  s.NumOfRows = 2;
  s.NumOfColumns = 3;
  s.RowPinNum = {40, 41, 0, 0, 0, 0, 0, 0};
  s.ColumnPinNum = {44, 45, 46, 47, 0, 0, 0, 0};  // column 4 is past the count
  const PinMap map = PinMapFromSettings(s);
  EXPECT_EQ(Pin(map, 41).keyboardRow, 2);
  EXPECT_EQ(Pin(map, 46).keyboardColumn, 3);
  EXPECT_EQ(Pin(map, 47).jobs, 0);
  // The zeros after the counted lines must not be reported as lines without a pin.
  EXPECT_TRUE(map.conflicts.empty()) << ::testing::PrintToString(Texts(map));
}

// Settings with the messages they must lead to; an empty list says that the settings are free of
// conflicts.
struct ConflictCase {
  const char* name;
  std::function<void(PluginSettings&)> set;
  std::vector<std::string> texts;  // every conflict, in order
};

class Conflicts : public ::testing::TestWithParam<ConflictCase> {};

// Compares the whole list, so the wording, the number and the order of the messages are all fixed
// here. A change to any of them in the pin map needs a change to these cases.
TEST_P(Conflicts, AreFoundAndSaidInOneLineEach) {
  PluginSettings s;
  GetParam().set(s);
  EXPECT_EQ(Texts(PinMapFromSettings(s)), GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(
    Board, Conflicts,
    ::testing::Values(ConflictCase{"KeyboardRowOnLcdPin",
                                   [](PluginSettings& s) {
                                     s.QuilexUSELCD = 1;
                                     s.UseMatrixKB = 1;
                                     s.NumOfRows = 1;
                                     s.NumOfColumns = 1;
                                     s.RowPinNum[0] = 23;
                                     // The column gets a free pin so that the keyboard is
                                     // complete; left at 0 it would add a message of its own.
                                     s.ColumnPinNum[0] = 1;
                                   },
                                   {"pin 23 has two jobs: LCD, keyboard row 1"}},
                      ConflictCase{"OutputRangeBackwards",
                                   [](PluginSettings& s) {
                                     s.QuilexUseLEDrangeOutput = 1;
                                     s.QuilexStartULEDrangeOutput = 40;
                                     // The message gives the ends as they were set, 40 and 20, and
                                     // the range adds no pin conflicts since it covers no pin.
                                     s.QuilexEndULEDrangeOutput = 20;
                                   },
                                   {"output range 1 runs from 40 to 20: it has no pin"}},
                      // A range that is off is not checked.
                      ConflictCase{"BackwardsRangeOffIsNoConflict",
                                   [](PluginSettings& s) {
                                     s.QuilexStartULEDrangeInput2 = 40;
                                     s.QuilexEndULEDrangeInput2 = 20;
                                   },
                                   {}},
                      // 0 to 5 is pin 1 to 5, as the set-up raises the start.
                      ConflictCase{"RangeFromZeroIsNotBackwards",
                                   [](PluginSettings& s) {
                                     s.QuilexUseLEDrangeInput = 1;
                                     s.QuilexStartULEDrangeInput = 0;
                                     s.QuilexEndULEDrangeInput = 5;
                                   },
                                   {}},
                      ConflictCase{"KeyboardWithNoKeys",
                                   [](PluginSettings& s) { s.UseMatrixKB = 1; },
                                   {"the matrix keyboard is on with 0 x 0 keys"}},
                      ConflictCase{"KeyboardLineWithoutPin",
                                   [](PluginSettings& s) {
                                     s.UseMatrixKB = 1;
                                     // Two rows are counted but only the first gets a pin; the
                                     // second keeps the default 0, which means none. Rows are
                                     // reported before columns.
                                     s.NumOfRows = 2;
                                     s.NumOfColumns = 1;
                                     s.RowPinNum[0] = 40;
                                     s.ColumnPinNum[0] = 0;
                                   },
                                   {"keyboard row 2 has no pin", "keyboard column 1 has no pin"}},
                      ConflictCase{"OnePinTwoKeyboardRows",
                                   [](PluginSettings& s) {
                                     s.UseMatrixKB = 1;
                                     s.NumOfRows = 2;
                                     s.NumOfColumns = 1;
                                     // Both rows name pin 40. That gives one message, not one for
                                     // each row, and it numbers only the first of the two lines.
                                     s.RowPinNum = {40, 40, 0, 0, 0, 0, 0, 0};
                                     s.ColumnPinNum[0] = 41;
                                   },
                                   {"pin 40 has two jobs: keyboard row 1, another keyboard line"}},
                      ConflictCase{"InputAndOutputRangeOverlap",
                                   [](PluginSettings& s) {
                                     s.QuilexUseLEDrangeInput = 1;
                                     s.QuilexStartULEDrangeInput = 1;
                                     // The ranges 1 to 3 and 3 to 4 meet in pin 3 alone, hence a
                                     // single message. It names the input range before the output
                                     // range.
                                     s.QuilexEndULEDrangeInput = 3;
                                     s.QuilexUseLEDrangeOutput2 = 1;
                                     s.QuilexStartULEDrangeOutput2 = 3;
                                     s.QuilexEndULEDrangeOutput2 = 4;
                                   },
                                   {"pin 3 has two jobs: input range 1, output range 2"}},
                      ConflictCase{"SpindlePwmInOutputRangeAndAnalogInInputRange",
                                   [](PluginSettings& s) {
                                     // The messages come in rising pin order, 22 before 43, and
                                     // within each one the range is named before the spindle's
                                     // job.
                                     s.QuilexUsePWMSpindle = 1;
                                     s.Quilexspinoutput = 1;
                                     s.QuilexUseLEDrangeOutput = 1;
                                     s.QuilexStartULEDrangeOutput = 22;
                                     s.QuilexEndULEDrangeOutput = 22;
                                     s.QuilexUseLEDrangeInput = 1;
                                     s.QuilexStartULEDrangeInput = 43;
                                     s.QuilexEndULEDrangeInput = 43;
                                   },
                                   {"pin 22 has two jobs: output range 1, spindle PWM",
                                    "pin 43 has two jobs: input range 1, spindle analog out"}},
                      ConflictCase{"TwoEncodersIntoOneMpg",
                                   [](PluginSettings& s) {
                                     s.QuilexEnc = {1, 0, 1, 1, 0, 0, 0};
                                     // Encoders 1 and 4 are on and both map to 4, which the
                                     // message calls MPG 1. Encoder 3 is on too but maps to 1, so
                                     // it clashes with nobody; encoder 2 is off and does not
                                     // count.
                                     s.MapEncoder = {4, 0, 1, 4, 0, 0, 0};
                                   },
                                   {"encoders 1 and 4 both count into host MPG 1"}},
                      ConflictCase{"EncoderOffSharesNothing",
                                   [](PluginSettings& s) {
                                     // All seven encoders map to 0, but only the first is on, and
                                     // a clash needs two that are.
                                     s.QuilexEnc = {1, 0, 0, 0, 0, 0, 0};
                                     s.MapEncoder = {0, 0, 0, 0, 0, 0, 0};
                                   },
                                   {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Output range 2 runs from 50 to 23 and so covers no pin: pin 23 keeps the LCD as its only job and
// is not reported. Input range 2 covers 28 and 29, which the LCD also uses, and that makes the
// other two conflicts.
TEST(PinMap, ConflictsNameTheirPinAndRange) {
  PluginSettings s;
  s.QuilexUSELCD = 1;
  s.QuilexUseLEDrangeOutput2 = 1;
  s.QuilexStartULEDrangeOutput2 = 50;
  s.QuilexEndULEDrangeOutput2 = 23;
  s.QuilexUseLEDrangeInput2 = 1;
  s.QuilexStartULEDrangeInput2 = 28;
  s.QuilexEndULEDrangeInput2 = 29;
  const PinMap map = PinMapFromSettings(s);
  // Stops the test on a wrong count, because the next lines index the list. The backwards range is
  // expected ahead of the pin conflicts.
  ASSERT_EQ(map.conflicts.size(), 3U) << ::testing::PrintToString(Texts(map));
  EXPECT_EQ(map.conflicts[0].kind, Kind::RangeBackwards);
  // Output range 2 has the value 3 in this field, so the field is not the number that the messages
  // print.
  EXPECT_EQ(map.conflicts[0].range, 3);
  EXPECT_EQ(ConflictPins(map), (std::vector<int>{28, 29}));
}

}  // namespace
}  // namespace quilex
