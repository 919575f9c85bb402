// SPDX-License-Identifier: GPL-2.0-or-later
// The composite platform over two bus backends (routing of handles, merged
// enumeration and hot-plug) and the Qt device window driving a real link:
// its timer delivers late replies, its notifiers deliver unplug and plug.
#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "device/quilex.h"
#include "engine/engine.h"
#include "platform/device_window_widget.h"
#include "platform/system_hid.h"
#include "platform/vhid/vhid_platform.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/wire_hex.h"
#include "tests/sim/bus_test_support.h"

namespace quilex {
namespace {

using quilexsim::BoardOptions;
using quilexsim::EmulatedBoard;
using quilexsim::testing::TempBusDir;
using testing::HidFromHex;
using Clock = std::chrono::steady_clock;

// Start failure is a non-fatal EXPECT, so the caller still gets a board object and its own checks
// then fail as well. The caller owns the board and must keep it for as long as the test needs it
// on the bus.
std::unique_ptr<EmulatedBoard> StartBoard(const std::string& dir, uint8_t id) {
  BoardOptions o;
  o.deviceId = id;
  o.busDir = dir;
  auto board = std::make_unique<EmulatedBoard>(o);
  EXPECT_TRUE(board->Start());
  return board;
}

// Opens the reader before it writes, so that it is already connected when the board answers. Gives
// nullopt when the write is not accepted or no report comes within a second, which compares
// unequal to any expected id.
std::optional<uint8_t> QueryId(HidPlatform& hid, const std::string& path) {
  const HidHandle r = hid.Open(path, HidAccess::Read);
  const HidHandle w = hid.Open(path, HidAccess::Write);
  std::optional<uint8_t> id;
  HidBuffer buf{};
  // The last byte is the low byte of the sum of those before it: bb + 03 + 01 = bf.
  if (hid.Write(w, HidFromHex("bb 03 00 00 00 00 01 bf"), kWriteWaitMs) == WriteStatus::Written &&
      hid.Read(r, buf, 1000) == ReadStatus::Report) {
    // buf[0] is the leading zero, buf[1] the bb and buf[2] the command code, so the id is at index
    // 3.
    id = buf[3];
  }
  hid.Close(r);
  hid.Close(w);
  return id;
}

// Puts two virtual bus backends, each on a private directory, behind one composite, so a test
// chooses the backend by the directory it starts a board in.
class CompositeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::unique_ptr<HidPlatform>> backends;
    backends.push_back(CreateVirtualBusPlatform(first.Path()));
    backends.push_back(CreateVirtualBusPlatform(second.Path()));
    hid = CreateCompositeHidPlatform(std::move(backends));
  }
  TempBusDir first, second;
  std::unique_ptr<HidPlatform> hid;
};

TEST_F(CompositeTest, EnumeratesInBackendOrderAndRoutesEachHandle) {
  auto three = StartBoard(first.Path(), 3);
  auto one = StartBoard(second.Path(), 1);
  // Board 3 sits on the first bus and board 1 on the second, so the expected list follows the
  // order of the backends and not the ids.
  EXPECT_EQ(hid->Enumerate(),
            (std::vector<std::string>{three->InterfacePath(), one->InterfacePath()}));
  EXPECT_EQ(QueryId(*hid, three->InterfacePath()), 3);
  EXPECT_EQ(QueryId(*hid, one->InterfacePath()), 1);

  // Both backends number their handles from 1; the composite's stay distinct.
  const HidHandle a = hid->Open(three->InterfacePath(), HidAccess::None);
  const HidHandle b = hid->Open(one->InterfacePath(), HidAccess::None);
  ASSERT_NE(a, kInvalidHandle);
  ASSERT_NE(b, kInvalidHandle);
  EXPECT_NE(a, b);
  EXPECT_TRUE(hid->Attributes(a));
  hid->Close(a);
  EXPECT_FALSE(hid->Attributes(a));
  EXPECT_TRUE(hid->Attributes(b));

  HidBuffer buf{};
  // A closed handle must give Error and not Timeout, even for a read that does not wait.
  EXPECT_EQ(hid->Write(a, HidFromHex("bb cc 00 00 00 00 01 88"), kWriteWaitMs), WriteStatus::Error);
  EXPECT_EQ(hid->Read(a, buf, 0), ReadStatus::Error);
  // The path exists on the system but belongs to neither bus, so no backend may open it.
  EXPECT_EQ(hid->Open("/dev/null", HidAccess::Read), kInvalidHandle);

  // The batch forms reach the backend of the handle too.
  const HidHandle r = hid->Open(one->InterfacePath(), HidAccess::Read);
  const HidHandle w = hid->Open(one->InterfacePath(), HidAccess::Write);
  const std::array<HidBuffer, 2> polls = {FrameShort(BuildInputPoll()),
                                          FrameShort(BuildEncoderPoll())};
  ASSERT_EQ(hid->WriteQueued(w, polls), 2u);
  std::vector<uint8_t> codes;
  std::array<HidBuffer, 4> got{};
  // The two replies may come in separate batches, so codes are gathered over up to 20 waits of 100
  // ms, stopping once both are there.
  for (int i = 0; i < 20 && codes.size() < 2; ++i) {
    const std::size_t n = hid->ReadQueued(r, got, std::chrono::milliseconds(100));
    for (std::size_t k = 0; k < n; ++k) codes.push_back(got[k][2]);
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{0xcc, 0xcd}));
  // The batch calls return only a count, so a closed handle shows as 0.
  EXPECT_EQ(hid->WriteQueued(a, polls), 0u);
  EXPECT_EQ(hid->ReadQueued(a, got, std::chrono::microseconds(0)), 0u);
}

