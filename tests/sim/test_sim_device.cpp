// SPDX-License-Identifier: GPL-2.0-or-later
// The device emulator: its own decoder against hand-written reports, the
// replies it builds, and the board on the bus (acknowledgements, trace,
// interface 0, several boards at once).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "device/quilex.h"
#include "platform/vhid/vhid_platform.h"
#include "sim/device/board_model.h"
#include "sim/device/emulated_board.h"
#include "sim/device/wire_hex.h"
#include "tests/fakes/wire_hex.h"
#include "tests/sim/bus_test_support.h"

namespace quilexsim {
namespace {

using quilex::HidAccess;
using quilex::HidBuffer;
using quilex::kInvalidHandle;
using quilex::ReadStatus;
using quilex::testing::HidFromHex;
using quilex::testing::ReportFromHex;
using testing::TempBusDir;

// A hand-written report with its checksums filled in (byte 7 always, byte 63
// for the long-form commands), as a correct sender would.
Report Sealed(std::string_view hex) {
  Report r = ReportFromHex(hex);
  r[7] = quilex::HeaderChecksum(r);
  if (IsLongForm(r[1])) r[63] = quilex::ReportChecksum(r);
  return r;
}

std::optional<Report> Apply(BoardState& s, std::string_view hex) {
  const Report r = Sealed(hex);
  return ApplyReport(s, r);
}

// The fixtures' grammar: pairs of digits, optional blanks and "|", "@N" to
// jump; anything else is refused whole rather than read as something else.
TEST(WireHex, ReadsTheFixtureGrammarAndRefusesTheRest) {
  using Bytes = std::vector<uint8_t>;
  const std::pair<const char*, std::optional<Bytes>> cases[] = {
      {"", Bytes{}},
      {"bb cc 00", Bytes{0xbb, 0xcc, 0x00}},
      {"BBcc01", Bytes{0xbb, 0xcc, 0x01}},
      {"bb | cc\t01\n", Bytes{0xbb, 0xcc, 0x01}},
      {"bb @3 01", Bytes{0xbb, 0, 0, 0x01}},
      {"@2 05 @0 aa", Bytes{0xaa, 0, 0x05}},
      {"bb @5", Bytes{0xbb}},
      {"b b", std::nullopt},
      {"bb c", std::nullopt},
      {"bb-cc", std::nullopt},
      {"0xbb", std::nullopt},
      {"bb @ 01", std::nullopt},
      {"bb @99999 01", std::nullopt},
      {"gg", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(HexBytes(text), bytes) << text;
  const uint8_t sample[] = {0xbb, 0x0a, 0xf0};
  EXPECT_EQ(HexText(sample), "bb0af0");
  EXPECT_EQ(HexText(sample, " "), "bb 0a f0");
  EXPECT_EQ(HexBytes(HexText(sample, " ")), Bytes(std::begin(sample), std::end(sample)));
}

// Two emulators with one ID on one bus: the second refuses the name the
// first serves (it asks by connecting), the first stays reachable, and a
// board that quits removes only its own socket. A socket file that nobody
// serves any more (a killed emulator's) is taken over.
TEST(EmulatedBoardName, ANameAlreadyServedIsRefusedAndOnlyTheOwnSocketIsRemoved) {
  TempBusDir bus;
  quilexsim::BoardOptions options;
  options.deviceId = 1;
  options.busDir = bus.Path();
  quilexsim::EmulatedBoard first(options);
  ASSERT_TRUE(first.Start());
  {
    quilexsim::EmulatedBoard second(options);
    EXPECT_FALSE(second.Start());
    EXPECT_NE(second.StartError().find("a board already serves " + first.InterfacePath()),
              std::string::npos)
        << second.StartError();
  }
  testing::RawClient client(first.InterfacePath(), 3);
  EXPECT_TRUE(client.Connected()) << "the first board's socket is still there";
  EXPECT_EQ(bus.Names(), std::vector<std::string>{"hid#vid_1dc3&pid_1001&mi_01#QXSIM1"});

  // Its name taken over under it (its file removed, another device bound
  // there), the first board leaves the new socket alone when it quits.
  const std::string path = first.InterfacePath();
  {
    ASSERT_EQ(unlink(path.c_str()), 0);
    testing::RawDevice stranger(path);
    ASSERT_TRUE(stranger.Listening());
    first.Stop();
    EXPECT_TRUE(testing::RawClient(path, 3).Connected()) << "the stranger's socket stays";
  }
  // A socket file left behind by a board that no longer serves it (killed).
  {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
  }
  quilexsim::EmulatedBoard again(options);
  EXPECT_TRUE(again.Start()) << again.StartError();
  EXPECT_TRUE(testing::RawClient(again.InterfacePath(), 3).Connected());
}

// The emulator refuses a bus folder that is not the user's alone, saying why.
TEST(EmulatedBoardName, ABusFolderOpenToOthersIsRefused) {
  TempBusDir bus;
  ASSERT_EQ(chmod(bus.Path().c_str(), 0777), 0);
  quilexsim::BoardOptions options;
  options.busDir = bus.Path();
  quilexsim::EmulatedBoard board(options);
  EXPECT_FALSE(board.Start());
  EXPECT_NE(board.StartError().find("chmod 700"), std::string::npos) << board.StartError();
  EXPECT_TRUE(bus.Names().empty());
  ASSERT_EQ(chmod(bus.Path().c_str(), 0700), 0);
}

TEST(BoardModel, AcceptsTheDocumentedChecksumExample) {
  BoardState s;
  Apply(s, "bb d0 00 01 02 08 00");
  // LCD clear exactly as it travels: header checksum 9c, report checksum 38.
  Report clear = ReportFromHex("bb d1 10 00 00 00 00 9c");
  clear[63] = 0x38;
  ASSERT_TRUE(ApplyReport(s, clear));
  EXPECT_EQ(s.badReports, 0);
  EXPECT_EQ(s.commandCounts[0xD1], 1);
}

TEST(BoardModel, IgnoresReportsWithAWrongHeaderOrChecksum) {
  struct Case {
    const char* what;
    std::string_view hex;
    int fix;  // byte to damage after sealing, -1 for none
  } cases[] = {
      {"header", "aa cc 00 00 00 00 01", -1},
      {"header checksum", "bb cc 00 00 00 00 01", 7},
      {"report checksum of a long form", "bb d1 10 00 00 00 00", 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardState s;
    Report r = Sealed(c.hex);
    if (c.fix >= 0) r[std::size_t(c.fix)] ^= 0x01;
    EXPECT_FALSE(ApplyReport(s, r));
    EXPECT_EQ(s.badReports, 1);
    EXPECT_TRUE(s.commandCounts.empty());
  }
  // A short form carries no report checksum: byte 63 is not looked at.
  BoardState s;
  Report poll = Sealed("bb cc 00 00 00 00 01");
  poll[63] = 0x55;
  EXPECT_TRUE(ApplyReport(s, poll));
}

TEST(BoardModel, KeepsAnLcdFrameBufferOfRowsByColumns) {
  BoardState s;
  Apply(s, "bb d0 00 01 02 08 00");  // 2 rows, 8 columns
  Apply(s, "bb d1 00 00 00 00 00");
  ASSERT_EQ(s.lcd, (std::vector<std::string>{"        ", "        "}));

  // Line 1 from column 1: "HELLO WORLD" is cut at the end of the line.
  Apply(s, "bb d1 20 01 01 00 00");
  Apply(s, "bb d1 30 00 00 00 00 00 48 45 4c 4c 4f 20 57 4f 52 4c 44");
  // Line 2 from column 3, then more text continues at the cursor.
  Apply(s, "bb d1 20 03 02 00 00");
  Apply(s, "bb d1 30 00 00 00 00 00 41 42");
  Apply(s, "bb d1 30 00 00 00 00 00 43");
  EXPECT_EQ(s.lcd, (std::vector<std::string>{"HELLO WO", "  ABC   "}));

  // A position outside the display writes nothing.
  Apply(s, "bb d1 20 01 03 00 00");
  Apply(s, "bb d1 30 00 00 00 00 00 5a 5a");
  Apply(s, "bb d1 20 09 01 00 00");
  Apply(s, "bb d1 30 00 00 00 00 00 5a 5a");
  EXPECT_EQ(s.lcd, (std::vector<std::string>{"HELLO WO", "  ABC   "}));

  Apply(s, "bb d1 10 00 00 00 00");
  EXPECT_EQ(s.lcd, (std::vector<std::string>{"        ", "        "}));
  Apply(s, "bb d1 30 00 00 00 00 00 58");  // clear also homes the cursor
  EXPECT_EQ(s.lcd[0], "X       ");
  EXPECT_EQ(s.commandCounts[0xD1], 12);
  EXPECT_EQ(s.commandCounts[0xD0], 1);
}

TEST(BoardModel, TwentyOneCharactersFillAWideLine) {
  BoardState s;
  Apply(s, "bb d0 00 01 04 14 00");  // 4 x 20
  ASSERT_EQ(s.lcdRows, 4);
  ASSERT_EQ(s.lcdColumns, 20);
  Apply(s, "bb d1 20 01 04 00 00");
  Apply(s,
        "bb d1 30 00 00 00 00 00 "
        "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55");
  EXPECT_EQ(s.lcd[3], "ABCDEFGHIJKLMNOPQRST");
}

TEST(BoardModel, DecodesOutputsAnalogAndPinFunctions) {
  struct Case {
    std::string_view hex;
    uint32_t low, high;
    uint16_t analog;
  } cases[] = {
      {"bb 42 01 00 00 80 00", 0x80000001, 0, 0}, {"bb 42 ff ff ff ff 00", 0xffffffff, 0, 0},
      {"bb 43 01 00 40 00 00", 0, 0x400001, 0},   {"bb 41 2a ff c0 00 00", 0, 0, 1023},
      {"bb 41 2a 80 00 00 00", 0, 0, 512},        {"bb 41 2a 00 40 00 00", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hex));
    BoardState s;
    const auto reply = Apply(s, c.hex);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], Sealed(c.hex)[1]);
    EXPECT_EQ(s.outputsLow, c.low);
    EXPECT_EQ(s.outputsHigh, c.high);
    EXPECT_EQ(s.analogOutput, c.analog);
  }

  BoardState s;
  Apply(s, "bb 10 09 04 00 00 00");
  Apply(s, "bb 10 0a 84 00 00 00");
  Apply(s, "bb 10 2a 10 00 00 00");
  Apply(s, "bb 10 09 84 00 00 00");  // the last function given wins
  EXPECT_EQ(s.pinFunctions, (std::map<int, uint8_t>{{9, 0x84}, {10, 0x84}, {42, 0x10}}));
  EXPECT_EQ(s.commandCounts[0x10], 4);
}

TEST(BoardModel, DecodesThePwmSetup) {
  BoardState s;
  Apply(s,
        "bb cb 01 00 00 00 00 00 07 10 27 00 00 20 4e 00 00 40 9c 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 40 9c 00 00");
  ASSERT_TRUE(s.pwm);
  EXPECT_EQ(s.pwm->channelMask, 7);
  EXPECT_EQ(s.pwm->duty, (std::array<uint32_t, 3>{10000, 20000, 40000}));
  EXPECT_EQ(s.pwm->period, 40000u);
}

TEST(BoardModel, DecodesTheKeyboardSetup) {
  BoardState s;
  Apply(s,
        "bb ca 01 00 00 00 00 00 01 42 "
        "04 05 ff ff ff ff ff ff "
        "0a 0b 0c 0d ff ff ff ff");
  ASSERT_TRUE(s.keyboard);
  EXPECT_EQ(s.keyboard->Rows(), 2);
  EXPECT_EQ(s.keyboard->Columns(), 4);
  EXPECT_EQ(s.keyboard->rowPins[0], 4);
  EXPECT_EQ(s.keyboard->rowPins[1], 5);
  EXPECT_EQ(s.keyboard->columnPins[3], 13);
  EXPECT_EQ(s.keyboard->columnPins[4], 0xff);
}

TEST(BoardModel, AcknowledgesWithTheCommandCodeInByteOne) {
  for (const char* hex : {"bb 42 00 00 00 00 00", "bb 10 01 04 00 00 00", "bb d0 00 01 01 08 00",
                          "bb 77 00 00 00 00 00"}) {
    SCOPED_TRACE(hex);
    BoardState s;
    const auto reply = Apply(s, hex);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], 0xbb);
    EXPECT_EQ((*reply)[1], ReportFromHex(hex)[1]);
  }
}

