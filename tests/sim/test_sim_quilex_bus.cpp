// SPDX-License-Identifier: GPL-2.0-or-later
// The device link and the I/O engine over the real virtual HID bus against
// emulated boards: discovery binds each instance to its own board, the
// set-up and a pass arrive as the board decodes them, and hot-plug events
// taken from the bus backend follow an unplug and a plug.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>

#include "device/quilex.h"
#include "engine/engine.h"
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
using Clock = std::chrono::steady_clock;

bool Eventually(const std::function<bool()>& done, int timeoutMs = 2000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    poll(nullptr, 0, 2);
  }
  return true;
}

// One plug-in instance: its own platform (as each module has), host and link.
struct Instance {
  Instance(const std::string& busDir, int number)
      : hid(CreateVirtualBusPlatform(busDir)),
        quilex(settings, host, *hid, number),
        engine(settings, host, quilex, counters) {
    quilex.SetReplyHandler(&engine);
  }

  // Delivers the bus's hot-plug events as the window would, until done().
  bool PumpHotPlug(const std::function<bool()>& done) {
    return Eventually([&] {
      for (int fd : hid->HotPlugFds()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
          for (const HotPlugEvent& ev : hid->TakeHotPlugEvents()) {
            quilex.OnDeviceChange(ev);
            ++events;
          }
        }
      }
      return done();
    });
  }

  PluginSettings settings;
  testing::FakeHost host;
  std::unique_ptr<HidPlatform> hid;
  Quilex quilex;
  CycleCounters counters;
  Engine engine;
  int events = 0;
};

class QuilexOnBus : public ::testing::Test {
 protected:
  // Discovery waits 10 ms for each board's ID reply, and a board's thread on a
  // loaded machine may answer later. A discovery that bound nothing is then
  // run again, as the HAL component runs a fresh one, once every board has
  // counted the query of the last one (a late reply, not a missing board); a
  // link that cannot bind fails every try.
  static bool Discover(Instance& q, std::initializer_list<const EmulatedBoard*> boards) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::vector<int> asked;
      for (const EmulatedBoard* b : boards) asked.push_back(b->CommandCount(0x03));
      if (q.quilex.DiscoverDevice()) return true;
      std::size_t i = 0;
      for (const EmulatedBoard* b : boards) {
        const int before = asked[i++];
        if (!Eventually([&] { return b->CommandCount(0x03) > before; })) return false;
      }
    }
    return false;
  }

  std::unique_ptr<EmulatedBoard> Board(uint8_t id, const std::string& serial) {
    BoardOptions o;
    o.deviceId = id;
    o.serial = serial;
    o.busDir = bus.Path();
    o.withInterface0 = true;
    auto board = std::make_unique<EmulatedBoard>(o);
    EXPECT_TRUE(board->Start());
    return board;
  }

  quilexsim::testing::TempBusDir bus;
};

TEST_F(QuilexOnBus, EachInstanceBindsTheBoardWithItsId) {
  // Board 3 sorts first on the bus, so instance 1 meets it before its own.
  auto three = Board(3, "A");
  auto one = Board(1, "B");
  Instance q1(bus.Path(), 1);
  Instance q3(bus.Path(), 3);
  q1.settings.QuilexUseLEDrangeOutput = 1;
  q1.settings.QuilexStartULEDrangeOutput = 10;
  q1.settings.QuilexEndULEDrangeOutput = 12;

  ASSERT_TRUE(Discover(q1, {three.get(), one.get()}));
  ASSERT_TRUE(Discover(q3, {three.get(), one.get()}));
  EXPECT_EQ(q1.quilex.ReopenPath(), one->InterfacePath());
  EXPECT_EQ(q3.quilex.ReopenPath(), three->InterfacePath());
  EXPECT_TRUE(q1.quilex.Active());
  EXPECT_TRUE(q3.quilex.Active());
  EXPECT_EQ(q1.host.status, kStatusRunning);

  // The pin set-up reached only instance 1's board; interface 0 was never written.
  EXPECT_TRUE(Eventually([&] { return one->PinFunctions().size() == 3; }));
  EXPECT_EQ(one->PinFunctions(), (std::map<int, uint8_t>{{9, 0x04}, {10, 0x04}, {11, 0x04}}));
  EXPECT_TRUE(three->PinFunctions().empty());
  EXPECT_EQ(one->Interface0Writes(), 0);
  EXPECT_EQ(three->Interface0Writes(), 0);
}

