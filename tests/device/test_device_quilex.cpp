// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery and binding by device ID, the send and receive steps and hot-plug,
// run against scripted boards on the in-memory HID platform.
#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/quilex.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/fake_host.h"

namespace quilex {
namespace {

using testing::CodeOf;
using testing::Delivery;
using testing::FakeDeviceWindow;
using testing::FakeHidInterface;
using testing::FakeHidPlatform;
using testing::HidFromHex;
using testing::ReportHex;

constexpr uint8_t kIdQuery = 0x03;
constexpr uint8_t kInputPoll = 0xCC;
constexpr uint8_t kEncoderPoll = 0xCD;

struct StatusHost : testing::FakeHost {
  std::vector<std::string> statusLog;
  void SetStatusText(std::string_view text) override {
    statusLog.emplace_back(text);
    FakeHost::SetStatusText(text);
  }
};

// Records each reply handed over: 'I'nput or 'E'ncoder, and report byte 8
// (the marker that Reply() puts there), read back from the parsed record;
// and the 65 bytes the link had read for it.
struct RecordingHandler : ReplyHandler {
  const Quilex* link = nullptr;
  std::vector<std::pair<char, uint8_t>> calls;
  std::vector<HidBuffer> read;
  void OnInputReply(const InputReply& r) override {
    Record('I', static_cast<uint8_t>(r.inputBitsLow & 0xFFu));
  }
  void OnEncoderReply(const EncoderReply& r) override {
    Record('E', static_cast<uint8_t>(r.counts[0] & 0xFF));
  }
  void Record(char kind, uint8_t marker) {
    calls.emplace_back(kind, marker);
    read.push_back(link->ReceiveBuffer());
  }
};

std::string InterfacePath(const std::string& serial, int number) {
  return "/run/vhid/hid#vid_1dc3&pid_1001&mi_0" + std::to_string(number) + "#" + serial;
}

HidBuffer Reply(uint8_t code, uint8_t marker = 0) {
  HidBuffer b{};
  b[1] = kReportHeader;
  b[2] = code;
  b[9] = marker;  // report byte 8, tells replies apart
  return b;
}

class DeviceLink : public ::testing::Test {
 protected:
  // A board with its two HID interfaces, interface 0 enumerated first.
  FakeHidInterface& AddBoard(const std::string& serial, std::optional<uint8_t> id) {
    hid.AddInterface(InterfacePath(serial, 0), kQuilexVendorId, kQuilexProductId);
    FakeHidInterface& i1 =
        hid.AddInterface(InterfacePath(serial, 1), kQuilexVendorId, kQuilexProductId);
    i1.deviceId = id;
    return i1;
  }

  Quilex& Make(int instance = 1) {
    quilex = std::make_unique<Quilex>(settings, host, hid, instance);
    quilex->SetWindow(&window);
    handler.link = quilex.get();
    quilex->SetReplyHandler(&handler);
    return *quilex;
  }

  // The waits of a pass end by its hold, counted on the link's clock: a clock
  // that stands still at a fresh pass's start keeps a slow machine (the
  // emulated arm64 suite) from shortening the waits a test checks.
  void HoldClockAtPassStart() {
    quilex->SetClock([start = std::chrono::steady_clock::now()] { return start; });
    quilex->BeginPass();
  }

  // Discovery with board "A" of ID 1 bound; its writes are cleared.
  FakeHidInterface& Bound() {
    FakeHidInterface& board = AddBoard("A", 1);
    EXPECT_TRUE(Make(1).DiscoverDevice());
    board.written.clear();
    return board;
  }

