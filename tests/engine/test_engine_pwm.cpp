// SPDX-License-Identifier: GPL-2.0-or-later
// The PWM set-up report: spindle duty from DRO 99 and LEDs 164/165, text
// contrast and back-light from their percentages, period 40000.

#include <gtest/gtest.h>

#include <limits>

#include "engine/steps.h"
#include "settings/plugin_settings.h"
#include "tests/engine/fake_link.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

// Runs WritePwm once per case with an in-memory host and a recording link, then compares the one
// report sent with a report built from hex text. A case supplies the settings, the LED states, DRO
// 99 and the text for the mask and duties. Bytes that the text leaves out are expected to be zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct PwmCase {
  const char* name;
  int32_t spindle, contrast, backLight;
  double dro;
  bool led164, led165;
  int32_t contrastPercent, backLightPercent;
  // Report bytes 8..20: mask, then the three duties.
  const char* duties;
};

// The class adds nothing of its own; it ties the tests to their parameter type.
class PwmTest : public ::testing::TestWithParam<PwmCase> {};

TEST_P(PwmTest, Report) {
  const PwmCase& c = GetParam();
  PluginSettings settings;
  settings.QuilexUsePWMSpindle = c.spindle;
  settings.UseTextContrastControl = c.contrast;
  settings.UseLEDbackLight = c.backLight;
  settings.SliderTextPWMval = c.contrastPercent;
  settings.LCDledPWMval = c.backLightPercent;
  FakeHost host;
  host.dros[99] = c.dro;
  host.leds[164] = c.led164;
  host.leds[165] = c.led165;
  FakeLink link;
  WritePwm(settings, host, link);
  // This has to be an ASSERT, because the lines below index sent[0].
  ASSERT_EQ(link.sent.size(), 1U);
  EXPECT_TRUE(link.sent[0].longForm);
  EXPECT_EQ(link.sent[0].length, 37U);
  // The mask is byte 8 and the duties start at bytes 9, 13 and 17. The period fills bytes 33 to
  // 36, low byte first: 40 9c is 0x9c40, or 40000, and ends the 37 bytes sent.
  const std::string expected = std::string("bb cb 01 @8 ") + c.duties + " @33 40 9c 00 00";
  EXPECT_EQ(ReportHex(link.sent[0].report, 64), ReportHex(ReportFromHex(expected), 64));
}

// GoogleTest puts this into the test's name, so case names must be unique and free of blanks.
std::string CaseName(const ::testing::TestParamInfo<PwmCase>& param) { return param.param.name; }

// One percent is 400 counts, so 75 % is 30000, or 0x7530, sent as 30 75. INT32_MAX times 400 is
// 200 times 2^32 minus 400, so its low 32 bits equal those of -1 %.
INSTANTIATE_TEST_SUITE_P(
    Cases, PwmTest,
    ::testing::Values(
        PwmCase{"Quarter", 1, 0, 0, 0.25, true, false, 0, 0, "01 | 10 27 00 00"},
        PwmCase{"Led165Alone", 1, 0, 0, 0.25, false, true, 0, 0, "01 | 10 27 00 00"},
        PwmCase{"SpindleOffKeepsMask", 1, 0, 0, 0.25, false, false, 0, 0, "01 | 00 00 00 00"},
        PwmCase{"Contrast50", 0, 1, 0, 0.0, false, false, 50, 0, "02 | 00 00 00 00 | 20 4e 00 00"},
        PwmCase{"BackLight100", 0, 0, 1, 0.0, false, false, 0, 100,
                "04 | 00 00 00 00 | 00 00 00 00 | 40 9c 00 00"},
        PwmCase{"AllThree", 1, 1, 1, 1.0, true, true, 25, 75,
                "07 | 40 9c 00 00 | 10 27 00 00 | 30 75 00 00"},
        PwmCase{"AllDisabled", 0, 0, 0, 0.5, true, true, 50, 50, "00"},
        // DRO 99 outside 0..1 is held to 0..40000 before it becomes an integer.
        PwmCase{"DroTwo", 1, 0, 0, 2.0, true, true, 0, 0, "01 | 40 9c 00 00"},
        PwmCase{"DroNegative", 1, 0, 0, -1.0, true, true, 0, 0, "01 | 00 00 00 00"},
        PwmCase{"DroInfinite", 1, 0, 0, kInf, true, true, 0, 0, "01 | 40 9c 00 00"},
        PwmCase{"DroMinusInfinite", 1, 0, 0, -kInf, true, true, 0, 0, "01 | 00 00 00 00"},
        PwmCase{"DroNaN", 1, 0, 0, kNaN, true, true, 0, 0, "01 | 00 00 00 00"},
        // A percentage from the profile outside 0..100 is sent as the low 32
        // bits of its 64-bit product: -1 % is 0xfffffe70.
        PwmCase{"ContrastNegative", 0, 1, 0, 0.0, false, false, -1, 0,
                "02 | 00 00 00 00 | 70 fe ff ff"},
        PwmCase{"BackLightHuge", 0, 0, 1, 0.0, false, false, 0, INT32_MAX,
                "04 | 00 00 00 00 | 00 00 00 00 | 70 fe ff ff"}),
    CaseName);

}  // namespace
}  // namespace quilex::testing
