// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus backend against real emulated boards on a private bus
// directory: names, access, the report exchange, late replies, removal and
// hot-plug, and the paths it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "device/quilex.h"
#include "platform/vhid/bus_dir.h"
#include "platform/vhid/vhid_platform.h"
#include "sim/device/emulated_board.h"
#include "tests/fakes/wire_hex.h"
#include "tests/sim/bus_test_support.h"

namespace quilex {
namespace {

using quilexsim::BoardOptions;
using quilexsim::EmulatedBoard;
using quilexsim::ReplyMode;
using quilexsim::testing::RawClient;
using quilexsim::testing::RawDevice;
using quilexsim::testing::TempBusDir;
using testing::HidFromHex;
using Clock = std::chrono::steady_clock;

constexpr const char* kIdQuery = "bb 03 00 00 00 00 01 bf";
constexpr const char* kInputPoll = "bb cc 00 00 00 00 01 88";

class VhidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.Path().empty());
    hid = CreateVirtualBusPlatform(bus.Path());
  }

  std::unique_ptr<EmulatedBoard> StartBoard(BoardOptions o) {
    o.busDir = bus.Path();
    auto board = std::make_unique<EmulatedBoard>(o);
    EXPECT_TRUE(board->Start());
    return board;
  }

  bool Send(HidHandle h, const char* hex) {
    return hid->Write(h, HidFromHex(hex), kWriteWaitMs) == WriteStatus::Written;
  }

  // Reads until a report with this code in report byte 1 comes, or times out.
  std::optional<HidBuffer> ReadCode(HidHandle h, uint8_t code, int timeoutMs = 1000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    HidBuffer buf{};
    while (Clock::now() < end) {
      const ReadStatus st = hid->Read(h, buf, 50);
      if (st == ReadStatus::Error) return std::nullopt;
      if (st == ReadStatus::Report && buf[2] == code) return buf;
    }
    return std::nullopt;
  }

  TempBusDir bus;
  std::unique_ptr<HidPlatform> hid;
};

TEST(VhidNames, ParsesOnlyTheContractForm) {
  struct Case {
    const char* name;
    bool valid;
    uint16_t vid = 0, pid = 0;
    int mi = 0;
    const char* serial = "";
  } cases[] = {
      {"hid#vid_1dc3&pid_1001&mi_01#QX1", true, 0x1dc3, 0x1001, 1, "QX1"},
      {"hid#vid_abcd&pid_00ef&mi_12#a_b-C9", true, 0xabcd, 0x00ef, 12, "a_b-C9"},
      {"hid#vid_1DC3&pid_1001&mi_01#QX1", false},  // upper-case hex
      {"hid#vid_1dc3&pid_1001&mi_1#QX1", false},   // one digit
      {"hid#vid_1dc3&pid_1001&mi_0a#QX1", false},  // not decimal
      {"hid#vid_1dc3&pid_1001&mi_01#", false},     // no serial
      {"hid#vid_1dc3&pid_1001&mi_01#Q.X", false},  // dot in the serial
      {"hid#vid_1dc3&pid_1001&mi_01#Q/X", false},
      {"hid#vid_1dc3&pid_1001#mi_01#QX1", false},
      {"hid#vid_1dc3&pid_10011&mi_01#QX1", false},
      {".qxsim-12-0", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseBusInterfaceName(c.name);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->vendorId, c.vid);
    EXPECT_EQ(parsed->productId, c.pid);
    EXPECT_EQ(parsed->interfaceNumber, c.mi);
    EXPECT_EQ(parsed->serial, c.serial);
    EXPECT_EQ(FormatBusInterfaceName(*parsed), c.name) << "the name reads back as written";
  }
  // Names the bus could not carry are not made.
  EXPECT_FALSE(FormatBusInterfaceName({0x1dc3, 0x1001, 1, ""}));
  EXPECT_FALSE(FormatBusInterfaceName({0x1dc3, 0x1001, 1, "a.b"}));
  EXPECT_FALSE(FormatBusInterfaceName({0x1dc3, 0x1001, 100, "A"}));
}

