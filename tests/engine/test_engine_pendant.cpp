// SPDX-License-Identifier: GPL-2.0-or-later
// The pendant modes, row by row: level, edge and E-stop inputs, lamps, the
// QuilexPendant's status labels and override knobs.

#include <gtest/gtest.h>

#include <limits>

#include "engine/pendant.h"
#include "settings/plugin_settings.h"
#include "tests/engine/limited_host.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

// Each test sets LEDs, DROs or analog words on an in-memory host, runs UpdatePendant and checks
// the button codes, lamp LEDs, DROs or label texts that come out. One PendantState lives across
// the passes of a test, so a test can step through a rise, a held input and a release. Row tests
// call Reset before each row, which keeps a latch set by one row from silencing the next.
constexpr int kBase = 1000;
// Input range from pin 3, output range from pin 52.
constexpr int kInputLed0 = kBase + 2;
// Pins count from 1, so pin p sits at LED kBase + p - 1: pin 3 is LED 1002 and pin 52 is LED 1051.
constexpr int kOutputLed0 = kBase + 51;

// These values go into UseFOURaxes, which selects among all three pendants despite its name.
enum Mode : int32_t { kFourAxis = 0, kSixAxis = 1, kQuilex = 2 };

class PendantTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(kFourAxis); }
  // Settings, host and latches all start afresh here, so a test must make its own changes after
  // this call.
  void Reset(int32_t mode) {
    settings = PluginSettings{};
    settings.UsingAQuilexPendant = 1;
    settings.UseFOURaxes = mode;
    settings.QuilexBaseLEDnum = kBase;
    settings.QuilexStartULEDrangeInput = 3;
    settings.QuilexStartULEDrangeOutput = 52;
    host = FakeHost{};
    state = PendantState{};
  }
  // j counts from 0 at the first input pin, so input 7 is LED 1009.
  void Input(int j, bool on) { host.leds[kInputLed0 + j] = on; }
  // The button log is emptied first, so the result holds the presses of this one update, in order.
  // Inputs stay as they are until a test changes them.
  std::vector<int> Pass() {
    host.buttons.clear();
    UpdatePendant(settings, host, state);
    return host.buttons;
  }

  PluginSettings settings;
  FakeHost host;
  PendantState state;
};

using Buttons = std::vector<int>;
using Flag = int32_t PluginSettings::*;

// onlyIf names the settings field that must be nonzero before the row may press; null means the
// row has no such condition.
struct LevelRow {
  int32_t mode;
  int input;
  int led;
  int button;
  Flag onlyIf;
};

// In each row the button code is the LED number plus 200, for example 59 and 259.
const LevelRow kLevelRows[] = {
    {kFourAxis, 1, 59, 259, nullptr},
    {kFourAxis, 2, 60, 260, nullptr},
    {kFourAxis, 3, 61, 261, nullptr},
    {kFourAxis, 7, 62, 262, &PluginSettings::UseFOURforthaxis},
    {kSixAxis, 1, 59, 259, nullptr},
    {kSixAxis, 2, 60, 260, nullptr},
    {kSixAxis, 3, 61, 261, nullptr},
    {kSixAxis, 7, 62, 262, &PluginSettings::UseSIXfourthaxis},
    {kSixAxis, 8, 63, 263, &PluginSettings::UseSIXfithaxis},
    {kSixAxis, 9, 64, 264, &PluginSettings::UseSIXsixthaxis},
    {kQuilex, 1, 59, 259, nullptr},
    {kQuilex, 2, 60, 260, nullptr},
    {kQuilex, 3, 61, 261, nullptr},
    {kQuilex, 4, 62, 262, nullptr},
    {kQuilex, 5, 63, 263, nullptr},
    {kQuilex, 6, 64, 264, nullptr},
};

