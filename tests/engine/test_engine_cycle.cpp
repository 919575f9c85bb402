// SPDX-License-Identifier: GPL-2.0-or-later
// The update pass: poll alternation, the order and cadence of the steps, and
// a pass that does nothing at all while the link is not active.

#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "settings/plugin_settings.h"
#include "tests/engine/fake_link.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

constexpr uint8_t kInputPoll = 0xCC;
constexpr uint8_t kEncoderPoll = 0xCD;
constexpr uint8_t kLcd = 0xD1;

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override { link.handler = &engine; }

  // Runs one pass and returns the codes of the reports it sent.
  std::vector<uint8_t> Pass() {
    link.sent.clear();
    engine.UpdateCycle();
    return link.Codes();
  }

  PluginSettings settings;
  FakeHost host;
  FakeLink link;
  CycleCounters counters;
  Engine engine{settings, host, link, counters};
};

TEST_F(CycleTest, PollsAlternateStartingWithTheInputPoll) {
  const char* expected[] = {"bb cc 00 00 00 00 01 88", "bb cd 00 00 00 00 02 8a",
                            "bb cc 00 00 00 00 01 88", "bb cd 00 00 00 00 02 8a",
                            "bb cc 00 00 00 00 01 88"};
  for (const char* poll : expected) {
    Pass();
    ASSERT_FALSE(link.sent.empty());
    EXPECT_EQ(ReportHex(link.sent[0].report, 8), poll);
    EXPECT_FALSE(link.sent[0].longForm);
  }
  EXPECT_EQ(link.receiveCalls, 5);
  EXPECT_EQ(link.passesBegun, 5) << "each pass tells the link it begins";
}

TEST_F(CycleTest, StepsRunInPassOrder) {
  settings.Quilexspinoutput = 1;
  settings.QuilexUSELCD = 1;
  settings.QuilexNumRows = 4;
  // The heaviest pass: poll, three output reports, PWM, clear and 4 x 2 lines.
  EXPECT_EQ(Pass(), (std::vector<uint8_t>{kInputPoll, 0x42, 0x43, 0x41, 0xCB, kLcd, kLcd, kLcd,
                                          kLcd, kLcd, kLcd, kLcd, kLcd, kLcd}));
  EXPECT_EQ(Pass(), (std::vector<uint8_t>{kEncoderPoll, 0x42, 0x43, 0x41, 0xCB}));
}

TEST_F(CycleTest, InactiveLinkSendsNothingChangesNothingAndFreezesTheCounters) {
  settings.QuilexUSELCD = 1;
  settings.QuilexNumRows = 1;
  settings.Quilexspinoutput = 1;
  settings.UsingAQuilexPendant = 1;
  settings.UseFOURaxes = 2;
  host.leds[800] = false;
  Pass();  // pass 1: input poll, LCD refresh
  const auto before = host.labelWrites + host.ledWrites + host.droWrites;
  const auto buttonsBefore = host.buttons.size();
  const CycleCounters frozen = counters;

  link.active = false;
  link.replies.push_back(HidFromHex("bb cc @8 ff ff ff ff"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(link.receiveCalls, 1);
  EXPECT_EQ(link.passesBegun, 1);
  EXPECT_EQ(counters.PollPhase, frozen.PollPhase);
  EXPECT_EQ(counters.LcdPhase, frozen.LcdPhase);
  EXPECT_EQ(host.labelWrites + host.ledWrites + host.droWrites, before);
  EXPECT_EQ(host.buttons.size(), buttonsBefore);
  EXPECT_EQ(host.inputActivated, (std::array<uint8_t, kInputSignalCount>{}));

  // Back again: the cadence continues where it stopped.
  link.active = true;
  link.replies.clear();
  const auto codes = Pass();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], kEncoderPoll);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kLcd), 0);
}

TEST_F(CycleTest, LcdRefreshesOnActivePasses1_5_9) {
  settings.QuilexUSELCD = 1;
  settings.QuilexNumRows = 1;
  std::vector<int> refreshed;
  for (int active = 1; active <= 12; ++active) {
    // Inactive passes in between do not count.
    if (active % 3 == 0) {
      link.active = false;
      Pass();
      link.active = true;
    }
    const auto codes = Pass();
    if (std::count(codes.begin(), codes.end(), kLcd) != 0) refreshed.push_back(active);
  }
  EXPECT_EQ(refreshed, (std::vector<int>{1, 5, 9}));
}

TEST_F(CycleTest, SwitchedOffStepsNeverRun) {
  settings.QuilexUSELCD = 0;
  settings.QuilexNumRows = 4;
  settings.UsingAQuilexPendant = 0;
  settings.UseFOURaxes = 0;
  settings.QuilexBaseLEDnum = 1000;
  settings.QuilexStartULEDrangeInput = 3;
  for (int j = 0; j < 8; ++j) host.leds[1002 + j] = true;  // every pendant input on
  for (int i = 0; i < 8; ++i) {
    const auto codes = Pass();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kLcd), 0);
    // PWM goes out on every pass, even with every channel off.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xCB), 1);
  }
  EXPECT_TRUE(host.buttons.empty());

  settings.UsingAQuilexPendant = 1;
  Pass();
  EXPECT_FALSE(host.buttons.empty());
}

TEST_F(CycleTest, RepliesReachTheDecodersThroughTheLink) {
  settings.QuilexEnc[0] = 1;
  host.encoders[0].port = kPluginPort;
  host.inputs[0] = {1, 1, kPluginPort, 0};
  // A late reply to an output command comes first and is dropped.
  link.replies.push_back(HidFromHex("bb 42"));
  link.replies.push_back(HidFromHex("bb cc @8 01"));
  Pass();
  EXPECT_EQ(host.inputActivated[0], 1);
  EXPECT_EQ(engine.Inputs().InputBitsLow.load(), 1U);

  link.replies.push_back(HidFromHex("bb cd @8 2a 00 00 00"));
  Pass();
  EXPECT_EQ(host.encoders[0].count, 42);
}

TEST_F(CycleTest, CountersOutliveTheEngine) {
  settings.QuilexUSELCD = 1;
  settings.QuilexNumRows = 1;
  Pass();
  // The device object (and its engine) is rebuilt; the module's counters stay.
  auto second = std::make_unique<Engine>(settings, host, link, counters);
  link.sent.clear();
  second->UpdateCycle();
  ASSERT_FALSE(link.sent.empty());
  EXPECT_EQ(link.sent[0].code(), kEncoderPoll);
  EXPECT_EQ(counters.LcdPhase, 2);
}

}  // namespace
}  // namespace quilex::testing
