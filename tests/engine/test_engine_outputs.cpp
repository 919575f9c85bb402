// SPDX-License-Identifier: GPL-2.0-or-later
// Digital outputs from signals and LED ranges, and the spindle analog output.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/steps.h"
#include "settings/plugin_settings.h"
#include "tests/engine/fake_link.h"
#include "tests/engine/limited_host.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

class OutputsTest : public ::testing::Test {
 protected:
  // Earlier reports are dropped so that the checks see one pass only. Settings and host carry over
  // from pass to pass.
  void Write() {
    link.sent.clear();
    WriteOutputs(settings, host, link);
  }
  // The two digital reports as hex of their 8 bytes.
  std::pair<std::string, std::string> Digital() const {
    // The reports are looked up by command code, so this helper does not check their order; the
    // tests that compare Codes() do.
    const auto low = link.SentWithCode(Command::DigitalOutputsLow);
    const auto high = link.SentWithCode(Command::DigitalOutputsHigh);
    // A report sent twice counts as a failure just like one not sent, since "missing" matches no
    // expected hex string.
    if (low.size() != 1 || high.size() != 1) return {"missing", "missing"};
    return {ReportHex(low[0].report, 8), ReportHex(high[0].report, 8)};
  }

  PluginSettings settings;
  FakeHost host;
  FakeLink link;
};

TEST_F(OutputsTest, SpindleValueBytesAndLabel) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double dro;
    bool led11;
    const char* report;
    const char* label;
  };
  // The DRO is scaled by 1023, cut to a whole number and sent as ten bits at the top of two bytes.
  // For 0.5 that is 511.5, cut to 511 = 0x1ff, and shifted left by 6 it gives 7f c0. The last byte
  // is the sum of the first seven modulo 256: bb + 41 + 2a + 7f + c0 = 0x265, so 65. With LED 11
  // off the value is 0 whatever the DRO holds.
  const Case cases[] = {
      {1.0, true, "bb 41 2a ff c0 00 00 e5", "1023"},
      {0.5, true, "bb 41 2a 7f c0 00 00 65", "511"},
      {0.25, true, "bb 41 2a 3f c0 00 00 25", "255"},
      {1.0, false, "bb 41 2a 00 00 00 00 26", "0"},
      // Outside 0..1 the value is held to 0..1023.
      {2.0, true, "bb 41 2a ff c0 00 00 e5", "1023"},
      {-1.0, true, "bb 41 2a 00 00 00 00 26", "0"},
      {kInf, true, "bb 41 2a ff c0 00 00 e5", "1023"},
      {-kInf, true, "bb 41 2a 00 00 00 00 26", "0"},
      {kNaN, true, "bb 41 2a 00 00 00 00 26", "0"},
      {1e300, true, "bb 41 2a ff c0 00 00 e5", "1023"},
  };
  settings.Quilexspinoutput = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DRO 99 = " << c.dro << ", LED 11 " << c.led11);
    host.dros[99] = c.dro;
    host.leds[11] = c.led11;
    Write();
    const auto analog = link.SentWithCode(Command::AnalogOutput);
    // An ASSERT, because the next line indexes the first element and must not run on an empty
    // list.
    ASSERT_EQ(analog.size(), 1U);
    EXPECT_EQ(ReportHex(analog[0].report, 8), c.report);
    EXPECT_EQ(host.labels[55], c.label);
  }
  // Sent in order: low, high, analog.
  EXPECT_EQ(link.Codes(), (std::vector<uint8_t>{0x42, 0x43, 0x41}));
}

TEST_F(OutputsTest, WithoutSpindleOutputNoAnalogCommandAndNoLabel) {
  host.dros[99] = 1.0;
  host.leds[11] = true;
  host.labels[55] = "keep";
  // Repeated passes show that the analog command stays away on later refreshes too, not only on
  // the first.
  for (int pass = 0; pass < 3; ++pass) {
    Write();
    EXPECT_EQ(link.Codes(), (std::vector<uint8_t>{0x42, 0x43}));
  }
  EXPECT_EQ(host.labels[55], "keep");
}

TEST_F(OutputsTest, SpindleLabelPastTheHostTableIsSkipped) {
  // With 55 labels the last one is 54, so spindle label 55 is the first number past the table. The
  // analog command must go out all the same.
  LimitedHost small(55);
  small.dros[99] = 0.5;
  small.leds[11] = true;
  settings.Quilexspinoutput = 1;
  WriteOutputs(settings, small, link);
  EXPECT_EQ(small.labelWrites, 0);
  EXPECT_EQ(link.SentWithCode(Command::AnalogOutput).size(), 1U);
}

// With empty masks the last byte is just the sum of the first two: bb + 42 = fd and bb + 43 = fe.
// The digital reports are sent even when nothing is on.
TEST_F(OutputsTest, NoSourceSendsAllZeroMasks) {
  Write();
  EXPECT_EQ(Digital(), std::make_pair(std::string("bb 42 00 00 00 00 00 fd"),
                                      std::string("bb 43 00 00 00 00 00 fe")));
}