TEST(BoardModel, AnswersTheQueriesFromItsState) {
  BoardState s;
  s.deviceId = 3;
  SetInputPin(s.inputs, 1, true);
  SetInputPin(s.inputs, 33, true);
  SetInputPin(s.inputs, 55, true);
  SetInputPin(s.inputs, 56, true);  // no such pin
  s.inputs.analog = {0x0123, 0x0200, 0x0001, 0x03ff};
  s.inputs.keyRows[0] = 0x04;
  s.inputs.keyRows[7] = 0x81;
  s.inputs.encoder[0] = -5;
  s.inputs.encoder[6] = 0x01020304;

  const auto id = Apply(s, "bb 03 00 00 00 00 01");
  ASSERT_TRUE(id);
  EXPECT_EQ(HexText(std::span(*id).first(3)), "bb0303");

  const auto in = Apply(s, "bb cc 00 00 00 00 01");
  ASSERT_TRUE(in);
  // Bytes 8-14 of the mask, then the analog words from byte 15 (whose high
  // byte replaces mask bits 56-63), keyboard rows from byte 50.
  EXPECT_EQ(HexText(std::span(*in).subspan(8, 15)),
            "01000000010040"
            "01230200000103ff");
  EXPECT_EQ(HexText(std::span(*in).subspan(50, 8)), "0400000000000081");
  EXPECT_EQ((*in)[7], quilex::HeaderChecksum(*in));

  const auto enc = Apply(s, "bb cd 00 00 00 00 02");
  ASSERT_TRUE(enc);
  EXPECT_EQ(HexText(std::span(*enc).subspan(8, 4)), "fbffffff");
  EXPECT_EQ(HexText(std::span(*enc).subspan(12, 20)), std::string(40, '0'));
  EXPECT_EQ(HexText(std::span(*enc).subspan(32, 4)), "04030201");
}