TEST_F(VhidTest, EnumeratesMatchingNamesSortedWithAttributesFromTheName) {
  BoardOptions a;
  a.deviceId = 3;
  a.serial = "B";
  a.withInterface0 = true;
  BoardOptions b;
  b.deviceId = 1;
  b.serial = "A";
  b.vendorId = 0x0abc;
  b.productId = 0x00de;
  auto boardA = StartBoard(a);
  auto boardB = StartBoard(b);
  // Names the bus must pass over.
  RawDevice upper(bus.Path() + "/hid#vid_1DC3&pid_1001&mi_01#U");
  RawDevice other(bus.Path() + "/socket");

  const std::vector<std::string> expected = {
      bus.Path() + "/hid#vid_0abc&pid_00de&mi_01#A",
      bus.Path() + "/hid#vid_1dc3&pid_1001&mi_00#B",
      bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#B",
  };
  EXPECT_EQ(hid->Enumerate(), expected);
  EXPECT_EQ(boardA->InterfacePath(), expected[2]);

  const uint16_t vids[] = {0x0abc, 0x1dc3, 0x1dc3};
  const uint16_t pids[] = {0x00de, 0x1001, 0x1001};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const HidHandle h = hid->Open(expected[i], HidAccess::None);
    ASSERT_NE(h, kInvalidHandle);
    const auto attributes = hid->Attributes(h);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->vendorId, vids[i]);
    EXPECT_EQ(attributes->productId, pids[i]);
    hid->Close(h);
    EXPECT_FALSE(hid->Attributes(h));
  }
}

TEST_F(VhidTest, AnswersTheIdQueryAndThePollOnlyToReaders) {
  BoardOptions o;
  o.deviceId = 3;
  auto board = StartBoard(o);
  board->SetPin(1, true);
  board->SetPin(55, true);
  board->SetAnalog(0, 0x0123);
  const std::string path = board->InterfacePath();
  const HidHandle query = hid->Open(path, HidAccess::None);
  const HidHandle reader = hid->Open(path, HidAccess::Read);
  const HidHandle writer = hid->Open(path, HidAccess::Write);
  ASSERT_NE(query, kInvalidHandle);
  ASSERT_NE(reader, kInvalidHandle);
  ASSERT_NE(writer, kInvalidHandle);

  ASSERT_TRUE(Send(writer, kIdQuery));
  const auto id = ReadCode(reader, 0x03);
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[0], 0);
  EXPECT_EQ((*id)[3], 3);  // report byte 2

  ASSERT_TRUE(Send(writer, kInputPoll));
  const auto poll = ReadCode(reader, 0xCC);
  ASSERT_TRUE(poll);
  // Input mask bytes 8-14 (pin 1 and pin 55), then channel 0 big-endian at 15-16.
  EXPECT_EQ((*poll)[9], 0x01);
  EXPECT_EQ((*poll)[15], 0x40);
  EXPECT_EQ((*poll)[16], 0x01);
  EXPECT_EQ((*poll)[17], 0x23);

  // Neither the query handle nor the writer asked to read.
  HidBuffer buf{};
  EXPECT_EQ(hid->Read(query, buf, 30), ReadStatus::Timeout);
  EXPECT_EQ(hid->Read(writer, buf, 30), ReadStatus::Timeout);
  EXPECT_EQ(board->CommandCount(0x03), 1);
  EXPECT_EQ(board->CommandCount(0xCC), 1);
}

