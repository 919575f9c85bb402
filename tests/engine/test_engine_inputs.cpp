// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding the input-poll reply: input words, matrix keyboard, input ranges,
// host input signals and analog inputs.

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "engine/engine.h"
#include "engine/steps.h"
#include "settings/plugin_settings.h"
#include "tests/engine/fake_link.h"
#include "tests/engine/limited_host.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

class InputsTest : public ::testing::Test {
 protected:
  // The reply goes through the parser, so the byte positions are tested too.
  void Decode(std::string_view hex) {
    ApplyInputReply(settings, host, ParseInputReply(ReportFromHex(hex)), words);
  }
  std::set<int> LedsOn() const {
    std::set<int> on;
    for (const auto& [n, state] : host.leds)
      if (state) on.insert(n);
    return on;
  }

  PluginSettings settings;
  FakeHost host;
  InputWords words;
};

TEST_F(InputsTest, InputWordsComeFromBytes8To15) {
  Decode("bb cc @8 01 00 00 80 | 02 00 40 00");
  EXPECT_EQ(words.InputBitsLow.load(), 0x80000001U);
  EXPECT_EQ(words.InputBitsHigh.load(), 0x00400002U);
  EXPECT_EQ(words.InputBits, 0x0040000280000001ULL);
}

TEST_F(InputsTest, EngineKeepsTheWordsOfTheLastReply) {
  FakeLink link;
  CycleCounters counters;
  Engine engine(settings, host, link, counters);
  InputReply reply;
  reply.inputBitsLow = 1;
  reply.inputBitsHigh = 4;
  engine.OnInputReply(reply);
  EXPECT_EQ(engine.Inputs().InputBitsLow.load(), 1U);
  EXPECT_EQ(engine.Inputs().InputBitsHigh.load(), 4U);
}

TEST_F(InputsTest, KeyInRow2Column3DrivesLed1111) {
  settings.UseMatrixKB = 1;
  settings.UseULEDs = 1;
  settings.UseUdros = 1;
  settings.NumOfRows = 3;
  settings.NumOfColumns = 4;
  settings.StartRangeUledsMatrixIN = 1100;
  settings.UdroStartRange = 500;
  Decode("bb cc @50 00 00 08");
  EXPECT_EQ(LedsOn(), (std::set<int>{1111}));
  EXPECT_EQ(host.ledWrites, 12);  // every key is written, pressed or not
  EXPECT_EQ(host.dros, (std::map<int, double>{{500, 0}, {501, 0}, {502, 8}}));
}

TEST_F(InputsTest, KeyboardFlagsChooseDrosAndLeds) {
  struct Case {
    int32_t useKb, useDros, useLeds;
    int droWrites, ledWrites;
  };
  const Case cases[] = {
      {1, 1, 1, 2, 6}, {1, 1, 0, 2, 0}, {1, 0, 1, 0, 6}, {1, 0, 0, 0, 0}, {0, 1, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.useKb << c.useDros << c.useLeds);
    host = FakeHost{};
    settings.UseMatrixKB = c.useKb;
    settings.UseUdros = c.useDros;
    settings.UseULEDs = c.useLeds;
    settings.NumOfRows = 2;
    settings.NumOfColumns = 3;
    Decode("bb cc @50 ff ff");
    EXPECT_EQ(host.droWrites, c.droWrites);
    EXPECT_EQ(host.ledWrites, c.ledWrites);
  }
}

TEST_F(InputsTest, KeyboardDecodesAtMostEightRowsOfEightKeys) {
  struct Case {
    int32_t rows, columns;
    int droWrites, ledWrites;
  };
  const Case cases[] = {
      {12, 12, 8, 64}, {8, 8, 8, 64}, {-1, 4, 0, 0}, {3, -7, 3, 0}, {12, 2, 8, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.columns);
    host = FakeHost{};
    settings.UseMatrixKB = settings.UseUdros = settings.UseULEDs = 1;
    settings.NumOfRows = c.rows;
    settings.NumOfColumns = c.columns;
    settings.StartRangeUledsMatrixIN = 2000;
    settings.UdroStartRange = 100;
    // Bytes 58 and on are not keyboard rows.
    Decode("bb cc @50 01 02 04 08 10 20 40 80 | ff ff ff ff");
    EXPECT_EQ(host.droWrites, c.droWrites);
    EXPECT_EQ(host.ledWrites, c.ledWrites);
    EXPECT_EQ(host.dros.count(108), 0U);
    if (c.rows == 12 && c.columns == 12) {
      // Rows are 12 LEDs apart, as configured; only the 8 bits of a row are read.
      std::set<int> diagonal;
      for (int r = 0; r < 8; ++r) diagonal.insert(2000 + r * 12 + r);
      EXPECT_EQ(LedsOn(), diagonal);
      EXPECT_EQ(host.dros[107], 128);
    }
  }
}