class BoardOnBus : public ::testing::Test {
 protected:
  void SetUp() override { hid = quilex::CreateVirtualBusPlatform(bus.Path()); }

  BoardOptions Options(uint8_t id) {
    BoardOptions o;
    o.deviceId = id;
    o.busDir = bus.Path();
    return o;
  }

  // Sends one report and returns the reply (report ID first), if one came.
  std::optional<HidBuffer> Exchange(const std::string& path, std::string_view hex,
                                    int waitMs = 1000) {
    const auto reader = hid->Open(path, HidAccess::Read);
    const auto writer = hid->Open(path, HidAccess::Write);
    std::optional<HidBuffer> reply;
    HidBuffer buf{};
    if (hid->Write(writer, HidFromHex(hex), quilex::kWriteWaitMs) == quilex::WriteStatus::Written &&
        hid->Read(reader, buf, waitMs) == ReadStatus::Report) {
      reply = buf;
    }
    hid->Close(reader);
    hid->Close(writer);
    return reply;
  }

  TempBusDir bus;
  std::unique_ptr<quilex::HidPlatform> hid;
};

TEST_F(BoardOnBus, TwoBoardsAnswerEachWithItsOwnId) {
  EmulatedBoard one(Options(1));
  EmulatedBoard three(Options(3));
  ASSERT_TRUE(one.Start());
  ASSERT_TRUE(three.Start());
  ASSERT_NE(one.InterfacePath(), three.InterfacePath());
  EXPECT_EQ(hid->Enumerate().size(), 2u);

  three.SetEncoder(2, 7);
  const auto a = Exchange(one.InterfacePath(), "bb 03 00 00 00 00 01 bf");
  const auto b = Exchange(three.InterfacePath(), "bb 03 00 00 00 00 01 bf");
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)[3], 1);
  EXPECT_EQ((*b)[3], 3);
  const auto enc = Exchange(three.InterfacePath(), "bb cd 00 00 00 00 02 8a");
  ASSERT_TRUE(enc);
  EXPECT_EQ((*enc)[1 + 12], 7);

  // Unplugging one leaves the other on the bus and answering.
  one.Unplug();
  EXPECT_EQ(hid->Enumerate(), std::vector<std::string>{three.InterfacePath()});
  EXPECT_TRUE(Exchange(three.InterfacePath(), "bb 03 00 00 00 00 01 bf"));
  EXPECT_EQ(three.CommandCount(0x03), 2);
  EXPECT_EQ(one.CommandCount(0x03), 1);
}