TEST_F(PendantTest, LevelRowsPressWhileTheInputIsOnAndTheLedOff) {
  for (const LevelRow& row : kLevelRows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " input " << row.input);
    Reset(row.mode);
    // Reset leaves the selector's setting at its default, so this first pass shows that the input
    // alone is not enough.
    if (row.onlyIf != nullptr) {
      Input(row.input, true);
      EXPECT_EQ(Pass(), Buttons{}) << "selector switched off in the settings";
      settings.*row.onlyIf = 1;
    }
    Input(row.input, true);
    EXPECT_EQ(Pass(), Buttons{row.button});
    // A second press with nothing changed is what separates a level input from an edge input.
    EXPECT_EQ(Pass(), Buttons{row.button});
    host.leds[row.led] = true;
    EXPECT_EQ(Pass(), Buttons{});
    // The LED goes off again first, so that the empty result below is due to the input and not to
    // the LED.
    host.leds[row.led] = false;
    Input(row.input, false);
    EXPECT_EQ(Pass(), Buttons{});
  }
}

struct EdgeRow {
  int32_t mode;
  int input;
  Buttons buttons;
};

// The vectors are compared in order, so input 28 must press 1024 first and then 1022, 1023, 1025,
// 1026 and 1027.
const EdgeRow kEdgeRows[] = {
    {kFourAxis, 4, {191}}, {kFourAxis, 5, {192}},
    {kFourAxis, 6, {193}}, {kSixAxis, 4, {191}},
    {kSixAxis, 5, {192}},  {kSixAxis, 6, {193}},
    {kQuilex, 7, {191}},   {kQuilex, 8, {192}},
    {kQuilex, 9, {193}},   {kQuilex, 11, {194}},
    {kQuilex, 12, {1000}}, {kQuilex, 13, {1001}},
    {kQuilex, 14, {1003}}, {kQuilex, 15, {1022}},
    {kQuilex, 16, {1023}}, {kQuilex, 17, {1024}},
    {kQuilex, 18, {1025}}, {kQuilex, 19, {1026}},
    {kQuilex, 24, {1027}}, {kQuilex, 28, {1024, 1022, 1023, 1025, 1026, 1027}},
};

TEST_F(PendantTest, EdgeRowsPressOncePerRise) {
  for (const EdgeRow& row : kEdgeRows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " input " << row.input);
    Reset(row.mode);
    Input(row.input, true);
    EXPECT_EQ(Pass(), row.buttons);
    EXPECT_EQ(Pass(), Buttons{});
    EXPECT_EQ(Pass(), Buttons{});
    // A pass has to see the input off before the next rise counts; without it the input would look
    // held throughout.
    Input(row.input, false);
    EXPECT_EQ(Pass(), Buttons{});
    Input(row.input, true);
    EXPECT_EQ(Pass(), row.buttons);
  }
}

TEST_F(PendantTest, StepLatchesAreSharedBetweenPendantTypes) {
  Input(5, true);  // step x10 of the 4-axis pendant
  EXPECT_EQ(Pass(), Buttons{192});
  // The mode is changed directly because Reset would also clear the latch under test.
  settings.UseFOURaxes = kQuilex;
  Input(5, false);
  Input(8, true);  // step x10 of the QuilexPendant, same latch
  // No pass saw both inputs off, so the latch set by input 5 is still held and input 8 counts as
  // no new rise.
  EXPECT_EQ(Pass(), Buttons{});
  Input(8, false);
  Pass();
  Input(8, true);
  EXPECT_EQ(Pass(), Buttons{192});
}

// With the input on, 1021 repeats on each pass until LED 800 comes on. With the input off and LED
// 800 on, it is pressed once and then waits for a new press.
TEST_F(PendantTest, EstopSequence) {
  for (int32_t mode : {kFourAxis, kSixAxis, kQuilex}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    Reset(mode);
    EXPECT_EQ(Pass(), Buttons{}) << "input off, LED 800 off";
    Input(0, true);
    EXPECT_EQ(Pass(), Buttons{1021});
    EXPECT_EQ(Pass(), Buttons{1021});
    host.leds[800] = true;
    EXPECT_EQ(Pass(), Buttons{}) << "LED 800 came on";
    Input(0, false);
    EXPECT_EQ(Pass(), Buttons{1021}) << "input dropped with LED 800 on";
    EXPECT_EQ(Pass(), Buttons{});
    EXPECT_EQ(Pass(), Buttons{});
    host.leds[800] = false;
    EXPECT_EQ(Pass(), Buttons{});
    // A new press re-arms the release.
    Input(0, true);
    EXPECT_EQ(Pass(), Buttons{1021});
    // LED 800 comes on and the input drops between two passes; the release still fires because the
    // pass before saw the input on.
    host.leds[800] = true;
    Input(0, false);
    EXPECT_EQ(Pass(), Buttons{1021});
  }
}