TEST_F(InputsTest, MoreThanEightColumnsKeepTheKeyNumbering) {
  settings.UseMatrixKB = settings.UseULEDs = 1;
  settings.NumOfRows = 2;
  settings.NumOfColumns = 10;
  settings.StartRangeUledsMatrixIN = 1100;
  Decode("bb cc @50 80 01");
  // Key (0, 7) is LED 1107 and key (1, 0) LED 1110; columns 8 and 9 have no
  // bit in the reply, so LEDs 1108, 1109, 1118 and 1119 are not written.
  EXPECT_EQ(LedsOn(), (std::set<int>{1107, 1110}));
  std::set<int> written;
  for (const auto& [n, state] : host.leds) written.insert(n);
  std::set<int> expected;
  for (int c = 0; c < 8; ++c) expected.insert({1100 + c, 1110 + c});
  EXPECT_EQ(written, expected);
}

TEST_F(InputsTest, KeyboardNumbersWrapAtTheHost16BitNumbers) {
  settings.UseMatrixKB = settings.UseUdros = settings.UseULEDs = 1;
  settings.NumOfRows = 2;
  settings.NumOfColumns = 1;
  settings.StartRangeUledsMatrixIN = INT16_MAX;
  settings.UdroStartRange = INT16_MAX;
  Decode("bb cc @50 01 01");
  EXPECT_EQ(LedsOn(), (std::set<int>{INT16_MAX, INT16_MIN}));
  EXPECT_EQ(host.dros.count(INT16_MIN), 1U);
}

struct RangeCase {
  const char* name;
  int32_t start, end;
  std::set<int> written;  // LED numbers, base 1000
  std::set<int> on;
};

TEST_F(InputsTest, InputRangesMirrorPinsOntoLeds) {
  // Pins 1, 3, 54 and 55 on; bit 55 (no pin) and the top byte's bit 63
  // (analog channel 0 high byte 0x80) on as well.
  const char* reply = "bb cc @8 05 00 00 00 | 00 00 e0 80";
  const RangeCase cases[] = {
      {"pins 1-3", 1, 3, {1000, 1001, 1002}, {1000, 1002}},
      {"0-0 is pin 1", 0, 0, {1000}, {1000}},
      {"negative ends raise to pin 1", -4, -9, {1000}, {1000}},
      {"start above end", 5, 3, {}, {}},
      {"above 55 mirrors bits without pins", 54, 57, {1053, 1054, 1055, 1056}, {1053, 1054, 1055}},
      {"top byte is analog 0 high byte", 63, 64, {1062, 1063}, {1063}},
      {"above 64 is off", 64, 70, {1063, 1064, 1065, 1066, 1067, 1068, 1069}, {1063}},
      {"INT_MIN start", INT_MIN, 1, {1000}, {1000}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int range = 1; range <= 2; ++range) {
      host = FakeHost{};
      settings = PluginSettings{};
      settings.QuilexBaseLEDnum = 1000;
      if (range == 1) {
        settings.QuilexUseLEDrangeInput = 1;
        settings.QuilexStartULEDrangeInput = c.start;
        settings.QuilexEndULEDrangeInput = c.end;
      } else {
        settings.QuilexUseLEDrangeInput2 = 1;
        settings.QuilexStartULEDrangeInput2 = c.start;
        settings.QuilexEndULEDrangeInput2 = c.end;
      }
      Decode(reply);
      std::set<int> written;
      for (const auto& [n, state] : host.leds) written.insert(n);
      EXPECT_EQ(written, c.written) << "range " << range;
      EXPECT_EQ(LedsOn(), c.on) << "range " << range;
    }
  }
}

TEST_F(InputsTest, DisabledRangeWritesNothing) {
  settings.QuilexStartULEDrangeInput = settings.QuilexStartULEDrangeInput2 = 1;
  settings.QuilexEndULEDrangeInput = settings.QuilexEndULEDrangeInput2 = 55;
  Decode("bb cc @8 ff ff ff ff ff ff ff ff");
  EXPECT_EQ(host.ledWrites, 0);
}

