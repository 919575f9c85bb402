// SPDX-License-Identifier: GPL-2.0-or-later
// The live board page in quilex-config's window, as a user meets it: edits
// typed into the dialog and not saved reach the board through the set-up at
// connect, and turning to another page puts the board back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "config/config_app.h"
#include "config/config_window.h"
#include "config/live_board_page.h"
#include "platform/vhid/bus_dir.h"
#include "sim/device/emulated_board.h"
#include "tests/config/modal_script.h"
#include "tests/config/profile_files.h"
#include "tests/sim/bus_test_support.h"

namespace quilex::config {
namespace {

using quilex::testing::Click;
using quilex::testing::ModalScript;
using quilex::testing::TypeInto;
using quilex::testing::WriteBytes;
using Clock = std::chrono::steady_clock;

// Waits while keeping the window alive: the script's steps run on the GUI thread, so a plain sleep
// there would stop the very events being waited for. The condition is tried before the clock, so
// one that already holds returns true at once; false means that the time ran out.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The script's step does all the work while RunConfig is running, and leaves what it saw in the
// locals declared before it. They are compared after RunConfig returns, since a failed ASSERT
// inside the lambda leaves only the lambda.
TEST(ConfigWindowLiveBoard, TestsTheSettingsBeingEditedAndPutsTheBoardBackOnAnotherPage) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  quilexsim::testing::TempBusDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before setenv, which may invalidate the pointer that getenv gave. Afterwards the
  // pointer only tells whether the variable was set at all.
  const std::string previous = saved ? saved : "";
  // Must come before the first DefaultBusDir() call and stay until the last one, so that the
  // board, the window and the clean-up all work under the same runtime folder.
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  {
    quilexsim::BoardOptions o;
    o.deviceId = 1;
    o.busDir = DefaultBusDir();
    quilexsim::EmulatedBoard board(o);
    ASSERT_TRUE(board.Start());
    const QString profile = dir.filePath(QStringLiteral("mill.xml"));
    WriteBytes(profile, "<profile/>");

    std::map<int, uint8_t> functions;
    bool tested = false, putBack = false;
    int lcdRows = 0;
    std::string lcdLine;
    ModalScript script;
    script.On("CQuilexCfg_dlg", [&](QWidget* d) {
      // Output range 1 on, pins 3 to 5; not saved.
      Click(d, 4177);
      TypeInto(d, 4174, QStringLiteral("3"));
      TypeInto(d, 4175, QStringLiteral("5"));
      // A 2 x 16 LCD and encoder 1.
      Click(d, 1057);
      TypeInto(d, 4181, QStringLiteral("2"));
      TypeInto(d, 4182, QStringLiteral("16"));
      Click(d, 4163);
      auto* window = qobject_cast<ConfigWindow*>(d->window());
      ASSERT_NE(window, nullptr);
      // The page has no meta-object of its own: found by its name.
      auto* page =
          static_cast<LiveBoardPage*>(window->findChild<QWidget*>(QStringLiteral("liveBoardPage")));
      ASSERT_NE(page, nullptr);
      QTabWidget& tabs = window->Pages();
      const int settingsTab = tabs.currentIndex();
      for (int i = 0; i < tabs.count(); ++i) {
        if (tabs.tabText(i) == QStringLiteral("Board, live")) tabs.setCurrentIndex(i);
      }
      ASSERT_TRUE(page->isVisible()) << "no tab \"Board, live\" shows the page";
      // The test is started only once the page has finished probing.
      ASSERT_TRUE(ProcessUntil([&] { return !page->Probing(); }));
      page->TestBoard(0);
      tested = ProcessUntil([&] { return page->Testing(); });
      // Pins 3 to 5 make three entries. A timeout needs no handling here, because the whole map is
      // compared at the end.
      ProcessUntil([&] { return board.PinFunctions().size() == 3; });
      functions = board.PinFunctions();
      if (tested) {
        page->OutputSwitch(4)->click();
        // Switch 4 appears as bit 3: 1 << (4 - 1) = 0x8.
        ProcessUntil([&] { return board.OutputsLow() == 0x8u; });
        board.SetPin(2, true);
        board.SetPin(35, true);
        board.SetEncoder(1, 480);
        board.SetAnalog(1, 512);
        ProcessUntil([&] { return page->PinLit(35) && page->EncoderText(1) == "480"; });
        lcdRows = board.State().lcdRows;
        // Exactly 16 characters, the width typed above, so the board's line can be compared
        // without any padding.
        page->LcdLine(1)->setText(QStringLiteral("X 12.500 Y 3.000"));
        page->LcdSendButton()->click();
        ProcessUntil([&] {
          return board.LcdLines().size() == 2 && board.LcdLines()[0] == "X 12.500 Y 3.000";
        });
        // The board may still have no lines if the wait ran out; the empty text then fails the
        // comparison at the end instead of indexing an empty list.
        lcdLine = board.LcdLines().empty() ? std::string() : board.LcdLines()[0];
        quilex::testing::SaveScreenshot(window, "live_board.png");
      }
      tabs.setCurrentIndex(settingsTab);
      // The page must have stopped testing by the time the tab change returns, so that is checked
      // without waiting. The board gets time to follow: outputs at 0, and the LCD still with two
      // lines, the first now 16 spaces.
      putBack = !page->Testing() && ProcessUntil([&] {
        const auto lines = board.LcdLines();
        return board.OutputsLow() == 0u && lines.size() == 2 && lines[0] == std::string(16, ' ');
      });
      window->close();
    });
    // The typed settings were never saved, so closing the window raises this question; Discard
    // lets RunConfig return.
    script.On(kUnsavedQuestionName, [](QWidget* w) {
      qobject_cast<QMessageBox*>(w)->button(QMessageBox::Discard)->click();
    });
    ConfigOptions options;
    options.profile = profile.toStdString();
    options.instanceNumber = 1;
    options.instanceGiven = true;
    options.installFolder = dir.filePath(QStringLiteral("host")).toStdString();
    std::ostringstream err;
    EXPECT_EQ(RunConfig(options, err), 0) << err.str();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(tested);
    // The dialog counts pins from 1 and this map from 0, so pins 3, 4 and 5 are the keys 2, 3 and
    // 4.
    EXPECT_EQ(functions, (std::map<int, uint8_t>{{2, 0x04}, {3, 0x04}, {4, 0x04}}));
    EXPECT_EQ(lcdRows, 2);
    EXPECT_EQ(lcdLine, "X 12.500 Y 3.000");
    EXPECT_TRUE(putBack);
  }
  // rmdir removes only an empty folder, so this waits until the block above has destroyed the
  // board.
  rmdir(DefaultBusDir().c_str());
  // An unset variable and an empty one both leave the copy empty; the pointer tells them apart, so
  // an unset one is removed again and not set to "".
  if (saved) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Closing the window in the middle of a test puts the board back too.
TEST(ConfigWindowLiveBoard, ClosingTheWindowWhileTestingPutsTheBoardBack) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  quilexsim::testing::TempBusDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  {
    quilexsim::BoardOptions o;
    o.deviceId = 1;
    o.busDir = DefaultBusDir();
    quilexsim::EmulatedBoard board(o);
    ASSERT_TRUE(board.Start());
    const QString profile = dir.filePath(QStringLiteral("mill.xml"));
    WriteBytes(profile, "<profile/>");
    bool switched = false;
    ModalScript script;
    script.On("CQuilexCfg_dlg", [&](QWidget* d) {
      Click(d, 4177);  // output range 1, pins 1 to 1 once raised
      auto* window = qobject_cast<ConfigWindow*>(d->window());
      auto* page =
          static_cast<LiveBoardPage*>(window->findChild<QWidget*>(QStringLiteral("liveBoardPage")));
      for (int i = 0; i < window->Pages().count(); ++i) {
        if (window->Pages().tabText(i) == QStringLiteral("Board, live"))
          window->Pages().setCurrentIndex(i);
      }
      if (ProcessUntil([&] { return !page->Probing(); })) page->TestBoard(0);
      // If either wait runs out, the switch is not clicked and the flag stays false, but the
      // window is still closed below so that RunConfig can return.
      if (ProcessUntil([&] { return page->Testing(); })) {
        page->OutputSwitch(1)->click();
        switched = ProcessUntil([&] { return board.OutputsLow() == 1u; });
      }
      // Closed with the test still running and no change of page first, so the closing itself has
      // to release the output.
      window->close();
    });
    script.On(kUnsavedQuestionName, [](QWidget* w) {
      qobject_cast<QMessageBox*>(w)->button(QMessageBox::Discard)->click();
    });
    ConfigOptions options;
    options.profile = profile.toStdString();
    options.instanceNumber = 1;
    options.instanceGiven = true;
    options.installFolder = dir.filePath(QStringLiteral("host")).toStdString();
    std::ostringstream err;
    EXPECT_EQ(RunConfig(options, err), 0) << err.str();
    EXPECT_TRUE(script.Done());
    // Without this the checks below could pass for nothing: an output that was never switched also
    // reads 0.
    ASSERT_TRUE(switched);
    // The emulator takes what was sent at the close in its own time.
    const auto end = Clock::now() + std::chrono::seconds(10);
    // A plain sleep is enough here: RunConfig has returned, and the emulator needs no event loop
    // from this thread.
    while (board.OutputsLow() != 0u && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(board.OutputsLow(), 0u);
    // Checked first because the next line dereferences it.
    ASSERT_TRUE(board.Pwm());
    EXPECT_EQ(board.Pwm()->channelMask, 0);
  }
  rmdir(DefaultBusDir().c_str());
  if (saved) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace quilex::config