TEST_F(VhidTest, WritesWithoutWriteAccessAreRefused) {
  auto board = StartBoard({});
  const std::string path = board->InterfacePath();
  const HidHandle reader = hid->Open(path, HidAccess::Read);
  const HidHandle query = hid->Open(path, HidAccess::None);
  EXPECT_FALSE(Send(reader, kIdQuery));
  EXPECT_FALSE(Send(query, kIdQuery));
  EXPECT_FALSE(Send(12345, kIdQuery));

  // A client that bypasses the backend is refused by the device itself.
  RawClient raw(path, 1);
  ASSERT_TRUE(raw.Connected());
  const auto message = HidFromHex(kIdQuery);
  ASSERT_TRUE(raw.Send(message.data(), message.size()));
  const HidHandle writer = hid->Open(path, HidAccess::Write);
  ASSERT_TRUE(Send(writer, kInputPoll));
  ASSERT_TRUE(board->WaitForReports(1, 1000));
  EXPECT_EQ(board->RefusedMessages(), 1);
  EXPECT_EQ(board->CommandCount(0x03), 0);
  // The reader sees the poll reply only: the refused query was never answered.
  const auto first = ReadCode(reader, 0xCC);
  ASSERT_TRUE(first);
  HidBuffer buf{};
  EXPECT_EQ(hid->Read(reader, buf, 30), ReadStatus::Timeout);
}

TEST_F(VhidTest, ALateReplyIsReadByTheNextRead) {
  auto board = StartBoard({});
  board->SetReplyMode(ReplyMode::Slow, 80);
  const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
  const HidHandle writer = hid->Open(board->InterfacePath(), HidAccess::Write);
  ASSERT_TRUE(Send(writer, kIdQuery));
  HidBuffer buf{};
  EXPECT_EQ(hid->Read(reader, buf, 10), ReadStatus::Timeout);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(hid->Read(reader, buf, 10), ReadStatus::Report);
  EXPECT_EQ(buf[2], 0x03);
  EXPECT_EQ(buf[3], 1);
  // Exactly one reply: nothing doubled, nothing left behind.
  EXPECT_EQ(hid->Read(reader, buf, 30), ReadStatus::Timeout);
}

TEST_F(VhidTest, SilentBoardNeverAnswers) {
  auto board = StartBoard({});
  board->SetReplyMode(ReplyMode::Silent);
  const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
  const HidHandle writer = hid->Open(board->InterfacePath(), HidAccess::Write);
  ASSERT_TRUE(Send(writer, kIdQuery));
  ASSERT_TRUE(board->WaitForReports(1, 1000));
  HidBuffer buf{};
  EXPECT_EQ(hid->Read(reader, buf, 50), ReadStatus::Timeout);
}

TEST_F(VhidTest, UnpluggedBoardFailsReadsAndWritesWithinTheWait) {
  auto board = StartBoard({});
  const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
  const HidHandle writer = hid->Open(board->InterfacePath(), HidAccess::Write);
  ASSERT_TRUE(Send(writer, kIdQuery));
  ASSERT_TRUE(board->WaitForReports(1, 1000));
  board->Unplug();
  EXPECT_TRUE(hid->Enumerate().empty());
  HidBuffer buf{};
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(hid->Read(reader, buf, 200), ReadStatus::Error);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(Send(writer, kInputPoll));  // and no SIGPIPE kills the test
  }
  EXPECT_EQ(hid->Open(board->InterfacePath(), HidAccess::Read), kInvalidHandle);
  hid->FlushInput(reader);  // nothing to drain, must not block
}

TEST_F(VhidTest, EveryReadReturnsWithinItsTimeout) {
  auto board = StartBoard({});
  board->SetReplyMode(ReplyMode::Silent);
  const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
  HidBuffer buf{};
  for (int timeout : {0, 10, 50}) {
    const auto start = Clock::now();
    EXPECT_EQ(hid->Read(reader, buf, timeout), ReadStatus::Timeout);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeout + 500));
  }
}