TEST_F(PendantTest, OutputRowsMirrorHostLedsOntoLamps) {
  struct OutputRow {
    int32_t mode;
    int output;
    int led;
  };
  const OutputRow rows[] = {{kFourAxis, 0, 83}, {kSixAxis, 0, 83}, {kQuilex, 0, 83},
                            {kQuilex, 1, 164},  {kQuilex, 2, 13},  {kQuilex, 3, 12}};
  for (const OutputRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " output " << row.output);
    Reset(row.mode);
    host.leds[row.led] = true;
    Pass();
    EXPECT_TRUE(host.leds.at(kOutputLed0 + row.output));
    // The second half shows that the lamp is also written off, not just on.
    host.leds[row.led] = false;
    Pass();
    EXPECT_FALSE(host.leds.at(kOutputLed0 + row.output));
  }
  // The stock pendants have one lamp only.
  Reset(kSixAxis);
  Pass();
  // SetLED creates a map entry even when it writes off, so a count of zero proves that the second
  // lamp was not written at all.
  EXPECT_EQ(host.leds.count(kOutputLed0 + 1), 0U);
}

TEST_F(PendantTest, InputsWithoutFunctionPressNothing) {
  Reset(kQuilex);
  host.leds[800] = true;
  EXPECT_EQ(Pass(), Buttons{1021});  // the E-stop release fires once, then stays quiet
  // With input 0 and the QuilexPendant rows of the level and edge tables, this list completes
  // inputs 0 to 30.
  for (int j : {10, 20, 21, 22, 23, 25, 26, 27, 29, 30}) Input(j, true);
  EXPECT_EQ(Pass(), Buttons{});
  Reset(kFourAxis);
  host.leds[800] = true;
  Pass();
  for (int j : {7, 8, 9}) Input(j, true);  // 4-axis A selector off, no inputs 8, 9
  EXPECT_EQ(Pass(), Buttons{});
}

TEST_F(PendantTest, RangeStartsBelowPin1UseTheBaseLed) {
  settings.QuilexStartULEDrangeInput = -7;
  settings.QuilexStartULEDrangeOutput = 0;
  host.leds[kBase + 1] = true;  // input 1: X selector
  host.leds[83] = true;
  // Both ranges now start at LED 1000, so the lamp lit by this pass is also the E-stop input. The
  // single button shows that input 0 was read before the lamp was written.
  EXPECT_EQ(Pass(), Buttons{259});
  EXPECT_TRUE(host.leds.at(kBase));
}

TEST_F(PendantTest, HugeBaseWrapsToHostNumbers) {
  settings.QuilexBaseLEDnum = INT32_MAX;
  settings.QuilexStartULEDrangeInput = INT32_MAX;
  settings.QuilexStartULEDrangeOutput = 2;
  // Input 1: INT32_MAX + (INT32_MAX - 1) + 1 = 2^32 - 2, which is -2 modulo 2^16.
  host.leds[-2] = true;
  host.leds[800] = true;
  host.leds[83] = true;
  // With input 0 off and LED 800 on, a fresh state would press 1021 as well; the preset latch
  // marks that release as done.
  state.EstopLatch = true;
  EXPECT_EQ(Pass(), Buttons{259});
  EXPECT_TRUE(host.leds.at(0));  // output 0: INT32_MAX + 1
}

TEST_F(PendantTest, OtherModesDoNothing) {
  for (int32_t mode : {3, 7, -1, INT32_MAX}) {
    Reset(mode);
    for (int j = 0; j < 30; ++j) Input(j, true);
    host.leds[83] = true;
    // Input writes the map directly and is not counted, so a change in this counter can come from
    // the update alone.
    const int ledWrites = host.ledWrites;
    EXPECT_EQ(Pass(), Buttons{}) << "mode " << mode;
    EXPECT_EQ(host.ledWrites, ledWrites);
    EXPECT_EQ(host.droWrites + host.labelWrites, 0);
  }
}