// A turning encoder reads, at each poll, the count its rate has reached:
// between two polls the count moves by the rate times the time between them
// (bounded by the times measured around the two exchanges).
TEST_F(BoardOnBus, ATurningEncoderCountsAtItsRate) {
  EmulatedBoard board(Options(1));
  ASSERT_TRUE(board.Start());
  using SteadyClock = std::chrono::steady_clock;
  struct Poll {
    int32_t count;
    SteadyClock::time_point before, after;
  };
  const auto poll = [&](int encoder) -> std::optional<Poll> {
    Poll p{0, SteadyClock::now(), {}};
    const auto reply = Exchange(board.InterfacePath(), "bb cd 00 00 00 00 02 8a");
    p.after = SteadyClock::now();
    if (!reply) return std::nullopt;
    const std::size_t at = 1 + 8 + 4 * std::size_t(encoder - 1);
    p.count = int32_t(uint32_t((*reply)[at]) | uint32_t((*reply)[at + 1]) << 8 |
                      uint32_t((*reply)[at + 2]) << 16 | uint32_t((*reply)[at + 3]) << 24);
    return p;
  };
  const auto seconds = [](SteadyClock::duration d) {
    return std::chrono::duration<double>(d).count();
  };
  for (const double rate : {2000.0, -500.0}) {
    board.SetEncoder(3, 100);
    board.SetEncoderRate(3, rate);
    const auto a = poll(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto b = poll(3);
    ASSERT_TRUE(a && b);
    const double moved = double(b->count) - double(a->count);
    const double least = std::abs(rate) * seconds(b->before - a->after) - 1;
    const double most = std::abs(rate) * seconds(b->after - a->before) + 1;
    EXPECT_GE(moved * (rate > 0 ? 1 : -1), least) << rate;
    EXPECT_LE(moved * (rate > 0 ? 1 : -1), most) << rate;
  }
  // Stopped, it stays where it is; enc moves it.
  board.SetEncoderRate(3, 0);
  const auto stopped = poll(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto still = poll(3);
  ASSERT_TRUE(stopped && still);
  EXPECT_EQ(still->count, stopped->count);
  board.SetEncoder(3, -9);
  EXPECT_EQ(poll(3)->count, -9);
  EXPECT_EQ(poll(1)->count, 0) << "the others do not turn";
}

TEST_F(BoardOnBus, TracesEveryReportAsOneHexLine) {
  const std::string traceFile = bus.Path() + "/trace.txt";
  BoardOptions o = Options(1);
  o.traceFile = traceFile;
  EmulatedBoard board(o);
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(Exchange(board.InterfacePath(), "bb 42 01 00 00 80 00 7e"));
  ASSERT_TRUE(Exchange(board.InterfacePath(), "bb cc 00 00 00 00 01 88"));
  const std::vector<std::string> expected = {
      "bb420100008000"
      "7e" +
          std::string(112, '0'),
      "bbcc0000000001"
      "88" +
          std::string(112, '0'),
  };
  EXPECT_EQ(board.Trace(), expected);
  EXPECT_EQ(board.OutputsLow(), 0x80000001u);

  std::ifstream in(traceFile);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  EXPECT_EQ(lines, board.Trace());
  board.ClearTrace();
  EXPECT_TRUE(board.Trace().empty());
}

TEST_F(BoardOnBus, TakesABurstOfReportsWithoutDroppingTheWriter) {
  EmulatedBoard board(Options(1));
  ASSERT_TRUE(board.Start());
  const auto writer = hid->Open(board.InterfacePath(), HidAccess::Write);
  const auto report = HidFromHex("bb 42 01 00 00 80 00 7e");
  int sent = 0;
  for (int i = 0; i < 300; ++i)
    sent += hid->Write(writer, report, quilex::kWriteWaitMs) == quilex::WriteStatus::Written;
  ASSERT_EQ(sent, 300);
  EXPECT_TRUE(board.WaitForReports(300, 2000));
  EXPECT_EQ(board.CommandCount(0x42), 300);
  EXPECT_EQ(hid->Write(writer, report, quilex::kWriteWaitMs),
            quilex::WriteStatus::Written);  // still connected
}

// A stalled board takes nothing: its client's queue fills and a writer finds
// no room; resumed, it takes the queued reports in order and answers each.
TEST_F(BoardOnBus, AStalledBoardTakesNothingUntilItResumes) {
  EmulatedBoard board(Options(1));
  ASSERT_TRUE(board.Start());
  const auto reader = hid->Open(board.InterfacePath(), HidAccess::Read);
  const auto writer = hid->Open(board.InterfacePath(), HidAccess::Write);
  board.StopReading();
  EXPECT_FALSE(board.Reading());
  const auto report = HidFromHex("bb 42 01 00 00 80 00 7e");
  int queued = 0;
  while (queued < 1000 && hid->Write(writer, report, 20) == quilex::WriteStatus::Written) ++queued;
  EXPECT_GT(queued, 0);
  EXPECT_LT(queued, 1000) << "a stalled board's queue never filled";
  EXPECT_EQ(board.TotalReports(), 0);

  board.ResumeReading();
  EXPECT_TRUE(board.Reading());
  ASSERT_TRUE(board.WaitForReports(queued, 2000));
  EXPECT_EQ(board.CommandCount(0x42), queued);
  HidBuffer reply{};
  ASSERT_EQ(hid->Read(reader, reply, 1000), ReadStatus::Report);
  EXPECT_EQ(reply[2], 0x42);
  EXPECT_EQ(hid->Write(writer, report, 0), quilex::WriteStatus::Written);
}

TEST_F(BoardOnBus, RecordsWritesToInterfaceZeroAndNeverAnswersThere) {
  BoardOptions o = Options(1);
  o.withInterface0 = true;
  EmulatedBoard board(o);
  ASSERT_TRUE(board.Start());
  EXPECT_FALSE(Exchange(board.Interface0Path(), "bb 03 00 00 00 00 01 bf", 100));
  for (int i = 0; i < 100 && board.Interface0Writes() == 0; ++i) poll(nullptr, 0, 10);
  EXPECT_EQ(board.Interface0Writes(), 1);
  EXPECT_EQ(board.TotalReports(), 0);
}

TEST_F(BoardOnBus, AClientWithReadAndWriteAccessGetsItsReplies) {
  EmulatedBoard board(Options(5));
  ASSERT_TRUE(board.Start());
  testing::RawClient both(board.InterfacePath(), 3);
  const auto query = HidFromHex("bb 03 00 00 00 00 01 bf");
  ASSERT_TRUE(both.Send(query.data(), query.size()));
  const auto reply = both.Receive(1000);
  ASSERT_EQ(reply.size(), 65u);
  EXPECT_EQ(reply[3], 5);
  // A client that does not start with an access byte is dropped.
  testing::RawClient rude(board.InterfacePath(), 9);
  EXPECT_TRUE(rude.Receive(200).empty());
  EXPECT_EQ(board.TotalReports(), 1);
}

// A client that closes its connection right after its last report, with a
// reply still unread: the kernel then reports the close as a reset before the
// messages still queued, and the board takes those first.
TEST_F(BoardOnBus, TakesTheLastReportsOfAClientThatClosedAtOnce) {
  EmulatedBoard board(Options(1));
  ASSERT_TRUE(board.Start());
  const auto setOutputs = HidFromHex("bb 42 01 00 00 80 00 7e");
  const auto clearOutputs = HidFromHex("bb 42 00 00 00 00 00 fd");
  {
    testing::RawClient client(board.InterfacePath(), 3);
    ASSERT_TRUE(client.Send(setOutputs.data(), setOutputs.size()));
    ASSERT_TRUE(client.WaitReadable(1000));  // its ack, left unread
    ASSERT_EQ(board.OutputsLow(), 0x80000001u);
    // Held back so that both the report and the close wait for the board.
    board.StopReading();
    ASSERT_TRUE(client.Send(clearOutputs.data(), clearOutputs.size()));
    ASSERT_TRUE(client.Send(clearOutputs.data(), clearOutputs.size()));
  }
  board.ResumeReading();
  EXPECT_TRUE(board.WaitForReports(3, 2000));
  EXPECT_EQ(board.OutputsLow(), 0u);
  EXPECT_EQ(board.CommandCount(0x42), 3);
  for (int i = 0; i < 100 && board.ClientCount() != 0; ++i) poll(nullptr, 0, 10);
  EXPECT_EQ(board.ClientCount(), 0) << "the closed connection was kept";
}

TEST_F(BoardOnBus, PlugRestoresTheSocketsAndKeepsTheState) {
  EmulatedBoard board(Options(1));
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(Exchange(board.InterfacePath(), "bb 43 01 00 40 00 00 3f"));
  board.Unplug();
  EXPECT_FALSE(board.Plugged());
  EXPECT_TRUE(bus.Names().empty());
  ASSERT_TRUE(board.Plug());
  EXPECT_EQ(bus.Names(), std::vector<std::string>{"hid#vid_1dc3&pid_1001&mi_01#QXSIM1"});
  EXPECT_EQ(board.OutputsHigh(), 0x400001u);
  EXPECT_TRUE(Exchange(board.InterfacePath(), "bb 03 00 00 00 00 01 bf"));
  board.Stop();
  EXPECT_TRUE(bus.Names().empty());
}

TEST(BoardStart, RefusesAnInvalidSerial) {
  TempBusDir bus;
  BoardOptions o;
  o.busDir = bus.Path();
  o.serial = "bad/serial";
  EmulatedBoard board(o);
  EXPECT_FALSE(board.Start());
  EXPECT_TRUE(bus.Names().empty());
}

}  // namespace
}  // namespace quilexsim