TEST_F(VhidTest, FlushInputDropsQueuedReports) {
  auto board = StartBoard({});
  const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
  const HidHandle writer = hid->Open(board->InterfacePath(), HidAccess::Write);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Send(writer, kInputPoll));
  ASSERT_TRUE(board->WaitForReports(5, 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hid->FlushInput(reader);
  HidBuffer buf{};
  EXPECT_EQ(hid->Read(reader, buf, 30), ReadStatus::Timeout);
}

TEST_F(VhidTest, ShortMessagesAreZeroFilledAndLongOnesCut) {
  const std::string path = bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#RAW";
  RawDevice device(path);
  ASSERT_TRUE(device.Listening());
  const HidHandle reader = hid->Open(path, HidAccess::Read);
  ASSERT_NE(reader, kInvalidHandle);
  ASSERT_EQ(device.AcceptClient(), 1);

  ASSERT_TRUE(device.Send({0x00, 0xbb, 0xcc, 0x07}));
  std::vector<uint8_t> longMessage(100, 0x5a);
  ASSERT_TRUE(device.Send(longMessage));
  ASSERT_TRUE(device.Send({0x00, 0xbb, 0xcd}));

  HidBuffer buf;
  buf.fill(0xEE);
  ASSERT_EQ(hid->Read(reader, buf, 500), ReadStatus::Report);
  EXPECT_EQ(buf[1], 0xbb);
  EXPECT_EQ(buf[3], 0x07);
  EXPECT_TRUE(std::all_of(buf.begin() + 4, buf.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(hid->Read(reader, buf, 500), ReadStatus::Report);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0x5a; }));
  // The cut-off tail is not delivered as a report of its own.
  ASSERT_EQ(hid->Read(reader, buf, 500), ReadStatus::Report);
  EXPECT_EQ(buf[2], 0xcd);

  device.CloseClient();
  EXPECT_EQ(hid->Read(reader, buf, 500), ReadStatus::Error);
}

// A batch read takes the reports queued, in order, each as Read stores one
// (a short one zero-filled), at most as many as it has room for, the rest
// staying for the next; without a wait it only looks, with one it takes the
// report that comes during the wait, and a closed device ends it.
TEST_F(VhidTest, ReadQueuedTakesEverythingQueuedInOrder) {
  using namespace std::chrono_literals;
  const std::string path = bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#BATCH";
  RawDevice device(path);
  ASSERT_TRUE(device.Listening());
  const HidHandle reader = hid->Open(path, HidAccess::Read);
  ASSERT_NE(reader, kInvalidHandle);
  ASSERT_EQ(device.AcceptClient(), 1);
  for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(device.Send({0x00, 0xbb, 0xcc, i}));

  std::array<HidBuffer, 3> few;
  for (HidBuffer& b : few) b.fill(0xEE);
  ASSERT_EQ(hid->ReadQueued(reader, few, 0us), 3U);
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(few[i][2], 0xcc);
    EXPECT_EQ(few[i][3], i);
    EXPECT_TRUE(std::all_of(few[i].begin() + 4, few[i].end(), [](uint8_t b) { return b == 0; }));
  }
  std::array<HidBuffer, 8> many{};
  ASSERT_EQ(hid->ReadQueued(reader, many, 0us), 2U);
  EXPECT_EQ(many[0][3], 3);
  EXPECT_EQ(many[1][3], 4);
  EXPECT_EQ(hid->ReadQueued(reader, many, 0us), 0U);
  EXPECT_EQ(hid->ReadQueued(reader, many, 20ms), 0U) << "nothing came in the wait";

  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    device.Send({0x00, 0xbb, 0xcd});
  });
  EXPECT_EQ(hid->ReadQueued(reader, many, 10s), 1U);
  EXPECT_EQ(many[0][2], 0xcd);
  later.join();

  ASSERT_TRUE(device.Send({0x00, 0xbb, 0xcc, 9}));
  device.CloseClient();
  ASSERT_EQ(hid->ReadQueued(reader, many, 500ms), 1U) << "the report before the close counts";
  EXPECT_EQ(many[0][3], 9);
  EXPECT_EQ(hid->ReadQueued(reader, many, 500ms), 0U);
  EXPECT_EQ(hid->ReadQueued(12345, many, 0us), 0U);
}