// The board's interface is chosen by the number enumeration reports, not by
// the path's text: a bus folder whose name holds "mi_01" makes every path
// hold it, and interface 0 must still never be written.
TEST_F(QuilexOnBus, TheInterfaceIsChosenByItsNumberNotByThePath) {
  const std::string folder = bus.Path() + "/mi_01";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  {
    BoardOptions o;
    o.deviceId = 1;
    o.serial = "A";
    o.busDir = folder;
    o.withInterface0 = true;
    EmulatedBoard board(o);
    ASSERT_TRUE(board.Start());
    Instance q1(folder, 1);
    const std::vector<HidInterfaceInfo> interfaces = q1.hid->EnumerateInterfaces();
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].path, board.Interface0Path());
    EXPECT_EQ(interfaces[0].interfaceNumber, 0);
    EXPECT_EQ(interfaces[1].path, board.InterfacePath());
    EXPECT_EQ(interfaces[1].interfaceNumber, 1);

    ASSERT_TRUE(Discover(q1, {&board}));
    EXPECT_EQ(q1.quilex.ReopenPath(), board.InterfacePath());
    EXPECT_EQ(board.Interface0Writes(), 0) << "nothing, not even the ID query, on interface 0";
  }
  rmdir(folder.c_str());
}

TEST_F(QuilexOnBus, NoBoardWithTheIdLeavesTheLinkUnbound) {
  auto two = Board(2, "A");
  Instance q1(bus.Path(), 1);
  EXPECT_FALSE(q1.quilex.DiscoverDevice());
  EXPECT_FALSE(q1.quilex.Active());
  EXPECT_EQ(q1.host.status, kStatusNotFound);
  // The board counts the query on its own thread, maybe after the host's 10 ms
  // wait is over (a loaded machine), so the count is awaited too.
  EXPECT_TRUE(Eventually([&] { return two->CommandCount(0x03) == 1; }));
  // The read and write handles were closed; only the query handle, which the
  // link keeps until it is destroyed, is still connected.
  EXPECT_TRUE(Eventually([&] { return two->ClientCount() == 1; }));
}

TEST_F(QuilexOnBus, SetupAndAPassArriveAsTheBoardDecodesThem) {
  auto one = Board(1, "A");
  Instance q(bus.Path(), 1);
  q.settings.QuilexUSELCD = 1;
  q.settings.QuilexNumRows = 2;
  q.settings.QuilexNumCols = 8;
  q.settings.QuilexUserLabel = {10, 11, 0, 0};
  q.host.labels[10] = "SPINDLE";
  q.host.labels[11] = "X 12.5";
  q.settings.QuilexUsePWMSpindle = 1;
  q.host.dros[99] = 0.25;
  q.host.leds[164] = true;
  one->SetPin(3, true);
  one->SetPin(40, true);

  ASSERT_TRUE(Discover(q, {one.get()}));
  q.quilex.ConfigureLcd(q.settings.QuilexNumRows, q.settings.QuilexNumCols);
  q.engine.UpdateCycle();

  EXPECT_TRUE(
      Eventually([&] { return one->LcdLines().size() == 2 && one->LcdLines()[1][0] == 'X'; }));
  EXPECT_EQ(one->LcdLines(), (std::vector<std::string>{"SPINDLE ", "X 12.5  "}));
  const auto pwm = one->Pwm();
  ASSERT_TRUE(pwm);
  EXPECT_EQ(pwm->channelMask, 1);
  EXPECT_EQ(pwm->duty[0], 10000u);
  EXPECT_EQ(pwm->period, 40000u);
  // The input poll reply was decoded by the engine within the pass or, when it
  // came after the pass's wait (a loaded machine), by the receive step that the
  // window's timer runs.
  EXPECT_TRUE(Eventually([&] {
    if (q.engine.Inputs().InputBitsLow.load() == 1u << 2) return true;
    q.quilex.OnTimer();
    return false;
  }));
  EXPECT_EQ(q.engine.Inputs().InputBitsLow.load(), 1u << 2);
  EXPECT_EQ(q.engine.Inputs().InputBitsHigh.load(), 1u << 7);
  EXPECT_EQ(one->State().badReports, 0);
}