TEST_F(PendantTest, KnobsSnapAround100) {
  // The word is read as a signed 16-bit number, so 0xFFFB is -5. Values from 91 to 109 become 100,
  // while 90 and 110 pass unchanged.
  const std::pair<uint16_t, double> cases[] = {{95, 100},    {110, 110},      {90, 90},
                                               {91, 100},    {109, 100},      {0, 0},
                                               {0xFFFB, -5}, {0x8000, -32768}};
  Reset(kQuilex);
  for (const auto& [word, dro] : cases) {
    host.analog[1] = word;
    host.analog[2] = word;
    Pass();
    EXPECT_EQ(host.dros.at(74), dro) << "channel 1 = " << word;
    EXPECT_EQ(host.dros.at(821), dro) << "channel 2 = " << word;
  }
}

TEST_F(PendantTest, StatusLabels) {
  Reset(kQuilex);
  // Positions keep three decimals, while the other values lose their fraction toward zero: 60.7
  // shows as 60 and -99.9 as -99.
  host.dros = {{800, 12.5}, {818, 60.7},  {801, -3.25}, {821, -99.9},
               {802, 0.0},  {817, 24000}, {824, 7.9},   {74, 100}};
  host.leds[800] = true;
  // The knobs write DROs 74 and 821 after the labels are formatted.
  host.analog[1] = 50;
  host.analog[2] = 60;
  Pass();
  EXPECT_EQ(host.labels[101], "X12.500 FD 60");
  EXPECT_EQ(host.labels[102], "Y-3.250 FO -99");
  EXPECT_EQ(host.labels[103], "Z0.000 SS 24000");
  EXPECT_EQ(host.labels[104], "T7 SO 100");
  // The second pass shows the knob values 50 and 60 that the first pass stored.
  Pass();
  EXPECT_EQ(host.labels[102], "Y-3.250 FO 60");
  EXPECT_EQ(host.labels[104], "T7 SO 50");
}

TEST_F(PendantTest, StatusLabelIntegersAreClampedBeforeConversion) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Reset(kQuilex);
  host.leds[800] = true;
  host.analog[1] = 100;  // DRO 74 snaps to 100 after the labels
  // NaN must become 0, and values beyond the 32-bit range its nearest end, since converting them
  // directly to an integer is undefined in C++.
  host.dros = {{800, 1e300}, {818, kNaN},  {801, 0},   {821, kInf},
               {802, 0},     {817, -kInf}, {824, 3e9}, {74, -3e9}};
  Pass();
  // 1e300 prints as 301 digits that are not all zeros after the first, so the test checks both
  // ends and the length instead of the full text.
  const std::string& x = host.labels[101];
  EXPECT_EQ(x.substr(0, 4), "X100");
  EXPECT_EQ(x.substr(x.size() - 5), " FD 0");
  EXPECT_GT(x.size(), 300U) << "the position is not cut";
  EXPECT_EQ(host.labels[102], "Y0.000 FO 2147483647");
  EXPECT_EQ(host.labels[103], "Z0.000 SS -2147483648");
  EXPECT_EQ(host.labels[104], "T2147483647 SO -2147483648");
}

TEST_F(PendantTest, StatusLabelsPastTheHostTableAreSkipped) {
  LimitedHost small(103);
  settings.UseFOURaxes = kQuilex;
  small.dros[800] = 1.0;
  // Pass works on the fixture's own host, so the smaller host is passed in directly.
  UpdatePendant(settings, small, state);
  EXPECT_EQ(small.labels[101], "X1.000 FD 0");
  EXPECT_EQ(small.labels[102], "Y0.000 FO 0");
  // Labels 103 and 104 are left out, which makes two writes instead of four.
  EXPECT_EQ(small.labelWrites, 2);
}

}  // namespace
}  // namespace quilex::testing