// The two polls handed over in one call reach the board in order and are
// both answered; a writer whose device stopped reading writes what has room
// and no more, without waiting.
TEST_F(VhidTest, WriteQueuedHandsSeveralReportsOverAtOnce) {
  using namespace std::chrono_literals;
  auto board = StartBoard({});
  const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
  const HidHandle writer = hid->Open(board->InterfacePath(), HidAccess::Write);
  const std::array<HidBuffer, 2> polls = {FrameShort(BuildInputPoll()),
                                          FrameShort(BuildEncoderPoll())};
  ASSERT_EQ(hid->WriteQueued(writer, polls), 2U);
  EXPECT_EQ(hid->WriteQueued(reader, polls), 0U) << "a reader does not write";
  std::vector<uint8_t> codes;
  std::array<HidBuffer, 8> got{};
  for (int i = 0; i < 20 && codes.size() < 2; ++i) {
    const std::size_t n = hid->ReadQueued(reader, got, 100ms);
    for (std::size_t k = 0; k < n; ++k) codes.push_back(got[k][2]);
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{0xcc, 0xcd}));

  const std::string deaf = bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#DEAF";
  RawDevice device(deaf);  // accepts, then never reads
  ASSERT_TRUE(device.Listening());
  const HidHandle stuck = hid->Open(deaf, HidAccess::Write);
  ASSERT_EQ(device.AcceptClient(), 2);
  std::size_t written = 0;
  std::vector<HidBuffer> burst(16, FrameShort(BuildInputPoll()));
  for (int i = 0; i < 10000; ++i) {
    const std::size_t n = hid->WriteQueued(stuck, burst);
    written += n;
    if (n < burst.size()) break;
  }
  EXPECT_GT(written, 0U);
  EXPECT_EQ(hid->WriteQueued(stuck, burst), 0U) << "the queue is full";
}

TEST_F(VhidTest, OpenDoesNotWaitForADeviceThatStoppedAccepting) {
  const std::string path = bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#STUCK";
  RawDevice device(path);  // listens with a small backlog and never accepts
  ASSERT_TRUE(device.Listening());
  int opened = 0;
  for (int i = 0; i < 64; ++i) {
    if (hid->Open(path, HidAccess::Read) != kInvalidHandle) ++opened;
  }
  // Some connections fit the backlog; the rest fail instead of blocking.
  EXPECT_GT(opened, 0);
  EXPECT_LT(opened, 64);
}

TEST_F(VhidTest, WriteGivesUpOnADeviceThatStoppedReading) {
  const std::string path = bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#DEAF";
  RawDevice device(path);  // accepts, then never reads
  ASSERT_TRUE(device.Listening());
  const HidHandle writer = hid->Open(path, HidAccess::Write);
  ASSERT_EQ(device.AcceptClient(), 2);
  const auto report = HidFromHex(kInputPoll);
  int written = 0;
  WriteStatus status = WriteStatus::Written;
  for (int i = 0; i < 100000 && status == WriteStatus::Written; ++i) {
    const auto start = Clock::now();
    status = hid->Write(writer, report, kWriteWaitMs);
    if (status == WriteStatus::Written) ++written;
    ASSERT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  }
  // Once the device's queue is full: no room, which is not a lost device.
  EXPECT_EQ(status, WriteStatus::Timeout);
  EXPECT_GT(written, 0);
  // Without a wait the full queue answers at once; a closed device is an error.
  EXPECT_EQ(hid->Write(writer, report, 0), WriteStatus::Timeout);
  device.CloseClient();
  EXPECT_EQ(hid->Write(writer, report, kWriteWaitMs), WriteStatus::Error);
}

