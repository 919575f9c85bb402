// SPDX-License-Identifier: GPL-2.0-or-later
// The LCD refresh: which lines are written, label and quick-pick texts, and
// the "Error" replacement of over-long texts.

#include <gtest/gtest.h>

#include "engine/steps.h"
#include "settings/plugin_settings.h"
#include "tests/engine/fake_link.h"
#include "tests/engine/limited_host.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

// What the LCD was told, decoded from the sent reports: "clear", "goto L,C"
// and "text '...'" (the text up to its first zero byte).
std::vector<std::string> Operations(const FakeLink& link) {
  // One string per sent report, in sending order, so comparing with a list checks the number and
  // order of the reports as well as their content.
  std::vector<std::string> out;
  for (const SentReport& s : link.sent) {
    // Another command code or a short-form report becomes "other", which fails the comparison
    // instead of being dropped.
    if (s.code() != 0xD1 || !s.longForm) {
      out.push_back("other");
      continue;
    }
    const Report& r = s.report;
    // The length is part of the match: 8 for clear and goto, 29 for text. A known operation byte
    // with the wrong length falls through to "bad".
    if (r[2] == 0x10 && s.length == 8) {
      out.push_back("clear");
    } else if (r[2] == 0x20 && s.length == 8) {
      // The report holds the column in byte 3 and the line in byte 4, so they are swapped here to
      // print the line first.
      out.push_back("goto " + std::to_string(r[4]) + "," + std::to_string(r[3]));
    } else if (r[2] == 0x30 && s.length == 29) {
      std::string text;
      // The text field is bytes 8..28, 21 characters. A full field has no terminating zero, so the
      // index limit has to end the loop.
      for (std::size_t i = 8; i <= 28 && r[i] != 0; ++i) text += static_cast<char>(r[i]);
      out.push_back("text '" + text + "'");
    } else {
      out.push_back("bad " + ReportHex(r, 8));
    }
  }
  return out;
}

using Ops = std::vector<std::string>;

class LcdTest : public ::testing::Test {
 protected:
  // Dropping the earlier reports makes the result cover this refresh alone. Settings and host keep
  // their state between calls, and several tests below build on that.
  Ops Refresh() {
    link.sent.clear();
    RefreshLcd(settings, host, link);
    return Operations(link);
  }

  PluginSettings settings;
  FakeHost host;
  FakeLink link;
};

TEST_F(LcdTest, LabelLineAndQuickPickLineWithItsLedOff) {
  settings.QuilexNumRows = 2;
  settings.QuilexNumCols = 8;
  settings.QuilexUserLabel = {10, 20, 0, 0};
  settings.QuilexUseQuickPick = {0, 1, 0, 0};
  settings.QuilexLEDtrig[1] = 2256;
  settings.QuilexMessage[1] = "MSG";
  host.labels[10] = "SPINDLE";
  host.labels[20] = "stale";
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'SPINDLE'", "goto 2,1", "text ''"}));
  EXPECT_EQ(host.labels[20], "");
  EXPECT_EQ(host.labels[10], "SPINDLE");
  EXPECT_EQ(host.status, "");
}

// Row counts 1, 2 and 4 write that many lines. The other counts tested, 3 among them, send the
// clear and nothing more.
TEST_F(LcdTest, LinesChosenByRowCount) {
  const std::pair<int16_t, Ops> cases[] = {
      {1, {"clear", "goto 1,1", "text 'L1'"}},
      {2, {"clear", "goto 1,1", "text 'L1'", "goto 2,1", "text 'L2'"}},
      {3, {"clear"}},
      {4,
       {"clear", "goto 1,1", "text 'L1'", "goto 2,1", "text 'L2'", "goto 3,1", "text 'L3'",
        "goto 4,1", "text 'L4'"}},
      {0, {"clear"}},
      {5, {"clear"}},
      {-1, {"clear"}},
  };
  settings.QuilexNumCols = 20;
  settings.QuilexUserLabel = {1, 2, 3, 4};
  for (int i = 1; i <= 4; ++i) host.labels[i] = "L" + std::to_string(i);
  for (const auto& [rows, ops] : cases) {
    settings.QuilexNumRows = rows;
    EXPECT_EQ(Refresh(), ops) << rows << " rows";
  }
}

TEST_F(LcdTest, LabelWiderThanTheDisplayBecomesError) {
  settings.QuilexNumRows = 1;
  settings.QuilexNumCols = 8;
  settings.QuilexUserLabel[0] = 30;
  // Eight characters on eight columns is the longest text that fits; the nine set below are the
  // first length that does not.
  host.labels[30] = "12345678";
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text '12345678'"}));
  EXPECT_EQ(host.status, "");

  host.labels[30] = "123456789";
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'Error'"}));
  // The replacement is written back to the host label, so the nine characters are gone from there
  // as well as from the display.
  EXPECT_EQ(host.labels[30], "Error");
  EXPECT_EQ(host.status, "Error");

  // Until the host writes the label again.
  host.labels[30] = "OK";
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'OK'"}));
}