  PluginSettings settings;
  StatusHost host;
  FakeHidPlatform hid;
  FakeDeviceWindow window;
  RecordingHandler handler;
  std::unique_ptr<Quilex> quilex;
};

struct TwoBoards {
  bool idThreeFirst;
  int instance;
};

class TwoBoardDiscovery : public DeviceLink, public ::testing::WithParamInterface<TwoBoards> {};

TEST_P(TwoBoardDiscovery, EachInstanceBindsItsOwnBoard) {
  const auto [idThreeFirst, instance] = GetParam();
  FakeHidInterface& first = AddBoard("first", idThreeFirst ? 3 : 1);
  FakeHidInterface& second = AddBoard("second", idThreeFirst ? 1 : 3);
  FakeHidInterface& mine = (first.deviceId == instance) ? first : second;
  FakeHidInterface& other = (&mine == &first) ? second : first;

  ASSERT_TRUE(Make(instance).DiscoverDevice());
  EXPECT_TRUE(quilex->Active());
  EXPECT_EQ(quilex->DevicePath(), mine.path);
  EXPECT_EQ(quilex->ReopenPath(), mine.path);
  EXPECT_EQ(host.statusLog, (std::vector<std::string>{" Quilex Found and Initialized.",
                                                      "Quilex IO Device up and running."}));
  ASSERT_FALSE(mine.written.empty());
  EXPECT_EQ(CodeOf(mine.written.front()), kIdQuery);
  EXPECT_EQ(mine.flushes, 1);
  // The other board got at most the ID query and holds no handle of ours.
  EXPECT_EQ(other.written.size(), &other == &first ? 1u : 0u);
  EXPECT_EQ(hid.OpenHandleCount(other.path), 0);
  EXPECT_EQ(hid.OpenHandleCount(mine.path), 3);  // query, read, write
  for (const char* serial : {"first", "second"}) {
    EXPECT_TRUE(hid.Interface(InterfacePath(serial, 0)).written.empty());
  }

  quilex.reset();
  EXPECT_EQ(hid.OpenHandleCount(), 0);
  EXPECT_EQ(hid.badCloses, 0);
  EXPECT_FALSE(hid.hotPlugStarted);
  EXPECT_EQ(window.stopCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoBoardDiscovery,
                         ::testing::Values(TwoBoards{false, 1}, TwoBoards{false, 3},
                                           TwoBoards{true, 1}, TwoBoards{true, 3}));

TEST_F(DeviceLink, ForeignDevicesAndInterfaceZeroAreNeverWritten) {
  FakeHidInterface& mouse =
      hid.AddInterface("/run/vhid/hid#vid_046d&pid_c077&mi_01#M", 0x046D, 0xC077);
  FakeHidInterface& wrongProduct =
      hid.AddInterface("/run/vhid/hid#vid_1dc3&pid_1002&mi_01#P", kQuilexVendorId, 0x1002);
  FakeHidInterface& board = AddBoard("A", 1);
  FakeHidInterface& zero = hid.Interface(InterfacePath("A", 0));

  ASSERT_TRUE(Make(1).DiscoverDevice());
  EXPECT_TRUE(mouse.written.empty());
  EXPECT_TRUE(wrongProduct.written.empty());
  EXPECT_TRUE(zero.written.empty());
  EXPECT_EQ(hid.OpenHandleCount(mouse.path) + hid.OpenHandleCount(wrongProduct.path) +
                hid.OpenHandleCount(zero.path),
            0);
  EXPECT_EQ(ReportHex(board.written.at(0)), ReportHex(HidFromHex("bb 03 00 00 00 00 01 bf")));
}

struct UnboundCase {
  const char* name;
  std::function<void(FakeHidInterface&)> script;
  std::size_t idQueries;
};

class UnboundDiscovery : public DeviceLink, public ::testing::WithParamInterface<UnboundCase> {};

TEST_P(UnboundDiscovery, ReportsNoDeviceAndLeavesNothingOpen) {
  FakeHidInterface& board = AddBoard("A", 1);
  GetParam().script(board);

  EXPECT_FALSE(Make(1).DiscoverDevice());
  EXPECT_FALSE(quilex->Active());
  EXPECT_FALSE(quilex->Bound());
  EXPECT_EQ(host.status, " No Quilex Device found.");
  EXPECT_EQ(host.statusLog.size(), 1u);
  EXPECT_EQ(window.timerStarts, std::vector<int>{kReceiveTimerMs});
  EXPECT_TRUE(quilex->ReopenPath().empty());
  EXPECT_EQ(board.WrittenWithCode(kIdQuery).size(), GetParam().idQueries);
  EXPECT_EQ(board.written.size(), GetParam().idQueries) << "no set-up for an unbound board";
  EXPECT_EQ(hid.OpenHandleCount(board.path, HidAccess::Read), 0);
  EXPECT_EQ(hid.OpenHandleCount(board.path, HidAccess::Write), 0);
  for (int wait : hid.readWaits) EXPECT_EQ(wait, kReadWaitMs);
  EXPECT_LE(hid.readWaits.size(), 1u) << "one read for the ID reply";

  // Unbound, the timer's receive step never touches the board.
  const std::size_t reads = hid.readWaits.size();
  quilex->OnTimer();
  EXPECT_EQ(hid.readWaits.size(), reads);

  quilex.reset();
  EXPECT_EQ(hid.OpenHandleCount(), 0);
  EXPECT_EQ(hid.badCloses, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnboundDiscovery,
    ::testing::Values(
        UnboundCase{"AnswersId2", [](FakeHidInterface& b) { b.deviceId = 2; }, 1},
        UnboundCase{"NeverAnswers", [](FakeHidInterface& b) { b.deviceId.reset(); }, 1},
        UnboundCase{"AnswersTooLate", [](FakeHidInterface& b) { b.idDelivery = Delivery::Late; },
                    1},
        UnboundCase{"ReadOpenFails", [](FakeHidInterface& b) { b.failOpenRead = true; }, 0},
        UnboundCase{"WriteOpenFails", [](FakeHidInterface& b) { b.failOpenWrite = true; }, 0},
        UnboundCase{"AttributesFail", [](FakeHidInterface& b) { b.failAttributes = true; }, 0},
        UnboundCase{"Absent", [](FakeHidInterface& b) { b.present = false; }, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(DeviceLink, NoBoardAtAll) {
  FakeHidInterface& keyboard =
      hid.AddInterface("/run/vhid/hid#vid_046d&pid_c31c&mi_01#K", 0x046D, 0xC31C);
  EXPECT_FALSE(Make(1).DiscoverDevice());
  EXPECT_TRUE(keyboard.written.empty());
  EXPECT_EQ(hid.OpenHandleCount(), 0) << "a foreign device's query handle is closed at once";
  EXPECT_EQ(host.status, " No Quilex Device found.");
  EXPECT_EQ(window.timerStarts, std::vector<int>{kReceiveTimerMs});
  EXPECT_EQ(hid.hotPlugStarts, 0) << "no notifications without a candidate";
  // A later arrival cannot bind anything.
  const int opens = hid.opens;
  AddBoard("A", 1);
  quilex->OnDeviceChange({HotPlugEvent::Kind::Arrival, InterfacePath("A", 1)});
  EXPECT_FALSE(quilex->Active());
  EXPECT_EQ(hid.opens, opens);
}

// A board that is there but cannot be opened (no permission: no udev rule)
// keeps the status text of no board found, which other programs may read,
// and the backend's reason goes beside it, once, naming the node, the
// system's reason and the remedy. Refusals of other devices, or of the
// board's interface 0, are nobody's business.
TEST_F(DeviceLink, ABoardThatCannotBeOpenedSaysWhyBesideTheStatusText) {
  const std::string denied =
      "cannot open /dev/hidraw3: Permission denied (the board is there, but this user may not "
      "open it: install the udev rule 70-quilex.rules ...)";
  struct Case {
    const char* name;
    std::function<void(FakeHidInterface& i0, FakeHidInterface& i1, FakeHidInterface& other)> fail;
    bool reported;
  };
  const Case cases[] = {
      {"QueryOpen", [&](auto&, auto& i1, auto&) { i1.failOpenQuery = true; }, true},
      {"ReadOpen", [&](auto&, auto& i1, auto&) { i1.failOpenRead = true; }, true},
      {"WriteOpen", [&](auto&, auto& i1, auto&) { i1.failOpenWrite = true; }, true},
      {"InterfaceZero", [&](auto& i0, auto&, auto&) { i0.failOpenQuery = true; }, false},
      {"ForeignDevice", [&](auto&, auto&, auto& other) { other.failOpenQuery = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHidPlatform platform;
    StatusHost statusHost;
    FakeHidInterface& other =
        platform.AddInterface("/run/vhid/hid#vid_046d&pid_c31c&mi_01#K", 0x046D, 0xC31C);
    FakeHidInterface& i0 =
        platform.AddInterface(InterfacePath("A", 0), kQuilexVendorId, kQuilexProductId);
    FakeHidInterface& i1 =
        platform.AddInterface(InterfacePath("A", 1), kQuilexVendorId, kQuilexProductId);
    i1.deviceId = 2;  // not ours: discovery binds nothing in every case
    for (FakeHidInterface* i : {&other, &i0, &i1}) i->openError = denied;
    c.fail(i0, i1, other);
    Quilex link(settings, statusHost, platform, 1);
    EXPECT_FALSE(link.DiscoverDevice());
    EXPECT_EQ(statusHost.status, kStatusNotFound);
    EXPECT_EQ(statusHost.problems,
              c.reported ? std::vector<std::string>{denied} : std::vector<std::string>{});
  }
}

TEST_F(DeviceLink, HotPlugRegistrationIsRenewedPerCandidate) {
  AddBoard("other", 3);
  AddBoard("mine", 1);
  ASSERT_TRUE(Make(1).DiscoverDevice());
  EXPECT_EQ(hid.hotPlugStarts, 2);
  EXPECT_EQ(hid.hotPlugStops, 1) << "the first registration is released before the second";
  EXPECT_EQ(window.watchCalls, 2);
  EXPECT_EQ(quilex->DevicePath(), InterfacePath("mine", 1));
}

TEST_F(DeviceLink, StaleInputIsFlushedAfterBinding) {
  FakeHidInterface& board = AddBoard("A", 1);
  board.AnswerOnce(kIdQuery, Reply(kInputPoll, 0x77));  // queued behind the ID reply
  ASSERT_TRUE(Make(1).DiscoverDevice());
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_TRUE(handler.calls.empty());
}

// Interface paths compare exactly: a removal whose path differs only in
// letter case is another board's, and leaves the link alone.
TEST_F(DeviceLink, RemovalClosesTheLinkOnlyForItsExactPath) {
  FakeHidInterface& board = Bound();
  std::string upper = board.path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  quilex->OnDeviceChange({HotPlugEvent::Kind::Removal, upper});
  EXPECT_TRUE(quilex->Active());
  EXPECT_EQ(hid.OpenHandleCount(board.path), 3);

  hid.Unplug(board.path);
  quilex->OnDeviceChange({HotPlugEvent::Kind::Removal, board.path});
  EXPECT_FALSE(quilex->Active());
  EXPECT_EQ(hid.OpenHandleCount(board.path, HidAccess::Read), 0);
  EXPECT_EQ(hid.OpenHandleCount(board.path, HidAccess::Write), 0);

  // Sending with the write handle gone is a silent no-op; so is receiving.
  const std::size_t writes = hid.writeLog.size();
  const std::size_t reads = hid.readWaits.size();
  quilex->SendShortReport(BuildInputPoll());
  quilex->SendLongReport(BuildLcdOperation(kLcdSubClear), kLcdLength);
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_EQ(hid.writeLog.size(), writes);
  EXPECT_EQ(hid.readWaits.size(), reads);

  quilex.reset();
  EXPECT_EQ(hid.badCloses, 0) << "handles closed at removal are not closed again";
  EXPECT_EQ(hid.OpenHandleCount(), 0);
}

TEST_F(DeviceLink, RemovalOfAnotherInterfaceIsIgnored) {
  FakeHidInterface& board = Bound();
  quilex->OnDeviceChange({HotPlugEvent::Kind::Removal, InterfacePath("A", 0)});
  quilex->OnDeviceChange({HotPlugEvent::Kind::Removal, board.path + "x"});
  EXPECT_TRUE(quilex->Active());
  quilex->SendShortReport(BuildInputPoll());
  EXPECT_EQ(board.written.size(), 1u);
}

TEST_F(DeviceLink, ReplugReopensWithoutIdQueryOrSetUp) {
  settings.QuilexUseLEDrangeOutput = 1;
  settings.QuilexStartULEDrangeOutput = 1;
  settings.QuilexEndULEDrangeOutput = 3;
  FakeHidInterface& board = Bound();

  hid.Unplug(board.path);
  hid.Plug(board.path);
  quilex->OnHotPlugReadable();  // removal, then arrival
  EXPECT_TRUE(quilex->Active());
  EXPECT_TRUE(board.written.empty()) << "no ID query, no pin set-up again";
  EXPECT_EQ(hid.OpenHandleCount(board.path), 3);

  // Polling resumes on the new handles.
  board.AnswerEvery(kInputPoll, Reply(kInputPoll, 0x42));
  quilex->SendShortReport(BuildInputPoll());
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].second, 0x42);
}

TEST_F(DeviceLink, ForeignArrivalRenewsOurHandles) {
  FakeHidInterface& board = Bound();
  const int opensBefore = hid.opens;
  hid.AddInterface("/run/vhid/hid#vid_046d&pid_c077&mi_00#K", 0x046D, 0xC077);
  quilex->OnDeviceChange({HotPlugEvent::Kind::Arrival, "/run/vhid/hid#vid_046d&pid_c077&mi_00#K"});
  EXPECT_TRUE(quilex->Active());
  EXPECT_EQ(hid.opens, opensBefore + 2);
  EXPECT_EQ(hid.OpenHandleCount(board.path), 3) << "old read and write handles were closed";
  EXPECT_EQ(hid.badCloses, 0);
}

struct ReopenFailure {
  const char* name;
  bool removedFirst;
  bool failRead;
};

class FailedReopen : public DeviceLink, public ::testing::WithParamInterface<ReopenFailure> {};

TEST_P(FailedReopen, KeepsActiveAndLeaksNothing) {
  const ReopenFailure c = GetParam();
  FakeHidInterface& board = Bound();
  if (c.removedFirst) {
    hid.Unplug(board.path);
    quilex->OnHotPlugReadable();
    hid.Plug(board.path);
  }
  (c.failRead ? board.failOpenRead : board.failOpenWrite) = true;
  quilex->OnDeviceChange({HotPlugEvent::Kind::Arrival, board.path});
  EXPECT_EQ(quilex->Active(), !c.removedFirst);
  EXPECT_EQ(hid.OpenHandleCount(board.path, HidAccess::Read), 0);
  EXPECT_EQ(hid.OpenHandleCount(board.path, HidAccess::Write), 0);

  // A later arrival tries again.
  board.failOpenRead = board.failOpenWrite = false;
  quilex->OnDeviceChange({HotPlugEvent::Kind::Arrival, board.path});
  EXPECT_TRUE(quilex->Active());
  EXPECT_EQ(hid.OpenHandleCount(board.path), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReopen,
                         ::testing::Values(ReopenFailure{"WhileConnectedRead", false, true},
                                           ReopenFailure{"WhileConnectedWrite", false, false},
                                           ReopenFailure{"AfterRemovalRead", true, true},
                                           ReopenFailure{"AfterRemovalWrite", true, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct ReceiveCase {
  const char* name;
  std::vector<uint8_t> queued;  // reply codes, in arrival order
  std::string decoded;          // handler calls of one receive step
  std::size_t left;             // reports still queued afterwards
};

class ReceiveStep : public DeviceLink, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveStep, SkipsUntilAPollReply) {
  FakeHidInterface& board = Bound();
  const ReceiveCase& c = GetParam();
  HoldClockAtPassStart();
  for (std::size_t i = 0; i < c.queued.size(); ++i) {
    board.Deliver(Reply(c.queued[i], static_cast<uint8_t>(i)));
  }
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  std::string decoded;
  for (const auto& [kind, marker] : handler.calls) {
    decoded += kind;
    // The handler sees exactly the report that carried the poll code.
    EXPECT_EQ(c.queued.at(marker), kind == 'I' ? kInputPoll : kEncoderPoll);
  }
  EXPECT_EQ(decoded, c.decoded);
  EXPECT_EQ(board.Queued(), c.left);
  for (int wait : hid.readWaits) EXPECT_EQ(wait, kReadWaitMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveStep,
    ::testing::Values(ReceiveCase{"PinReplyThenInputPoll", {0x10, kInputPoll}, "I", 0},
                      ReceiveCase{
                          "SetUpRepliesThenEncoder", {0x10, 0x42, 0xD1, kEncoderPoll}, "E", 0},
                      ReceiveCase{"StopsAtFirstPollReply", {kInputPoll, kEncoderPoll}, "I", 1},
                      ReceiveCase{"IdReplyIsNeverDispatched", {kIdQuery}, "", 0},
                      ReceiveCase{"NothingArrives", {}, "", 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Replies as they come off the wire: only report byte 1 names the reply. The
// report ID, the header byte, both checksum bytes and the parameter bytes may
// hold poll codes without making a reply of them.
TEST_F(DeviceLink, ReplyIsKnownByReportByte1Alone) {
  FakeHidInterface& board = Bound();
  const auto frame = [](uint8_t reportId, const char* reportHex) {
    HidBuffer b = HidFromHex(reportHex);
    b[0] = reportId;
    return b;
  };
  HidBuffer inputReply = frame(0xCD, "cd cc cd cd 00 00 00 cd 11");
  inputReply[64] = 0xCD;
  board.Deliver(frame(0xCC, "cc 10 cc cd cc cd cc cc"));  // a pin-function ack
  board.Deliver(frame(0xCC, "bb 00 cc cd 00 00 00 cc"));
  board.Deliver(inputReply);
  board.Deliver(frame(0x00, "bb cd 00 00 00 00 00 00 22"));
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  ASSERT_EQ(handler.calls.size(), 2u);
  EXPECT_EQ(handler.calls[0].first, 'I');
  EXPECT_EQ(handler.read[0], inputReply);
  EXPECT_EQ(handler.calls[0].second, 0x11);
  EXPECT_EQ(handler.calls[1].first, 'E');
  EXPECT_EQ(handler.calls[1].second, 0x22);
}

// A board that sends replies as fast as they are read, or every few
// milliseconds, cannot hold one receive step: it ends after a fixed number of
// reports or a fixed time, and what is left is read at the next tick.
struct FloodCase {
  const char* name;
  int msPerReport;  // how far the clock moves with each read
  int reads;        // reads of one step
};

class FloodedReceiveStep : public DeviceLink, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodedReceiveStep, EndsWithinItsBound) {
  FakeHidInterface& board = Bound();
  auto now = std::chrono::steady_clock::time_point{};
  quilex->SetClock([&] { return now; });
  int reads = 0;
  hid.onRead = [&] {
    // An endless flood; it ends after far more reads than a bounded step
    // makes, so that a step without a bound fails here instead of hanging.
    if (++reads < 100000) board.Deliver(Reply(0x42));
    now += std::chrono::milliseconds(GetParam().msPerReport);
  };
  quilex->OnTimer();
  EXPECT_EQ(reads, GetParam().reads);
  EXPECT_TRUE(handler.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FloodedReceiveStep,
                         ::testing::Values(FloodCase{"AsFastAsRead", 0, kReceiveStepMaxReports},
                                           FloodCase{"Every3ms", 3, (kReceiveStepMaxMs + 2) / 3},
                                           FloodCase{"EveryReadTakesTheWholeTime",
                                                     kReceiveStepMaxMs, 1}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(DeviceLink, APollReplyBehindAFloodIsDecodedAtALaterTick) {
  FakeHidInterface& board = Bound();
  for (int i = 0; i < 3 * kReceiveStepMaxReports; ++i) board.Deliver(Reply(0x42));
  board.Deliver(Reply(kInputPoll, 0x99));
  int ticks = 0;
  while (handler.calls.empty() && ticks < 10) {
    quilex->OnTimer();
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].second, 0x99);
  EXPECT_EQ(board.Queued(), 0u);
}

// A board that stops reading: the write that finds no room marks it stalled
// and ends what that pass sends; each later pass costs one write that does not
// wait; after a second the board is dropped as a removed one is (no status
// text), and taken back when it answers again or arrives again.
class StalledBoard : public DeviceLink {
 protected:
  void SetUp() override {
    board = &Bound();
    quilex->SetClock([this] { return now; });
    status = host.status;
  }
  // The link reads its clock until it is gone, and the clock reads this
  // fixture's time: the link goes first.
  void TearDown() override { quilex.reset(); }

  // One pass as the update cycle sends it: a poll, the receive step, outputs
  // and PWM; the host calls every 20 ms. Returns the writes it attempted.
  std::vector<int> Pass() {
    hid.writeWaits.clear();
    quilex->BeginPass();
    quilex->SendShortReport(BuildInputPoll());
    quilex->ReceiveReplies(quilex::kReadWaitMs);
    for (int code : {0x42, 0x43, 0xCB}) {
      Report r{};
      r[0] = kReportHeader;
      r[1] = static_cast<uint8_t>(code);
      quilex->SendShortReport(r);
    }
    now += std::chrono::milliseconds(20);
    return hid.writeWaits;
  }

  // Passes until the board is dropped; the time it took from the stall.
  std::chrono::milliseconds StallUntilDropped() {
    board->writesTimeOut = true;
    const auto start = now;
    EXPECT_EQ(Pass(), std::vector<int>{kWriteWaitMs}) << "the pass ends at the stall";
    EXPECT_TRUE(quilex->Stalled());
    while (quilex->Active() && now - start < std::chrono::seconds(5)) {
      EXPECT_EQ(Pass(), std::vector<int>{0}) << "one write a pass, without a wait";
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
  }

  FakeHidInterface* board = nullptr;
  std::chrono::steady_clock::time_point now{};
  std::string status;
};

TEST_F(StalledBoard, IsDroppedAfterASecondAndTakenBackWhenItAnswers) {
  EXPECT_EQ(Pass(), (std::vector<int>(4, kWriteWaitMs)));
  const auto took = StallUntilDropped();
  EXPECT_GT(took.count(), kStallDropMs);
  EXPECT_LE(took.count(), kStallDropMs + 40);
  EXPECT_FALSE(quilex->Active());
  EXPECT_EQ(host.status, status) << "a drop writes no status text, as a removal";
  EXPECT_TRUE(Pass().empty()) << "nothing is sent to a dropped board";

  // Nothing came back yet: the timer's step keeps it dropped.
  quilex->OnTimer();
  EXPECT_FALSE(quilex->Active());

  // It reads again: it answers what was queued, which is stale and dropped.
  board->writesTimeOut = false;
  board->Deliver(Reply(kInputPoll, 0x31));
  board->Deliver(Reply(0x42));
  quilex->OnTimer();
  EXPECT_TRUE(quilex->Active());
  EXPECT_EQ(board->Queued(), 0u);
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_TRUE(handler.calls.empty());
  // The next pass tries without a wait first; once a write went through,
  // the writes wait for room again.
  EXPECT_EQ(Pass(), (std::vector<int>{0, kWriteWaitMs, kWriteWaitMs, kWriteWaitMs}));
  EXPECT_FALSE(quilex->Stalled());
}

// The host's thread is held by a stall for one pass's write wait at most:
// the writes of a pass share kWriteWaitMs, and the pass that found the board
// stalled does not wait for the reply to a poll it could not send.
TEST_F(StalledBoard, APassWaitsForRoomAtMostTheWriteWaitInAll) {
  // A board that takes each report 4 ms after it is written.
  board->onWrite = [this](FakeHidInterface&, const HidBuffer&) {
    now += std::chrono::milliseconds(4);
  };
  EXPECT_EQ(Pass(), (std::vector<int>{kWriteWaitMs, kWriteWaitMs - 4, kWriteWaitMs - 8, 0}));
  board->onWrite = nullptr;
  EXPECT_EQ(Pass(), (std::vector<int>(4, kWriteWaitMs))) << "each pass has its own";

  board->writesTimeOut = true;
  hid.readWaits.clear();
  EXPECT_EQ(Pass(), std::vector<int>{kWriteWaitMs});
  EXPECT_EQ(hid.readWaits, std::vector<int>{0}) << "no reply is waited for";
}

TEST_F(StalledBoard, ABriefStallEndsWithTheFirstWriteThatFindsRoom) {
  board->writesTimeOut = true;
  EXPECT_EQ(Pass(), std::vector<int>{kWriteWaitMs});
  EXPECT_EQ(Pass(), std::vector<int>{0});
  board->writesTimeOut = false;
  EXPECT_EQ(Pass(), (std::vector<int>{0, kWriteWaitMs, kWriteWaitMs, kWriteWaitMs}));
  EXPECT_FALSE(quilex->Stalled());
  // The second it had is not counted into a later stall.
  now += std::chrono::milliseconds(5 * kStallDropMs);
  board->writesTimeOut = true;
  Pass();
  Pass();
  EXPECT_TRUE(quilex->Active());
}

TEST_F(StalledBoard, ADroppedBoardIsTakenBackWhenItArrivesAgain) {
  StallUntilDropped();
  ASSERT_FALSE(quilex->Active());
  board->writesTimeOut = false;
  hid.Unplug(board->path);
  hid.Plug(board->path);
  quilex->OnHotPlugReadable();
  EXPECT_TRUE(quilex->Active());
  EXPECT_FALSE(quilex->Stalled());
  EXPECT_EQ(hid.OpenHandleCount(board->path), 3);
  EXPECT_EQ(Pass(), (std::vector<int>(4, kWriteWaitMs)));
  EXPECT_EQ(board->WrittenWithCode(kIdQuery).size(), 0u) << "no ID query, as after a removal";
}

// The component's pass: both polls handed over at once and one batch read.
// The batch takes every reply queued, in order (the set-up's acks among them
// are skipped), and says whether it was full; the stall rules hold as for
// single writes and the receive step.
TEST_F(StalledBoard, TheBatchPathTakesEveryQueuedReplyAndKeepsTheStallRules) {
  const std::array<Report, 2> polls = {BuildInputPoll(), BuildEncoderPoll()};
  auto batchPass = [&](std::chrono::microseconds wait) {
    hid.writeWaits.clear();
    hid.readWaits.clear();
    quilex->BeginPass();
    quilex->SendShortReports(polls);
    const ReceivedReports got = quilex->ReceiveQueued(wait);
    now += std::chrono::milliseconds(1);
    return got;
  };
  board->Deliver(Reply(kInputPoll, 0x11));
  board->Deliver(Reply(0x42));
  board->Deliver(Reply(kEncoderPoll, 0x22));
  board->Deliver(Reply(kInputPoll, 0x33));
  ReceivedReports got = batchPass(std::chrono::microseconds(500));
  EXPECT_EQ(hid.writeWaits, (std::vector<int>{0, 0})) << "both polls at once, without a wait";
  EXPECT_EQ(board->WrittenWithCode(kInputPoll).size(), 1u);
  EXPECT_EQ(board->WrittenWithCode(kEncoderPoll).size(), 1u);
  EXPECT_EQ(got.reports, 4);
  EXPECT_FALSE(got.more);
  EXPECT_EQ(handler.calls,
            (std::vector<std::pair<char, uint8_t>>{{'I', 0x11}, {'E', 0x22}, {'I', 0x33}}));
  EXPECT_EQ(handler.read.back()[9], 0x33) << "the last report read is the newest";
  ASSERT_FALSE(hid.readWaits.empty());
  EXPECT_EQ(hid.readWaits[0], 1) << "a wait under a millisecond is one where only ms are known";

  // A full batch says more may be queued.
  for (std::size_t i = 0; i < kReceiveBatchReports + 3; ++i) board->Deliver(Reply(0x42));
  EXPECT_TRUE(batchPass(std::chrono::microseconds(0)).more);
  EXPECT_EQ(batchPass(std::chrono::microseconds(0)).reports, 3);

  // The board stops reading: the pass that finds it sends nothing more and
  // waits for no reply; later passes try once without a wait; after a second
  // it is dropped and nothing is sent.
  handler.calls.clear();
  board->writesTimeOut = true;
  board->Deliver(Reply(kInputPoll, 0x44));
  got = batchPass(std::chrono::microseconds(1000));
  EXPECT_EQ(hid.writeWaits, (std::vector<int>{0, kWriteWaitMs}));
  EXPECT_EQ(hid.readWaits.front(), 0) << "no reply is waited for";
  EXPECT_EQ(handler.calls.size(), 1u) << "what was queued is still read";
  EXPECT_TRUE(quilex->Stalled());
  batchPass(std::chrono::microseconds(1000));
  EXPECT_EQ(hid.writeWaits, std::vector<int>{0});
  now += std::chrono::milliseconds(kStallDropMs);
  batchPass(std::chrono::microseconds(1000));
  EXPECT_FALSE(quilex->Active());
  batchPass(std::chrono::microseconds(1000));
  EXPECT_TRUE(hid.writeWaits.empty()) << "nothing is sent to a dropped board";

  // It answers again: its stale replies are dropped, and the writes that find
  // room end the stall.
  handler.calls.clear();
  board->writesTimeOut = false;
  board->Deliver(Reply(kInputPoll, 0x55));
  batchPass(std::chrono::microseconds(1000));
  EXPECT_TRUE(quilex->Active());
  EXPECT_TRUE(handler.calls.empty());
  batchPass(std::chrono::microseconds(1000));
  EXPECT_FALSE(quilex->Stalled());
  batchPass(std::chrono::microseconds(1000));
  EXPECT_EQ(hid.writeWaits, (std::vector<int>{0, 0}));
}

TEST_F(DeviceLink, LateReportCountsForTheNextRead) {
  FakeHidInterface& board = Bound();
  board.Deliver(Reply(kInputPoll, 0x5E), Delivery::Late);
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_TRUE(handler.calls.empty()) << "the wait ran out first";
  quilex->OnTimer();
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0].second, 0x5E);

  // The same at the level of single reads: the late report is the next one read.
  board.Deliver(Reply(0x43, 0x01), Delivery::Late);
  EXPECT_FALSE(quilex->ReadReport());
  EXPECT_EQ(quilex->ReceiveBuffer()[9], 0x5E) << "a timed-out read leaves the buffer alone";
  EXPECT_TRUE(quilex->ReadReport());
  EXPECT_EQ(quilex->ReceiveBuffer()[2], 0x43);
}

TEST_F(DeviceLink, PollRepliesAreConsumedWithoutAHandler) {
  FakeHidInterface& board = Bound();
  quilex->SetReplyHandler(nullptr);
  board.Deliver(Reply(kEncoderPoll));
  board.Deliver(Reply(0x10));
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_EQ(board.Queued(), 1u);
}

TEST_F(DeviceLink, VanishedBoardReadFailsQuietly) {
  FakeHidInterface& board = Bound();
  HoldClockAtPassStart();
  board.Deliver(Reply(kInputPoll));
  hid.Unplug(board.path);  // no removal handled yet
  quilex->ReceiveReplies(quilex::kReadWaitMs);
  quilex->SendShortReport(BuildInputPoll());
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_EQ(hid.readWaits.back(), kReadWaitMs);
}

TEST_F(DeviceLink, FailedWriteIsDroppedAndTheLinkStays) {
  FakeHidInterface& board = Bound();
  board.failWrites = true;
  quilex->SendShortReport(BuildInputPoll());
  quilex->SendLongReport(BuildLcdOperation(kLcdSubClear), kLcdLength);
  EXPECT_EQ(board.rejectedWrites, 2);
  EXPECT_TRUE(quilex->Active());
  board.failWrites = false;
  quilex->SendLongReport(BuildLcdOperation(kLcdSubClear), kLcdLength);
  ASSERT_EQ(board.written.size(), 1u);
  EXPECT_EQ(ReportHex(board.written[0]), ReportHex([] {
              HidBuffer b = HidFromHex("bb d1 10 00 00 00 00 9c");
              b[64] = 0x38;
              return b;
            }()));
}

// Replies of any content and length reach the handler as whole 65-byte
// buffers; nothing reads beyond them (run under the address sanitizer).
TEST_F(DeviceLink, OddRepliesStayInsideTheBuffer) {
  FakeHidInterface& board = Bound();
  std::mt19937 random(20261222);
  const uint8_t codes[] = {kInputPoll, kEncoderPoll, kIdQuery, 0x10, 0x00, 0xFF};
  std::size_t polls = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> raw(random() % 100);
    for (uint8_t& b : raw) b = static_cast<uint8_t>(random());
    if (raw.size() > 2) raw[2] = codes[random() % std::size(codes)];
    polls += raw.size() > 2 && (raw[2] == kInputPoll || raw[2] == kEncoderPoll);
    board.DeliverRaw(raw);
  }
  while (board.Queued() != 0) quilex->ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_EQ(handler.calls.size(), polls);
}

}  // namespace
}  // namespace quilex