TEST_F(QuilexOnBus, UnplugAndPlugFollowTheBusEvents) {
  auto three = Board(3, "A");
  auto one = Board(1, "B");
  Instance q(bus.Path(), 1);
  ASSERT_TRUE(Discover(q, {three.get(), one.get()}));
  ASSERT_FALSE(q.hid->HotPlugFds().empty());
  q.engine.UpdateCycle();
  ASSERT_TRUE(Eventually([&] { return one->CommandCount(0xCC) == 1; }));
  const int pinSetups = one->CommandCount(0x10);
  const int idQueries = one->CommandCount(0x03);

  one->Unplug();
  ASSERT_TRUE(q.PumpHotPlug([&] { return !q.quilex.Active(); }));
  const int before = one->TotalReports();
  q.engine.UpdateCycle();  // nothing is sent while removed
  EXPECT_EQ(one->TotalReports(), before);

  // Another board leaving and coming back does not disturb the unplugged link.
  const int seen = q.events;
  three->Unplug();
  ASSERT_TRUE(three->Plug());
  ASSERT_TRUE(q.PumpHotPlug([&] { return q.events >= seen + 4; }));  // mi_00 and mi_01, twice
  EXPECT_FALSE(q.quilex.Active());

  ASSERT_TRUE(one->Plug());
  ASSERT_TRUE(q.PumpHotPlug([&] { return q.quilex.Active(); }));
  one->SetEncoder(1, -42);
  q.engine.UpdateCycle();  // the encoder poll comes second
  EXPECT_TRUE(Eventually([&] { return one->CommandCount(0xCD) == 1; }));
  EXPECT_EQ(one->CommandCount(0x10), pinSetups);  // no set-up after a plug
  EXPECT_EQ(one->CommandCount(0x03), idQueries);  // and no ID query
  EXPECT_EQ(three->CommandCount(0x10), 0);
}

// A board that sends unrequested acks every 2 ms (faster than a read's wait
// runs out) neither holds the receive timer's step nor keeps the passes from
// polling it and decoding its replies.
TEST_F(QuilexOnBus, AFloodingBoardDoesNotHoldTheHostsThread) {
  auto one = Board(1, "A");
  Instance q(bus.Path(), 1);
  ASSERT_TRUE(Discover(q, {one.get()}));
  one->SetPin(7, true);
  one->SetFlood(2);
  ASSERT_TRUE(Eventually([&] { return one->FloodAcks() > 5; }));

  // A step without a bound would read the flood for ever; ending the flood
  // lets such a step return, so that the test fails instead of hanging.
  auto run = std::async(std::launch::async, [&] {
    for (int tick = 0; tick < 5; ++tick) q.quilex.OnTimer();
    for (int pass = 0; pass < 10; ++pass) q.engine.UpdateCycle();
  });
  const bool returned = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) one->SetFlood(0);
  run.wait();
  EXPECT_TRUE(returned) << "the host's thread was held by the flood";
  EXPECT_TRUE(Eventually([&] { return one->CommandCount(0xCD) == 5; }));
  EXPECT_EQ(one->CommandCount(0xCC), 5);
  EXPECT_EQ(q.engine.Inputs().InputBitsLow.load(), 1u << 6);
}

// A board that stops reading costs the host one timed-out write: the passes
// after it go on at the host's pace, the board is dropped a second later
// (status text unchanged, as on a removal), and when it reads again it is
// taken back and polled.
TEST_F(QuilexOnBus, AStalledBoardIsDroppedAndTakenBackWhenItReadsAgain) {
  auto one = Board(1, "A");
  Instance q(bus.Path(), 1);
  ASSERT_TRUE(Discover(q, {one.get()}));
  const int idQueries = one->CommandCount(0x03);
  q.engine.UpdateCycle();
  ASSERT_TRUE(Eventually([&] { return one->CommandCount(0xCC) == 1; }));
  const std::string status = q.host.status;

  one->StopReading();
  int passes = 0;
  const auto start = Clock::now();
  // The board's queue for the link's connection fills first, then the stall.
  while (q.quilex.Active() && Clock::now() - start < std::chrono::seconds(10)) {
    q.engine.UpdateCycle();
    ++passes;
  }
  EXPECT_FALSE(q.quilex.Active()) << "still active after " << passes << " passes";
  EXPECT_EQ(q.host.status, status);
  const int received = one->TotalReports();

  one->ResumeReading();
  ASSERT_TRUE(Eventually([&] {
    q.quilex.OnTimer();
    return q.quilex.Active();
  }));
  one->SetPin(9, true);
  q.engine.UpdateCycle();
  q.engine.UpdateCycle();
  EXPECT_TRUE(Eventually([&] { return one->TotalReports() > received; }));
  EXPECT_TRUE(Eventually([&] {
    q.quilex.OnTimer();
    q.engine.UpdateCycle();
    return q.engine.Inputs().InputBitsLow.load() == 1u << 8;
  }));
  EXPECT_EQ(one->CommandCount(0x03), idQueries) << "taken back without an ID query";
}