// The message the user typed stays in the settings (and so in the profile);
// only what is shown becomes "Error", on every refresh while it does not fit.
TEST_F(LcdTest, OverLongQuickPickMessageShowsErrorAndStaysInTheSettings) {
  settings.QuilexNumRows = 1;
  settings.QuilexNumCols = 8;
  settings.QuilexUseQuickPick[0] = 1;
  settings.QuilexLEDtrig[0] = 700;
  settings.QuilexUserLabel[0] = 40;
  settings.QuilexMessage[0] = "TWELVE CHARS";
  host.leds[700] = true;
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'Error'"}));
  EXPECT_EQ(host.status, "Error");
  EXPECT_EQ(host.labels[40], "Error");
  EXPECT_EQ(settings.QuilexMessage[0], "TWELVE CHARS");

  // With its LED off the quick pick blanks the line and the label, so the "Error" from the refresh
  // above does not linger.
  host.leds[700] = false;
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text ''"}));
  EXPECT_EQ(host.labels[40], "");
  host.leds[700] = true;
  // Emptied by hand so that the next check proves the status is set again, not left over from the
  // first refresh.
  host.status.clear();
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'Error'"}));
  EXPECT_EQ(host.status, "Error");
  EXPECT_EQ(settings.QuilexMessage[0], "TWELVE CHARS");

  // On a display wide enough the same message is shown as typed.
  settings.QuilexNumCols = 12;
  // The message has exactly 12 characters, so the width limit is inclusive. The label held "Error"
  // until now, which shows that the text is taken from the settings each time the LED is on.
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'TWELVE CHARS'"}));
  EXPECT_EQ(host.labels[40], "TWELVE CHARS");
}

// Label 40 starts without the message, so the shown text can only come from the settings; the
// label receives a copy.
TEST_F(LcdTest, QuickPickMessageThatFitsIsShownAndCopiedToTheLabel) {
  settings.QuilexNumRows = 1;
  settings.QuilexNumCols = 8;
  settings.QuilexUseQuickPick[0] = 1;
  settings.QuilexLEDtrig[0] = 700;
  settings.QuilexUserLabel[0] = 40;
  settings.QuilexMessage[0] = "HOMING";
  host.leds[700] = true;
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'HOMING'"}));
  EXPECT_EQ(host.labels[40], "HOMING");
  EXPECT_EQ(settings.QuilexMessage[0], "HOMING");
}

TEST_F(LcdTest, TextIsCutTo21Characters) {
  settings.QuilexNumRows = 1;
  // Forty columns let the 25 characters pass the width check, so the 21-character text field is
  // what cuts them, after the U.
  settings.QuilexNumCols = 40;
  settings.QuilexUserLabel[0] = 5;
  host.labels[5] = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  EXPECT_EQ(Refresh(), (Ops{"clear", "goto 1,1", "text 'ABCDEFGHIJKLMNOPQRSTU'"}));
  // Byte 29 is the first one behind the text field. A zero there shows that the 22nd character did
  // not spill over.
  EXPECT_EQ(link.sent.back().report[29], 0);
}

TEST_F(LcdTest, LabelNumbersOutsideTheHostTableShowEmptyLines) {
  LimitedHost small(257);
  small.labels[256] = "LAST";
  settings.QuilexNumRows = 4;
  settings.QuilexNumCols = 8;
  settings.QuilexUserLabel = {300, -1, 256, 300};
  settings.QuilexUseQuickPick = {0, 0, 0, 1};
  settings.QuilexLEDtrig[3] = 1;
  settings.QuilexMessage[3] = "QUICK";
  small.leds[1] = true;
  RefreshLcd(settings, small, link);
  EXPECT_EQ(Operations(link), (Ops{"clear", "goto 1,1", "text ''", "goto 2,1", "text ''",
                                   "goto 3,1", "text 'LAST'", "goto 4,1", "text 'QUICK'"}));
  // Counts the writes themselves, so an attempt to store QUICK under another label number would
  // also be noticed.
  EXPECT_EQ(small.labelWrites, 0);
}

TEST(LcdOperations, ReportBytes) {
  FakeLink link;
  LcdClear(link);
  LcdGoto(link, 3, 1);
  LcdWriteLine(link, "abc");
  ASSERT_EQ(link.sent.size(), 3U);
  EXPECT_EQ(ReportHex(link.sent[0].report, 8), "bb d1 10 00 00 00 00 00");
  EXPECT_EQ(ReportHex(link.sent[1].report, 8), "bb d1 20 01 03 00 00 00");
  // All 29 bytes are compared, so the gap before byte 8 and the padding after the text are checked
  // too.
  EXPECT_EQ(ReportHex(link.sent[2].report, 29),
            ReportHex(ReportFromHex("bb d1 30 @8 61 62 63"), 29));
  EXPECT_EQ(
      (std::vector<std::size_t>{link.sent[0].length, link.sent[1].length, link.sent[2].length}),
      (std::vector<std::size_t>{8, 8, 29}));
}

}  // namespace
}  // namespace quilex::testing