// Enumerate is not called on the composite here, so opening the new board's path cannot depend on
// a remembered list.
TEST_F(CompositeTest, MergesHotPlugAndReopensPathsNotEnumerated) {
  ASSERT_TRUE(hid->StartHotPlug());
  EXPECT_EQ(hid->HotPlugFds().size(), 2u);
  auto one = StartBoard(second.Path(), 1);  // arrives after the last enumeration

  std::vector<HotPlugEvent> events;
  const auto end = Clock::now() + std::chrono::seconds(2);
  // An arrival on either bus wakes the poll. The 50 ms limit lets the loop look at its two-second
  // deadline again when nothing happens.
  while (events.empty() && Clock::now() < end) {
    std::vector<pollfd> fds;
    for (int fd : hid->HotPlugFds()) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 50) > 0) events = hid->TakeHotPlugEvents();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HotPlugEvent::Kind::Arrival);
  EXPECT_EQ(events[0].path, one->InterfacePath());
  EXPECT_EQ(QueryId(*hid, one->InterfacePath()), 1);
  hid->StopHotPlug();
  EXPECT_TRUE(hid->HotPlugFds().empty());
}

TEST(SystemPlatform, FindsBoardsOnTheDefaultBus) {
  TempBusDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards that pointer only
  // tells whether the variable was set.
  const std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::string busDir = DefaultBusDir();
  EXPECT_EQ(busDir, runtime.Path() + "/vhid");
  {
    auto board = StartBoard(busDir, 1);
    auto hid = CreateSystemHidPlatform();
    const auto paths = hid->Enumerate();
    // back() needs a non-empty list. Only the last entry is compared, since hidraw nodes of the
    // machine running the test may come before it.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), board->InterfacePath());  // the bus comes after hidraw
    EXPECT_EQ(QueryId(*hid, board->InterfacePath()), 1);
  }
  // The board and the platform are gone by the end of the block above; rmdir removes only an empty
  // directory.
  rmdir(busDir.c_str());
  if (saved) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Runs the Qt loop until done() or the time is up.
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 2000) {
  // done() is tested before the clock on each pass, so a condition met during the last pass still
  // counts as success.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    // Handles pending events for at most 5 ms and returns at once if there are none; the
    // one-millisecond poll below keeps the loop from spinning.
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    poll(nullptr, 0, 1);
  }
  return true;
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : hid(CreateVirtualBusPlatform(bus.Path())),
        quilex(settings, host, *hid, 1),
        engine(settings, host, quilex, counters),
        window(std::make_unique<DeviceWindowWidget>(&parent, quilex, *hid)) {
    // Engine takes the Quilex in its constructor, so the way back is set here. Decoded replies
    // then reach the engine, where the timer test looks for them.
    quilex.SetReplyHandler(&engine);
    quilex.SetWindow(window.get());
  }

  // Members are built in this order and destroyed in reverse: the platform needs the bus path, the
  // Quilex needs the platform, and the engine needs both the Quilex and the counters.
  TempBusDir bus;
  PluginSettings settings;
  testing::FakeHost host;
  std::unique_ptr<HidPlatform> hid;
  Quilex quilex;
  CycleCounters counters;
  Engine engine;
  QWidget parent;
  // Declared after its parent so that it is deleted first and leaves the parent's child list;
  // otherwise the parent would delete it and this pointer would delete it again.
  std::unique_ptr<DeviceWindowWidget> window;
};

TEST_F(WindowTest, IsAHiddenTenByTenChild) {
  // A Qt child is never visible while its parent is hidden, so the parent is shown to make the
  // visibility check below mean something.
  parent.show();
  EXPECT_EQ(window->parentWidget(), &parent);
  EXPECT_EQ(window->geometry(), QRect(0, 0, 10, 10));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->TimerRunning());
}

TEST_F(WindowTest, TimerDeliversRepliesAndNotifiersFollowUnplugAndPlug) {
  auto board = StartBoard(bus.Path(), 1);
  board->SetPin(5, true);
  ASSERT_TRUE(quilex.DiscoverDevice());
  EXPECT_TRUE(window->TimerRunning());
  EXPECT_EQ(window->WatchedDescriptors(), 1u);

  // A poll whose reply nobody waits for: the receive timer decodes it.
  quilex.SendShortReport(BuildInputPoll());
  // Pin 5 is bit 4, so the low word must become exactly 16, with no other input set.
  ASSERT_TRUE(ProcessUntil([&] { return engine.Inputs().InputBitsLow.load() == 1u << 4; }));

  board->Unplug();
  ASSERT_TRUE(ProcessUntil([&] { return !quilex.Active(); }));
  ASSERT_TRUE(board->Plug());
  // The test does not call DiscoverDevice again: the link must come back from the plug event
  // alone, handled in the event loop.
  ASSERT_TRUE(ProcessUntil([&] { return quilex.Active(); }));

  window->StopWatching();
  EXPECT_FALSE(window->TimerRunning());
  EXPECT_EQ(window->WatchedDescriptors(), 0u);
}

TEST_F(WindowTest, DeletedWindowDetachesFromTheLink) {
  auto board = StartBoard(bus.Path(), 1);
  // The Quilex was given this window's raw pointer in the fixture's constructor, so the widget's
  // destruction has to end that link.
  window.reset();  // as when the host deletes its view's children
  // Discovery would start the timer of an attached window; it must not touch this one.
  EXPECT_TRUE(quilex.DiscoverDevice());
}

}  // namespace
}  // namespace quilex

// A main of its own is needed because a QApplication must exist before the fixture creates any
// QWidget, and the platform plugin must be chosen before the QApplication is built. A value
// already in the environment is kept.
int main(int argc, char** argv) {
  // No display is needed: the window is never shown.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