TEST_F(InputsTest, RangeLongerThanTheLedNumbersEndsAsTheWholeLoopWould) {
  // Pins 1 and 5 on. Offsets k and k + 65536 share a 16-bit LED number, and
  // the later offset's write is the one that stays.
  struct Case {
    const char* name;
    int32_t end;
    std::set<int> on;
  };
  const Case cases[] = {
      // Offsets 0..65538: 65536..65538 (no pin, off) come after pins 1..3.
      {"just past the number space", 65536 + 3, {1004}},
      // Every LED number is last written by an offset far past the pins.
      {"INT_MAX end", INT_MAX, {}},
      {"exactly the number space", 65536, {1000, 1004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = FakeHost{};
    settings.QuilexBaseLEDnum = 1000;
    settings.QuilexUseLEDrangeInput = 1;
    settings.QuilexStartULEDrangeInput = 1;
    settings.QuilexEndULEDrangeInput = c.end;
    Decode("bb cc @8 11");
    // One write per LED number, never more.
    EXPECT_EQ(host.ledWrites, 65536);
    EXPECT_EQ(host.leds.size(), 65536U);
    EXPECT_EQ(LedsOn(), c.on);
  }
}

TEST_F(InputsTest, RangeLedNumbersWrapAtTheHost16BitNumbers) {
  settings.QuilexBaseLEDnum = INT32_MAX;
  settings.QuilexUseLEDrangeInput = 1;
  settings.QuilexStartULEDrangeInput = 1;
  settings.QuilexEndULEDrangeInput = 3;
  Decode("bb cc @8 05");
  // INT32_MAX + k taken modulo 2^16: -1, 0, 1.
  EXPECT_EQ(host.leds, (std::map<int, bool>{{-1, true}, {0, false}, {1, true}}));
}

TEST_F(InputsTest, HostInputSignalsFollowTheirPins) {
  constexpr uint8_t kUntouched = 7;
  host.inputActivated.fill(kUntouched);
  struct Entry {
    InputSignal signal;
    uint8_t activated;
  };
  const Entry entries[] = {
      {{1, 40, kPluginPort, 1}, 1},           // active-low pin 40 reads 0
      {{1, 1, kPluginPort, 0}, 1},            // pin 1 on
      {{1, 1, kPluginPort, 0}, 1},            // same pin twice
      {{1, 2, kPluginPort, 0}, 0},            // pin 2 off
      {{1, 32, kPluginPort, 0}, 1},           // last pin of the low word
      {{1, 33, kPluginPort, 0}, 1},           // first pin of the high word
      {{1, 55, kPluginPort, 1}, 0},           // active-low pin 55 reads 1
      {{0, 1, kPluginPort, 0}, kUntouched},   // inactive
      {{1, 1, 3, 0}, kUntouched},             // another port
      {{1, 0, kPluginPort, 0}, kUntouched},   // no pin 0
      {{1, 56, kPluginPort, 0}, kUntouched},  // no pin 56
      {{1, -3, kPluginPort, 0}, kUntouched},
  };
  for (std::size_t i = 0; i < std::size(entries); ++i) host.inputs[i] = entries[i].signal;
  // Pins 1, 32, 33, 55 on; 40 off.
  Decode("bb cc @8 01 00 00 80 | 01 00 40 00");
  for (std::size_t i = 0; i < std::size(entries); ++i)
    EXPECT_EQ(host.inputActivated[i], entries[i].activated) << "entry " << i;
}

TEST_F(InputsTest, AnalogWordsAndLabels) {
  struct Case {
    int32_t spinOutput;
    const char* labels[4];
  };
  const Case cases[] = {{0, {"4660", "-32768", "-1", "7"}}, {1, {"0", "-32768", "-1", "7"}}};
  for (const Case& c : cases) {
    host = FakeHost{};
    settings.Quilexspinoutput = c.spinOutput;
    Decode("bb cc @15 12 34 | 80 00 | ff ff | 00 07");
    EXPECT_EQ(host.analog, (std::array<uint16_t, 4>{0x1234, 0x8000, 0xFFFF, 0x0007}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.labels[56 + i], c.labels[i]) << "label " << 56 + i;
  }
}

TEST_F(InputsTest, AnalogLabelsPastTheHostTableAreSkipped) {
  LimitedHost small(58);
  ApplyInputReply(settings, small,
                  ParseInputReply(ReportFromHex("bb cc @15 00 01 00 02 00 03 00 04")), words);
  EXPECT_EQ(small.labels[56], "1");
  EXPECT_EQ(small.labels[57], "2");
  EXPECT_EQ(small.labelWrites, 2);
  EXPECT_EQ(small.analog[3], 4);
}

}  // namespace
}  // namespace quilex::testing