// The flush after binding drains the queue the link reads from: a stale
// input reply that another client's poll left on the read handle is gone.
TEST_F(QuilexOnBus, FlushDrainsTheReadHandlesQueue) {
  auto one = Board(1, "A");
  Instance q(bus.Path(), 1);
  ASSERT_TRUE(Discover(q, {one.get()}));
  ASSERT_TRUE(Eventually([&] { return one->ClientCount() == 3; }));
  one->SetPin(5, true);
  const int before = one->TotalReports();
  quilexsim::testing::RawClient other(one->InterfacePath(), 3);
  const HidBuffer poll = testing::HidFromHex("bb cc 00 00 00 00 01 88");
  ASSERT_TRUE(other.Send(poll.data(), poll.size()));
  ASSERT_TRUE(one->WaitForReports(before + 1, 1000));
  // The board answers every reader; the other client's copy shows it was sent.
  ASSERT_FALSE(other.Receive(1000).empty());

  q.quilex.FlushInputQueue();
  q.quilex.ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_EQ(q.engine.Inputs().InputBitsLow.load(), 0u) << "the stale reply was decoded";
}

// Two boards whose names differ only in letter case stay apart: neither
// instance is taken down by the other's removal, and an instance whose board
// left never takes over the other one at a later arrival.
TEST_F(QuilexOnBus, BoardsNamedApartOnlyByLetterCaseStayApart) {
  auto one = Board(1, "QXa1");
  auto three = Board(3, "QXA1");
  Instance q1(bus.Path(), 1);
  Instance q3(bus.Path(), 3);
  ASSERT_TRUE(Discover(q1, {three.get(), one.get()}));
  ASSERT_TRUE(Discover(q3, {three.get(), one.get()}));
  ASSERT_EQ(q1.quilex.ReopenPath(), one->InterfacePath());
  ASSERT_EQ(q3.quilex.ReopenPath(), three->InterfacePath());
  const int idQueries = three->CommandCount(0x03);  // "QXA1" sorts first: both asked it

  // Board 3 leaves (both of its interfaces): only instance 3 goes down.
  three->Unplug();
  ASSERT_TRUE(q3.PumpHotPlug([&] { return !q3.quilex.Active(); }));
  ASSERT_TRUE(q1.PumpHotPlug([&] { return q1.events >= 2; }));
  EXPECT_TRUE(q1.quilex.Active());
  ASSERT_TRUE(three->Plug());
  ASSERT_TRUE(q3.PumpHotPlug([&] { return q3.quilex.Active(); }));

  // Board 1 leaves; board 3 leaving and coming back is an arrival that must
  // not bind instance 1 to it.
  one->Unplug();
  ASSERT_TRUE(q1.PumpHotPlug([&] { return !q1.quilex.Active(); }));
  const int seen = q1.events;
  three->Unplug();
  ASSERT_TRUE(three->Plug());
  ASSERT_TRUE(q1.PumpHotPlug([&] { return q1.events >= seen + 4; }));
  EXPECT_FALSE(q1.quilex.Active());
  const int before = three->TotalReports();
  q1.engine.UpdateCycle();
  EXPECT_EQ(three->TotalReports(), before) << "instance 1 wrote to board 3";
  EXPECT_EQ(three->CommandCount(0x03), idQueries) << "no ID query after discovery";
}

}  // namespace
}  // namespace quilex