TEST_F(OutputsTest, OutputSignalsOnThePluginPort) {
  // The fields are active, pin, port, active-low and activated. An output is on when activated
  // differs from active-low. The entries for pins 56, 0 and -1 are all in the on state, so only
  // the pin check keeps them out of the masks. Mask bytes go out lowest first: 0x80000011 is sent
  // as 11 00 00 80.
  const OutputSignal signals[] = {
      {1, 5, kPluginPort, 1, 0},   // active-low, not activated: on
      {1, 6, kPluginPort, 1, 1},   // active-low, activated: off
      {1, 1, kPluginPort, 0, 1},   // pin 1
      {1, 32, kPluginPort, 0, 1},  // last pin of the low mask
      {1, 33, kPluginPort, 0, 1},  // first pin of the high mask
      {1, 55, kPluginPort, 0, 1},  // last pin
      {0, 2, kPluginPort, 0, 1},   // inactive
      {1, 3, 4, 0, 1},             // another port
      {1, 56, kPluginPort, 0, 1},  // no pin 56
      {1, 0, kPluginPort, 0, 1},   // no pin 0
      {1, -1, kPluginPort, 1, 0},
  };
  for (std::size_t i = 0; i < std::size(signals); ++i) host.outputs[i] = signals[i];
  Write();
  // Low: pins 1, 5, 32 = 0x80000011; high: pins 33, 55 = 0x400001.
  EXPECT_EQ(Digital(), std::make_pair(std::string("bb 42 11 00 00 80 00 8e"),
                                      std::string("bb 43 01 00 40 00 00 3f")));
}

TEST_F(OutputsTest, RangePins30To35ReadLeds1029To1034) {
  settings.QuilexBaseLEDnum = 1000;
  // Pin p reads LED base + p - 1. More LEDs are lit than the first case covers, on both sides of
  // 1029..1034, so a range that starts too early or ends too late would set extra bits.
  for (int led = 1025; led <= 1040; ++led) host.leds[led] = true;
  struct Case {
    int32_t start, end;
    const char* low;
    const char* high;
  };
  // For pins 30..35, pins 30, 31 and 32 are bits 29..31 of the low mask (e0 in its top byte), and
  // pins 33..35 are bits 0..2 of the high mask (07). A start above the end selects no pin.
  const Case cases[] = {
      {30, 35, "bb 42 00 00 00 e0 00 dd", "bb 43 07 00 00 00 00 05"},
      {35, 30, "bb 42 00 00 00 00 00 fd", "bb 43 00 00 00 00 00 fe"},
      // LEDs 1025..1040 are on: pins 26..41. Ends past pin 55 stop there, at once.
      {1, INT_MAX, "bb 42 00 00 00 fe 00 fb", "bb 43 ff 01 00 00 00 fe"},
      {INT_MIN, 0, "bb 42 00 00 00 00 00 fd", "bb 43 00 00 00 00 00 fe"},
      {60, 70, "bb 42 00 00 00 00 00 fd", "bb 43 00 00 00 00 00 fe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
    // Both ranges get the same ends but only one is enabled, so each must produce the masks
    // without help from the other.
    for (int range = 1; range <= 2; ++range) {
      settings.QuilexUseLEDrangeOutput = range == 1;
      settings.QuilexStartULEDrangeOutput = c.start;
      settings.QuilexEndULEDrangeOutput = c.end;
      settings.QuilexUseLEDrangeOutput2 = range == 2;
      settings.QuilexStartULEDrangeOutput2 = c.start;
      settings.QuilexEndULEDrangeOutput2 = c.end;
      Write();
      EXPECT_EQ(Digital(), std::make_pair(std::string(c.low), std::string(c.high)))
          << "range " << range;
    }
  }
}

TEST_F(OutputsTest, RangeLedNumbersWrapAtTheHost16BitNumbers) {
  // The low 16 bits of INT32_MAX are ffff, which is -1 as a signed number, so pins 1, 2 and 3 read
  // LEDs -1, 0 and 1. LED 0 stays off, which leaves bits 0 and 2, mask 05.
  settings.QuilexBaseLEDnum = INT32_MAX;
  settings.QuilexUseLEDrangeOutput = 1;
  settings.QuilexStartULEDrangeOutput = 1;
  settings.QuilexEndULEDrangeOutput = 3;
  host.leds[-1] = true;  // pin 1: INT32_MAX + 0 modulo 2^16
  host.leds[1] = true;   // pin 3
  Write();
  EXPECT_EQ(Digital().first, "bb 42 05 00 00 00 00 02");
}

// Pin 2 comes from the first range (02) and pin 8 from a signal (80), which makes 82 in the low
// mask. Pin 40 comes from the second range and is bit 7 of the high mask.
TEST_F(OutputsTest, SourcesAreOredTogether) {
  settings.QuilexBaseLEDnum = 1000;
  settings.QuilexUseLEDrangeOutput = 1;
  settings.QuilexStartULEDrangeOutput = 1;
  settings.QuilexEndULEDrangeOutput = 4;
  settings.QuilexUseLEDrangeOutput2 = 1;
  settings.QuilexStartULEDrangeOutput2 = 40;
  settings.QuilexEndULEDrangeOutput2 = 40;
  // Being inactive, this signal must neither set pin 2 nor clear the bit that the first range sets
  // for the same pin.
  host.outputs[0] = {0, 2, kPluginPort, 0, 1};  // inactive, names pin 2
  host.outputs[1] = {1, 8, kPluginPort, 0, 1};
  host.leds[1001] = true;  // pin 2
  host.leds[1039] = true;  // pin 40
  Write();
  EXPECT_EQ(Digital(), std::make_pair(std::string("bb 42 82 00 00 00 00 7f"),
                                      std::string("bb 43 80 00 00 00 00 7e")));
}

}  // namespace
}  // namespace quilex::testing
