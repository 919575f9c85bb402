// SPDX-License-Identifier: GPL-2.0-or-later
// The live board page against emulated boards on a private bus: the chooser's
// list (IDs, paths, a board a host polls), the test session (set-up at
// connect, inputs seen, outputs, LCD text and PWM reaching the board, the
// board put back on leaving, a board that vanishes, a host that starts
// polling), and the page driven through its widgets.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "config/live_board.h"
#include "config/live_board_page.h"
#include "device/reports.h"
#include "platform/vhid/bus_dir.h"
#include "platform/vhid/vhid_platform.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"
#include "tests/sim/bus_test_support.h"

namespace quilex::config {
namespace {

using quilexsim::BoardOptions;
using quilexsim::EmulatedBoard;
using quilexsim::testing::TempBusDir;
using Clock = std::chrono::steady_clock;

// The board's ID is the caller's choice, since the tests compare it with the ID that the probe
// reports and the session expects. A failed start is recorded by EXPECT_TRUE with the board's own
// error text, and the board is still returned, so the calling test runs on. The caller owns the
// board and keeps it alive for as long as it is to stay on the bus.
std::unique_ptr<EmulatedBoard> StartBoard(const std::string& dir, uint8_t id,
                                          bool withInterface0 = false) {
  BoardOptions o;
  o.deviceId = id;
  o.busDir = dir;
  o.withInterface0 = withInterface0;
  auto board = std::make_unique<EmulatedBoard>(o);
  EXPECT_TRUE(board->Start()) << board->StartError();
  return board;
}

// Outputs on pins 1-8, pin 43 as the spindle's analog output, a 2 x 16 LCD,
// the text contrast PWM at 50 %, encoders 1 and 2.
PluginSettings TestSettings() {
  PluginSettings s;
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = 1;
  // The range is inclusive and counts pins from 1, so the tests expect functions at indexes 0 to 7
  // and refuse a switch for pin 9.
  s.QuilexEndULEDrangeOutput = 8;
  // This takes pin 43 away from the analog inputs: the page then shows a note instead of a reading
  // for analog input 0.
  s.Quilexspinoutput = 1;
  s.QuilexUSELCD = 1;
  s.QuilexNumRows = 2;
  s.QuilexNumCols = 16;
  s.UseTextContrastControl = 1;
  // The tests see 400 duty counts per percent, so 50 arrives at the board as 20000 and 75 as
  // 30000.
  s.SliderTextPWMval = 50;
  s.QuilexEnc[0] = 1;
  s.QuilexEnc[1] = 1;
  return s;
}

// A host that polls the board on its own, as a running plug-in does.
class PollingHost {
 public:
  // The host opens the bus through a platform object of its own, so the board sees it as a client
  // apart from the session under test. The handle is set before the thread starts, which lets the
  // thread read it without a lock. The thread captures this, so the object has to stay where it
  // was built.
  PollingHost(const std::string& busDir, const std::string& path)
      : m_hid(CreateVirtualBusPlatform(busDir)) {
    m_handle = m_hid->Open(path, HidAccess::Write);
    m_thread = std::thread([this] {
      while (!m_stop) {
        // The host writes polls and reads nothing back; the repeated polling is what the probe and
        // the session have to notice.
        m_hid->Write(m_handle, FrameShort(BuildInputPoll()), 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // The order matters: the thread uses the handle until it has been joined, so closing comes last.
  // Destroying a std::thread that is still joinable would end the whole program.
  ~PollingHost() {
    m_stop = true;
    m_thread.join();
    m_hid->Close(m_handle);
  }
  bool Open() const { return m_handle != kInvalidHandle; }

 private:
  std::unique_ptr<HidPlatform> m_hid;
  HidHandle m_handle = kInvalidHandle;
  // Atomic because the destructor sets it on one thread while the polling loop reads it on
  // another.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Runs one complete probe as a blocking call: Begin, then Collect every 10 ms for the whole of
// kListenForHost, then Finish for the result. It doesn't stop early when boards have answered,
// because a host's polling can show up at any point in the listening time.
std::vector<BoardChoice> Probe(HidPlatform& hid) {
  BoardProbe probe(hid);
  probe.Begin();
  const auto end = Clock::now() + kListenForHost;
  while (Clock::now() < end) {
    probe.Collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return probe.Finish();
}

// Passes every 10 ms until done() holds or ten seconds are over (a slow machine, a sanitizer
// build).
bool PassUntil(LiveBoardSession& session, const std::function<bool()>& done) {
  // The session is driven from the test's own thread, one Pass at a time. done() is tested before
  // the deadline and before the pass, so a condition that already holds costs no pass, and one met
  // by the last pass still counts.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > end) return false;
    session.Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// LCD lines come back from the board padded with blanks, so the tests strip the end before
// comparing. A line of blanks alone becomes the empty string, which is how a cleared display is
// recognised.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs the Qt loop until done() or the time is up.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    // Events are handled for up to 5 ms a turn, and the short sleep after it keeps the wait from
    // taking a full core while the board's side works.
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Each test gets a fresh fixture and so a private bus. The order of the members matters: bus has
// to exist before hid is created from its path, and it is destroyed after hid.
class LiveBoardTest : public ::testing::Test {
 protected:
  TempBusDir bus;
  std::unique_ptr<HidPlatform> hid = CreateVirtualBusPlatform(bus.Path());
};

TEST_F(LiveBoardTest, ProbeListsEachBoardsReportInterfaceWithItsIdAndSeesAPollingHost) {
  auto one = StartBoard(bus.Path(), 1, /*withInterface0=*/true);
  BoardOptions o;
  o.deviceId = 3;
  o.busDir = bus.Path();
  o.serial = "SECOND";
  EmulatedBoard three(o);
  ASSERT_TRUE(three.Start());
  o.deviceId = 1;
  // This board has the same device ID as the first one, so the ID can't be what keeps it off the
  // list; the changed vendor ID has to.
  o.serial = "OTHERMAKER";
  o.vendorId = 0x1234;
  EmulatedBoard foreign(o);
  ASSERT_TRUE(foreign.Start());

  std::vector<BoardChoice> found = Probe(*hid);
  // Bus order is by name; interface 0 and the foreign board are not listed.
  ASSERT_EQ(found.size(), 2u);
  // The lambda holds found by reference, so after the second probe it searches the new list. It
  // returns a copy and dereferences the search result directly, so the path asked for must be in
  // the list.
  const auto byPath = [&](const std::string& path) {
    return *std::find_if(found.begin(), found.end(),
                         [&](const BoardChoice& b) { return b.path == path; });
  };
  EXPECT_EQ(byPath(one->InterfacePath()), (BoardChoice{one->InterfacePath(), 1, false, ""}));
  EXPECT_EQ(byPath(three.InterfacePath()), (BoardChoice{three.InterfacePath(), 3, false, ""}));
  // Leaving interface 0 and the foreign board off the list is not enough: the probe must not have
  // written to them either.
  EXPECT_EQ(one->Interface0Writes(), 0);
  EXPECT_EQ(foreign.TotalReports(), 0);

  PollingHost host(bus.Path(), three.InterfacePath());
  ASSERT_TRUE(host.Open());
  found = Probe(*hid);
  // Just one of the two boards is polled, so the mark has to belong to that board and not to the
  // bus as a whole.
  EXPECT_FALSE(byPath(one->InterfacePath()).inUse);
  EXPECT_TRUE(byPath(three.InterfacePath()).inUse);
  EXPECT_EQ(byPath(three.InterfacePath()).deviceId, 3);
}

TEST_F(LiveBoardTest, SessionSetsUpTheBoardShowsItsInputsAndDrivesItsOutputs) {
  auto board = StartBoard(bus.Path(), 1);
  LiveBoardSession session(*hid, TestSettings(), {board->InterfacePath(), 1, false, ""});
  ASSERT_EQ(session.Start(), LiveBoardSession::State::Running);

  // The plug-in's set-up at connect with these settings: pins 1-8 outputs,
  // pin 43 the analog output, the 2 x 16 LCD set up and cleared.
  std::map<int, uint8_t> functions;
  // The board's map is keyed from 0, so pin 43 is entry 42. Comparing whole maps also fails if a
  // pin outside the settings was given a function.
  for (int index = 0; index < 8; ++index) functions[index] = kPinFunctionOutput;
  functions[42] = kPinFunctionAnalogOutput;
  ASSERT_TRUE(PassUntil(session, [&] { return board->PinFunctions() == functions; }));
  EXPECT_EQ(board->State().lcdRows, 2);
  EXPECT_EQ(board->State().lcdColumns, 16);

  // Pins and encoders are set by numbers from 1 but read back from 0: pin 12 is bit 11, pin 55 is
  // bit 54 and encoder 2 is encoders[1]. Analog inputs use the same index on both sides.
  board->SetPin(12, true);
  board->SetPin(55, true);
  board->SetAnalog(1, 700);
  board->SetEncoder(2, -5);
  ASSERT_TRUE(PassUntil(session, [&] {
    return session.Inputs().pins == ((uint64_t{1} << 11) | (uint64_t{1} << 54)) &&
           session.Inputs().analog[1] == 700 && session.Inputs().encoders[1] == -5;
  }));
  board->SetPin(12, false);
  ASSERT_TRUE(PassUntil(session, [&] { return session.Inputs().pins == uint64_t{1} << 54; }));

  // Only pins the settings make outputs can be switched.
  EXPECT_TRUE(session.SetOutput(3, true));
  EXPECT_TRUE(session.SetOutput(8, true));
  // Pin 9 lies just past the range, and pin 43 is an output but an analog one, so neither can be
  // switched on or off.
  EXPECT_FALSE(session.SetOutput(9, true));
  EXPECT_FALSE(session.SetOutput(43, true));
  // Pin 3 is bit 2 (0x04) and pin 8 is bit 7 (0x80), together 0x84. Switching pin 3 off below must
  // leave 0x80, so the other output keeps its state.
  ASSERT_TRUE(PassUntil(session, [&] { return board->OutputsLow() == 0x84u; }));
  EXPECT_EQ(board->OutputsHigh(), 0u);
  session.SetOutput(3, false);
  ASSERT_TRUE(PassUntil(session, [&] { return board->OutputsLow() == 0x80u; }));

  session.SetAnalogOutput(512);
  ASSERT_TRUE(PassUntil(session, [&] { return board->AnalogOutput() == 512; }));

  // Contrast starts at the setting's 50 %; the spindle and back-light
  // channels are not enabled and take no duty.
  ASSERT_TRUE(PassUntil(session, [&] { return board->Pwm().has_value(); }));
  // The mask has one bit per channel, so 2 means channel 1, the contrast, alone.
  EXPECT_EQ(board->Pwm()->channelMask, 2);
  EXPECT_EQ(board->Pwm()->duty[1], 20000u);
  EXPECT_FALSE(session.SetPwmPercent(0, 30));
  EXPECT_TRUE(session.SetPwmPercent(1, 75));
  ASSERT_TRUE(PassUntil(session, [&] { return board->Pwm()->duty[1] == 30000u; }));
  // The 30 % refused for channel 0 must not have slipped into the report that carried the new
  // contrast.
  EXPECT_EQ(board->Pwm()->duty[0], 0u);
}

TEST_F(LiveBoardTest, PageShowsTheKeysOfTheConfiguredKeyboardOnly) {
  auto board = StartBoard(bus.Path(), 1);
  const std::string busDir = bus.Path();
  // A 2 x 3 keyboard on rows 40, 41 and columns 44..46.
  const auto settings = [] {
    PluginSettings s = TestSettings();
    s.UseMatrixKB = 1;
    s.NumOfRows = 2;
    s.NumOfColumns = 3;
    // Pins count from 1 here, and the entries beyond the two rows and three columns in use stay 0.
    s.RowPinNum = {40, 41, 0, 0, 0, 0, 0, 0};
    s.ColumnPinNum = {44, 45, 46, 0, 0, 0, 0, 0};
    return s;
  };
  // The page gets functions instead of values: one that yields the settings and one that makes the
  // platform. The second keeps its own copy of the bus path.
  LiveBoardPage page(settings, nullptr, [busDir] { return CreateVirtualBusPlatform(busDir); });
  page.show();
  ASSERT_TRUE(ProcessUntil([&] { return !page.Probing(); }));
  page.TestBoard(0);
  ASSERT_TRUE(ProcessUntil([&] { return page.Testing(); }));
  ASSERT_TRUE(board->Keyboard());
  // The layout byte holds the 3 columns in its upper half and the 2 rows in its lower half.
  EXPECT_EQ(board->Keyboard()->layout, 0x32);
  // Row 2's key in column 3, and keys outside the 2 x 3 that are not shown.
  board->SetKeyRow(1, 0x04 | 0x08);
  // Rows count from 0 here. Row 1 got bits 2 and 3, which are columns 3 and 4, and this call
  // presses a key in a third row. Of the three keys, only row 2 column 3 lies inside the 2 x 3.
  board->SetKeyRow(2, 0x01);
  ASSERT_TRUE(ProcessUntil([&] { return page.KeysText() == "row 2 column 3"; }))
      << page.KeysText().toStdString();
  // The key in the third row is still down, so "none" also shows that it stays ignored.
  board->SetKeyRow(1, 0);
  ASSERT_TRUE(ProcessUntil([&] { return page.KeysText() == "none"; }));
}

TEST_F(LiveBoardTest, LcdTextReachesTheBoardAndATooWideLineShowsError) {
  auto board = StartBoard(bus.Path(), 1);
  LiveBoardSession session(*hid, TestSettings(), {board->InterfacePath(), 1, false, ""});
  ASSERT_EQ(session.Start(), LiveBoardSession::State::Running);
  session.SetLcdText({"HELLO MACHINIST", "line two"});
  ASSERT_TRUE(PassUntil(session, [&] {
    const auto lines = board->LcdLines();
    return lines.size() == 2 && Trimmed(lines[0]) == "HELLO MACHINIST" &&
           Trimmed(lines[1]) == "line two";
  }));
  // 17 characters on a 16-column display.
  session.SetLcdText({"ABCDEFGHIJKLMNOPQ"});
  // The error takes over the whole display: the second line must be empty too, although "line two"
  // stood there before.
  ASSERT_TRUE(PassUntil(session, [&] {
    const auto lines = board->LcdLines();
    return lines.size() == 2 && Trimmed(lines[0]) == "Error" && Trimmed(lines[1]).empty();
  }));
}

TEST_F(LiveBoardTest, LeavingPutsTheBoardBack) {
  auto board = StartBoard(bus.Path(), 1);
  {
    LiveBoardSession session(*hid, TestSettings(), {board->InterfacePath(), 1, false, ""});
    ASSERT_EQ(session.Start(), LiveBoardSession::State::Running);
    session.SetOutput(1, true);
    session.SetAnalogOutput(1000);
    session.SetPwmPercent(1, 90);
    session.SetLcdText({"SOMETHING"});
    // Everything has to reach the board first; otherwise the zeros checked after leaving could
    // simply be values that were never changed. 90 % contrast is a duty of 36000.
    ASSERT_TRUE(PassUntil(session, [&] {
      return board->OutputsLow() == 1u && board->AnalogOutput() == 1000 &&
             Trimmed(board->LcdLines()[0]) == "SOMETHING" && board->Pwm() &&
             board->Pwm()->duty[1] == 36000u;
    }));
    const int before = board->TotalReports();
    session.Leave();
    EXPECT_EQ(session.CurrentState(), LiveBoardSession::State::Idle);
    // Outputs low and high, analog output, PWM, LCD clear.
    ASSERT_TRUE(board->WaitForReports(before + 5, 10000));
  }
  EXPECT_EQ(board->OutputsLow(), 0u);
  EXPECT_EQ(board->OutputsHigh(), 0u);
  EXPECT_EQ(board->AnalogOutput(), 0);
  ASSERT_TRUE(board->Pwm());
  // Channels and duties go to zero, but the period keeps its normal value.
  EXPECT_EQ(*board->Pwm(), (quilexsim::PwmSetup{0, {0, 0, 0}, kPwmPeriod}));
  for (const std::string& line : board->LcdLines()) EXPECT_EQ(Trimmed(line), "");
  // The link is closed: no connection of ours is left.
  const auto end = Clock::now() + std::chrono::seconds(10);
  // The board notices the closed connection in its own time, so the count is polled instead of
  // read once.
  while (board->ClientCount() > 0 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(board->ClientCount(), 0);
}

TEST_F(LiveBoardTest, AVanishedBoardEndsTheSession) {
  auto board = StartBoard(bus.Path(), 1);
  LiveBoardSession session(*hid, TestSettings(), {board->InterfacePath(), 1, false, ""});
  ASSERT_EQ(session.Start(), LiveBoardSession::State::Running);
  // The session isn't told of this; it has to find out during its own passes.
  board->Unplug();
  ASSERT_TRUE(PassUntil(
      session, [&] { return session.CurrentState() == LiveBoardSession::State::Vanished; }));
}

TEST_F(LiveBoardTest, AHostThatStartsPollingTakesTheBoardWithoutItBeingPutBack) {
  auto board = StartBoard(bus.Path(), 1);
  LiveBoardSession session(*hid, TestSettings(), {board->InterfacePath(), 1, false, ""});
  ASSERT_EQ(session.Start(), LiveBoardSession::State::Running);
  // Pin 2 is bit 1, so the board reads 2. The value is deliberately not zero: a put-back would
  // clear it and be seen at the end of the test.
  session.SetOutput(2, true);
  ASSERT_TRUE(PassUntil(session, [&] { return board->OutputsLow() == 2u; }));
  PollingHost host(bus.Path(), board->InterfacePath());
  ASSERT_TRUE(
      PassUntil(session, [&] { return session.CurrentState() == LiveBoardSession::State::InUse; }));
  session.Leave();
  // The host's board keeps what it was told; the session sent nothing more.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(board->OutputsLow(), 2u);
}

TEST_F(LiveBoardTest, ABoardThatAnswersWithAnotherIdIsNotBound) {
  // The board has ID 3 while the choice handed to the session says 1, as if the list had gone out
  // of date. Start must refuse, and no pin function may have been sent by then.
  auto board = StartBoard(bus.Path(), 3);
  LiveBoardSession session(*hid, TestSettings(), {board->InterfacePath(), 1, false, ""});
  EXPECT_EQ(session.Start(), LiveBoardSession::State::NotBound);
  EXPECT_EQ(board->CommandCount(static_cast<uint8_t>(Command::PinFunction)), 0);
}

TEST_F(LiveBoardTest, PageChoosesTestsAndPutsBackThroughItsWidgets) {
  auto board = StartBoard(bus.Path(), 1);
  const std::string busDir = bus.Path();
  LiveBoardPage page([] { return TestSettings(); }, nullptr,
                     [busDir] { return CreateVirtualBusPlatform(busDir); });
  page.resize(1000, 640);
  page.show();
  ASSERT_TRUE(ProcessUntil([&] { return !page.Probing(); }));
  ASSERT_EQ(page.BoardList()->rowCount(), 1);
  EXPECT_EQ(page.BoardList()->item(0, 0)->text(), "1");
  EXPECT_EQ(page.BoardList()->item(0, 1)->text().toStdString(), board->InterfacePath());
  EXPECT_EQ(page.BoardList()->item(0, 2)->text(), "free");

  page.TestButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return page.Testing(); }));
  // The switches are checked with isVisibleTo, which asks whether a widget would show if the page
  // did, so the answer doesn't depend on the state of the page's own window.
  EXPECT_FALSE(page.OutputSwitch(9)->isVisibleTo(&page));
  ASSERT_TRUE(page.OutputSwitch(5)->isVisibleTo(&page));

  board->SetPin(7, true);
  board->SetEncoder(1, 1234);
  board->SetAnalog(2, 99);
  ASSERT_TRUE(ProcessUntil([&] {
    return page.PinLit(7) && page.EncoderText(1) == "1234" && page.AnalogText(2) == "99";
  }));
  EXPECT_FALSE(page.PinLit(6));
  EXPECT_EQ(page.AnalogText(0), "pin 43 is the spindle output");

  // Pin 5 is bit 4, hence 0x10.
  page.OutputSwitch(5)->click();
  ASSERT_TRUE(ProcessUntil([&] { return board->OutputsLow() == 0x10u; }));
  page.PwmPercent(1)->setValue(25);
  EXPECT_FALSE(page.PwmPercent(0)->isEnabled());
  ASSERT_TRUE(ProcessUntil([&] { return board->Pwm() && board->Pwm()->duty[1] == 10000u; }));
  // The page counts LCD lines from 1, the board's list from 0. The text goes out when the send
  // button is clicked.
  page.LcdLine(1)->setText("PAGE TEST");
  page.LcdSendButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return Trimmed(board->LcdLines()[0]) == "PAGE TEST"; }));

  if (const char* dir = std::getenv("QUILEX_SCREENSHOT_DIR"))
    page.grab().save(QDir(dir).filePath("quilex-config-live-board.png"));

  page.LeaveButton()->click();
  EXPECT_FALSE(page.Testing());
  // The page stops testing at once, but the board handles the reports later, so its state is
  // waited for.
  ASSERT_TRUE(ProcessUntil([&] {
    return board->OutputsLow() == 0u && board->Pwm()->channelMask == 0 &&
           Trimmed(board->LcdLines()[0]).empty();
  }));
  EXPECT_TRUE(page.Message().contains("put back")) << page.Message().toStdString();
}

TEST_F(LiveBoardTest, PageRefusesABoardInUseAndReturnsWhenOneVanishes) {
  auto board = StartBoard(bus.Path(), 1);
  const std::string busDir = bus.Path();
  LiveBoardPage page([] { return TestSettings(); }, nullptr,
                     [busDir] { return CreateVirtualBusPlatform(busDir); });
  // Nothing is sent to a board before the page is seen.
  QApplication::processEvents();
  EXPECT_EQ(board->TotalReports(), 0);
  page.show();
  ASSERT_TRUE(ProcessUntil([&] { return !page.Probing(); }));
  {
    // The host starts after the page has listed the board as free. TestBoard therefore has to look
    // again before it sets anything up, and the row changes to show what it found.
    PollingHost host(bus.Path(), board->InterfacePath());
    const int setUpBefore = board->CommandCount(static_cast<uint8_t>(Command::LcdSetup));
    page.TestBoard(0);
    ASSERT_TRUE(ProcessUntil([&] { return !page.Probing(); }));
    EXPECT_FALSE(page.Testing());
    EXPECT_TRUE(page.Message().contains("in use by a host")) << page.Message().toStdString();
    EXPECT_EQ(page.BoardList()->item(0, 2)->text(), "in use by a host");
    // An unchanged count of LCD set-ups shows that the refusal came before any set-up reached the
    // host's board.
    EXPECT_EQ(board->CommandCount(static_cast<uint8_t>(Command::LcdSetup)), setUpBefore);
    if (const char* dir = std::getenv("QUILEX_SCREENSHOT_DIR"))
      page.grab().save(QDir(dir).filePath("quilex-config-live-chooser.png"));
  }
  // The host is gone with its scope, so the same row can now be tested.
  page.TestBoard(0);
  ASSERT_TRUE(ProcessUntil([&] { return page.Testing(); }));
  board->Unplug();
  ASSERT_TRUE(ProcessUntil([&] { return !page.Testing(); }));
  EXPECT_TRUE(page.Message().contains("has gone")) << page.Message().toStdString();
  // Losing the board sends the page back to the chooser with a new probe, which now finds nothing.
  ASSERT_TRUE(ProcessUntil([&] { return !page.Probing(); }));
  EXPECT_EQ(page.BoardList()->rowCount(), 0);
}

// The page as the program builds it: the system's platform (hidraw, then the
// bus of $XDG_RUNTIME_DIR), here on a private runtime folder.
TEST(LiveBoardSystem, PageFindsAndTestsABoardOnTheUsersBus) {
  TempBusDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because the setenv that follows may invalidate the pointer getenv
  // returned.
  const std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  {
    // DefaultBusDir is called after the variable is set, so the board starts on the private bus.
    auto board = StartBoard(DefaultBusDir(), 1);
    LiveBoardPage page([] { return TestSettings(); });
    page.show();
    ASSERT_TRUE(ProcessUntil([&] { return !page.Probing(); }));
    const auto& boards = page.Boards();
    // The system's platform also looks at hidraw, so a real board may be listed as well. The test
    // board is found by its path, and its position gives the row to test.
    const auto ours = std::find_if(boards.begin(), boards.end(), [&](const BoardChoice& b) {
      return b.path == board->InterfacePath();
    });
    ASSERT_NE(ours, boards.end());
    EXPECT_EQ(ours->deviceId, 1);
    page.TestBoard(static_cast<int>(ours - boards.begin()));
    ASSERT_TRUE(ProcessUntil([&] { return page.Testing(); }));
    page.OutputSwitch(8)->click();
    ASSERT_TRUE(ProcessUntil([&] { return board->OutputsLow() == 0x80u; }));
    page.Leave();
    ASSERT_TRUE(ProcessUntil([&] { return board->OutputsLow() == 0u; }));
  }
  // The board and the page are gone by now, which matters because rmdir removes a folder only when
  // it is empty.
  rmdir(DefaultBusDir().c_str());
  // A variable that was unset is removed again instead of being left as an empty string, so later
  // tests in this process see the environment as it was.
  if (saved) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace quilex::config

int main(int argc, char** argv) {
  // The page is drawn off screen; no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // Widgets need a QApplication, so it is built before any test runs, and after the platform
  // variable is set because Qt reads that while constructing it. GoogleTest has already taken its
  // own flags out of argv.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