TEST_F(VhidTest, HotPlugReportsArrivalAndRemovalWithPaths) {
  ASSERT_TRUE(hid->StartHotPlug());
  ASSERT_EQ(hid->HotPlugFds().size(), 1u);
  BoardOptions o;
  o.withInterface0 = true;
  auto board = StartBoard(o);

  auto waitEvents = [&](std::size_t count) {
    std::vector<HotPlugEvent> events;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (events.size() < count && Clock::now() < end) {
      pollfd p{hid->HotPlugFds()[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        for (auto& ev : hid->TakeHotPlugEvents()) events.push_back(ev);
      }
    }
    return events;
  };
  using Kind = HotPlugEvent::Kind;
  auto arrivals = waitEvents(2);
  ASSERT_EQ(arrivals.size(), 2u);  // the temporary names are not events
  EXPECT_EQ(arrivals[0].kind, Kind::Arrival);
  EXPECT_EQ(arrivals[0].path, board->Interface0Path());
  EXPECT_EQ(arrivals[1].kind, Kind::Arrival);
  EXPECT_EQ(arrivals[1].path, board->InterfacePath());

  board->Unplug();
  auto removals = waitEvents(2);
  ASSERT_EQ(removals.size(), 2u);
  for (const auto& ev : removals) EXPECT_EQ(ev.kind, Kind::Removal);
  EXPECT_EQ(removals[1].path, board->InterfacePath());

  ASSERT_TRUE(board->Plug());
  auto again = waitEvents(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].kind, Kind::Arrival);
  EXPECT_EQ(again[1].path, board->InterfacePath());
  EXPECT_TRUE(hid->TakeHotPlugEvents().empty());  // drained, does not block

  hid->StopHotPlug();
  EXPECT_TRUE(hid->HotPlugFds().empty());
}

// Names compare exactly, as the file system's do: two boards whose serials
// differ only in letter case are two boards, and a path whose board is gone
// opens nothing even while the other one is present.
TEST_F(VhidTest, NamesInOtherLetterCaseAreOtherBoards) {
  BoardOptions lower;
  lower.serial = "QXa1";
  lower.deviceId = 1;
  BoardOptions upper;
  upper.serial = "QXA1";
  upper.deviceId = 3;
  auto one = StartBoard(lower);
  auto three = StartBoard(upper);
  ASSERT_NE(one->InterfacePath(), three->InterfacePath());

  for (const auto* board : {one.get(), three.get()}) {
    const HidHandle writer = hid->Open(board->InterfacePath(), HidAccess::Write);
    const HidHandle reader = hid->Open(board->InterfacePath(), HidAccess::Read);
    ASSERT_TRUE(Send(writer, kIdQuery));
    const auto id = ReadCode(reader, 0x03);
    ASSERT_TRUE(id);
    EXPECT_EQ((*id)[3], board == one.get() ? 1 : 3);
    hid->Close(writer);
    hid->Close(reader);
  }

  const std::string gone = one->InterfacePath();
  one->Stop();
  for (HidAccess access : {HidAccess::None, HidAccess::Read, HidAccess::Write}) {
    EXPECT_EQ(hid->Open(gone, access), kInvalidHandle);
  }
}

TEST_F(VhidTest, OpenRefusesPathsOutsideTheBusAndCreatesNothing) {
  auto board = StartBoard({});
  const std::string name = "hid#vid_1dc3&pid_1001&mi_01#QXSIM1";
  ASSERT_EQ(board->InterfacePath(), bus.Path() + "/" + name);
  // A socket of the right name elsewhere, reached through a link in the bus.
  TempBusDir elsewhere;
  RawDevice outside(elsewhere.Path() + "/" + name);
  ASSERT_EQ(symlink((elsewhere.Path() + "/" + name).c_str(),
                    (bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#LINK").c_str()),
            0);
  // A plain file that carries a matching name.
  const std::string plain = bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#FILE";
  FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const auto before = bus.Names();

  const std::string refused[] = {
      elsewhere.Path() + "/" + name,
      bus.Path() + "/../" + bus.Path().substr(5) + "/" + name,
      bus.Path() + "//" + name,
      bus.Path() + "/./" + name,
      bus.Path() + "/sub/" + name,
      bus.Path() + "/" + name + "/",
      bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#MISSING",
      bus.Path() + "/hid#vid_1dc3&pid_1001&mi_01#LINK",
      plain,
      bus.Path() + "x/" + name,
      name,
      "",
  };
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(hid->Open(path, HidAccess::Write), kInvalidHandle);
  }
  auto after = bus.Names();
  std::sort(after.begin(), after.end());
  auto sortedBefore = before;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  EXPECT_EQ(after, sortedBefore);
  EXPECT_NE(hid->Open(board->InterfacePath(), HidAccess::Write), kInvalidHandle);
}

TEST(VhidBusDir, ADirectoryThatIsNotOursIsNotUsed) {
  TempBusDir real;
  const std::string link = real.Path() + "-link";
  ASSERT_EQ(symlink(real.Path().c_str(), link.c_str()), 0);
  EXPECT_TRUE(EnsureBusDir(real.Path()));
  EXPECT_FALSE(EnsureBusDir(link));
  const std::string created = real.Path() + "/made";
  EXPECT_TRUE(EnsureBusDir(created));
  struct stat st {};
  ASSERT_EQ(stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  rmdir(created.c_str());
  unlink(link.c_str());
}

// The bus is one user's: a folder anyone may write to (where anyone could
// plant a board) is refused with its mode and the remedy, and so is a
// folder or a board socket of another user, whatever the folder's mode.
TEST(VhidBusDir, OnlyAFolderOfTheUsersOwnWritableByNoOneElseIsUsed) {
  TempBusDir bus;
  struct Case {
    mode_t mode;
    bool usable;
  };
  for (const Case& c : {Case{0700, true}, Case{0750, true}, Case{0755, true}, Case{0770, false},
                        Case{0707, false}, Case{0777, false}, Case{01777, false}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(bus.Path().c_str(), c.mode), 0);
    std::string why;
    EXPECT_EQ(BusDirUsable(bus.Path(), &why), c.usable);
    EXPECT_EQ(EnsureBusDir(bus.Path()), c.usable);
    if (!c.usable) {
      EXPECT_NE(why.find("may be written by group or others"), std::string::npos) << why;
      EXPECT_NE(why.find("chmod 700 " + bus.Path()), std::string::npos) << why;
    }
  }
  ASSERT_EQ(chmod(bus.Path().c_str(), 0700), 0);
  std::string why = "x";
  EXPECT_FALSE(BusDirUsable(bus.Path() + "/missing", &why));
  EXPECT_EQ(why, "") << "no folder: no bus, nothing to say";
}

TEST(VhidBusDir, AnotherUsersBoardIsNeverJoined) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another user";
  TempBusDir bus;
  const std::string name = "hid#vid_1dc3&pid_1001&mi_01#PLANTED";
  RawDevice planted(bus.Path() + "/" + name);
  ASSERT_TRUE(planted.Listening());
  ASSERT_EQ(chown((bus.Path() + "/" + name).c_str(), 65534, 65534), 0);
  auto hid = CreateVirtualBusPlatform(bus.Path());

  // Made 0777 (by mistake, or by the other user before it was given away):
  // nothing is listed, and the reason is given.
  ASSERT_EQ(chmod(bus.Path().c_str(), 0777), 0);
  EXPECT_TRUE(hid->Enumerate().empty());
  EXPECT_NE(hid->EnumerationProblem().find("mode 0777"), std::string::npos)
      << hid->EnumerationProblem();
  EXPECT_EQ(hid->Open(bus.Path() + "/" + name, HidAccess::Write), kInvalidHandle);

  // In a folder of the user's own, the other user's socket is listed but
  // never opened.
  ASSERT_EQ(chmod(bus.Path().c_str(), 0700), 0);
  EXPECT_EQ(hid->Enumerate().size(), 1u);
  EXPECT_EQ(hid->EnumerationProblem(), "");
  EXPECT_EQ(hid->Open(bus.Path() + "/" + name, HidAccess::Write), kInvalidHandle);
  EXPECT_NE(hid->LastOpenError().find("belongs to another user (uid 65534)"), std::string::npos)
      << hid->LastOpenError();

  // A folder of another user is refused too.
  ASSERT_EQ(chown(bus.Path().c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_FALSE(BusDirUsable(bus.Path(), &why));
  EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
  ASSERT_EQ(chown(bus.Path().c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace quilex
