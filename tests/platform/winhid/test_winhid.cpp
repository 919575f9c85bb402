// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows HID backend under Wine on a mocked board: Wine's HID bus reads
// the hidraw nodes of umockdev's device tree, which the test bed
// (winhid_bed.cpp) serves with the emulated board's answers. This program
// runs under the bed and asks it, by "@bed" lines on its standard output, to
// plug, unplug, silence or feed the board and to tell what the board got.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "device/quilex.h"
#include "platform/win32/timer_window_win32.h"
#include "platform/winhid/device_changes.h"
#include "platform/winhid/winhid_platform.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/wire_hex.h"

namespace quilex {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: Wine's HID bus and the bed's terminal are slow on a loaded
// machine; every wait ends as soon as its condition holds.
constexpr auto kDeadline = std::chrono::seconds(20);
constexpr const char* kHidClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// One command to the bed, one line back.
std::string Bed(const std::string& command) {
  std::printf("@bed %s\n", command.c_str());
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(std::cin, answer)) return "error no bed";
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

int BedCount(int iface) { return std::stoi(Bed("count " + std::to_string(iface))); }

// Runs the thread's messages until `done` holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& done, Clock::duration limit = kDeadline) {
  for (auto end = Clock::now() + limit; !done();) {
    if (Clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return true;
}

std::vector<HidInterfaceInfo> BoardInterfaces(HidPlatform& hid) {
  std::vector<HidInterfaceInfo> board;
  for (HidInterfaceInfo& info : hid.EnumerateInterfaces()) {
    if (info.path.find("vid_1dc3&pid_1001") != std::string::npos) board.push_back(std::move(info));
  }
  return board;
}

HidBuffer Framed(std::string_view hex) { return FrameShort(testing::ReportFromHex(hex)); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A device-interface notification as the system lays it out, the name in
// the narrow or the wide form.
std::vector<uint8_t> Notification(const std::string& name, bool wide, const GUID& guid) {
  constexpr std::size_t kNameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  const std::size_t unit = wide ? 2 : 1;
  std::vector<uint8_t> bytes(kNameAt + (name.size() + 1) * unit, 0);
  auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
  header->dbcc_size = static_cast<DWORD>(bytes.size());
  header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  header->dbcc_classguid = guid;
  for (std::size_t i = 0; i < name.size(); ++i) bytes[kNameAt + i * unit] = uint8_t(name[i]);
  return bytes;
}

GUID HidGuid() {
  GUID guid{};
  CLSIDFromString(L"{4d1e55b2-f16f-11cf-88cb-001111000030}", &guid);
  return guid;
}

// The path part: pure functions, no board needed.
TEST(WinHidPaths, InterfaceNumberComesFromTheMiPart) {
  const struct {
    const char* path;
    int number;
  } cases[] = {
      {"\\\\?\\hid#vid_1dc3&pid_1001&mi_01#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       1},
      {"\\\\?\\HID#VID_1DC3&PID_1001&MI_00#7&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}",
       0},
      {"\\\\?\\hid#vid_1dc3&pid_1001&mi_1f#x#{4d1e55b2-f16f-11cf-88cb-001111000030}", 31},
      {"\\\\?\\hid#vid_845e&pid_0001#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}", -1},
      {"\\\\?\\hid#vid_1dc3&pid_1001&mi_0", -1},
      {"\\\\?\\hid#vid_1dc3&pid_1001&mi_zz#x", -1},
      // The serial part may hold anything; only the hardware part's "&mi_" counts.
      {"\\\\?\\hid#vid_1dc3&pid_1001#mi_01#x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(InterfaceNumberOfPath(c.path), c.number) << c.path;
}

TEST(WinHidPaths, PathsCompareWithoutLetterCase) {
  EXPECT_TRUE(SameInterfacePath("\\\\?\\hid#vid_1dc3&pid_1001&mi_01#a",
                                "\\\\?\\HID#VID_1DC3&PID_1001&MI_01#A"));
  EXPECT_FALSE(SameInterfacePath("\\\\?\\hid#vid_1dc3&pid_1001&mi_01#a",
                                 "\\\\?\\hid#vid_1dc3&pid_1001&mi_00#a"));
  EXPECT_FALSE(SameInterfacePath("\\\\?\\hid#a", "\\\\?\\hid#ab"));
}

TEST(WinHidPaths, NotificationNameIsReadInTheFormItHas) {
  const GUID guid = HidGuid();
  const std::string name =
      "\\\\?\\HID#VID_1DC3&PID_1001&MI_01#7&1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    std::vector<uint8_t> bytes = Notification(name, wide, guid);
    EXPECT_EQ(NotificationPath(reinterpret_cast<DEV_BROADCAST_HDR*>(bytes.data())), name);
    // A size that cuts the name before its terminating zero: nothing is read
    // beyond it.
    reinterpret_cast<DEV_BROADCAST_HDR*>(bytes.data())->dbch_size -= wide ? 4 : 2;
    EXPECT_EQ(NotificationPath(reinterpret_cast<DEV_BROADCAST_HDR*>(bytes.data())), std::nullopt);
  }
  std::vector<uint8_t> volume = Notification(name, false, guid);
  reinterpret_cast<DEV_BROADCAST_HDR*>(volume.data())->dbch_devicetype = DBT_DEVTYP_VOLUME;
  EXPECT_EQ(NotificationPath(reinterpret_cast<DEV_BROADCAST_HDR*>(volume.data())), std::nullopt);
  DEV_BROADCAST_HDR bare{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_DEVICEINTERFACE, 0};
  EXPECT_EQ(NotificationPath(&bare), std::nullopt) << "too short for a name";
  EXPECT_EQ(NotificationPath(nullptr), std::nullopt);
}

// The rest runs on the mocked board, plugged in once for all of them.
class MockedBoard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(Bed("plug"), "ok");
    auto hid = CreateWinHidPlatform();
    bool resent = false;
    const auto start = Clock::now();
    // Wine's bus takes the board from its arrival events; should they come
    // before the bus listens, the bed sends them again.
    const bool seen = PumpUntil([&] {
      if (!resent && Clock::now() - start > kDeadline / 2) {
        resent = true;
        EXPECT_EQ(Bed("uevent"), "ok");
      }
      return BoardInterfaces(*hid).size() == 2;
    });
    ASSERT_TRUE(seen) << "Wine's HID bus never showed the mocked board";
    // Wine lists an interface a moment before its reports flow: one round
    // trip without a time limit, so that the tests' 10 ms waits start on a
    // running bus.
    std::string path;
    for (const HidInterfaceInfo& info : BoardInterfaces(*hid))
      if (info.interfaceNumber == 1) path = info.path;
    const HidHandle read = hid->Open(path, HidAccess::Read);
    const HidHandle write = hid->Open(path, HidAccess::Write);
    ASSERT_EQ(hid->Write(write, FrameShort(BuildDeviceIdQuery()), kWriteWaitMs),
              WriteStatus::Written);
    HidBuffer reply{};
    ReadStatus status = ReadStatus::Timeout;
    for (auto end = Clock::now() + kDeadline; status == ReadStatus::Timeout && Clock::now() < end;)
      status = hid->Read(read, reply, kReadWaitMs);
    ASSERT_EQ(status, ReadStatus::Report) << "the board never answered";
    hid->Close(write);
    hid->Close(read);
  }

  void SetUp() override {
    m_hid = CreateWinHidPlatform();
    ASSERT_EQ(Bed("silent 0"), "ok");
  }

  // A bound link on the board, with its window.
  struct Link {
    PluginSettings settings{};
    testing::FakeHost host;
    std::unique_ptr<Quilex> quilex;
    std::unique_ptr<Win32TimerWindow> window;
    // The link goes first: it tells its window to stop watching.
    ~Link() {
      quilex.reset();
      window.reset();
    }
  };
  std::unique_ptr<Link> MakeLink(int instance) {
    auto link = std::make_unique<Link>();
    link->quilex = std::make_unique<Quilex>(link->settings, link->host, *m_hid, instance);
    // As the plug-in does it: a message-only window here, for want of a host view.
    link->window = std::make_unique<Win32TimerWindow>(nullptr, *link->quilex);
    EXPECT_NE(link->window->Handle(), nullptr);
    link->quilex->SetWindow(link->window.get());
    RouteDeviceChanges(*link->window, *m_hid, *link->quilex);
    return link;
  }

  // Discovery waits 10 ms for the ID reply. Under Wine on a loaded machine a
  // round trip now and then takes longer (see WriteAndReadRoundTrips), so a
  // test that needs the board bound tries discovery up to three times.
  static bool Bind(Link& link) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (link.quilex->DiscoverDevice()) return true;
    }
    return false;
  }

  std::string InterfaceOnePath() {
    for (const HidInterfaceInfo& info : BoardInterfaces(*m_hid))
      if (info.interfaceNumber == 1) return info.path;
    return {};
  }

  std::unique_ptr<HidPlatform> m_hid;
};

TEST_F(MockedBoard, EnumerationListsBothInterfacesWithTheirNumbers) {
  const std::vector<HidInterfaceInfo> board = BoardInterfaces(*m_hid);
  ASSERT_EQ(board.size(), 2u);
  std::vector<int> numbers;
  for (const HidInterfaceInfo& info : board) {
    SCOPED_TRACE(info.path);
    numbers.push_back(info.interfaceNumber);
    EXPECT_EQ(info.path.rfind("\\\\?\\", 0), 0u);
    EXPECT_TRUE(SameInterfacePath(info.path.substr(info.path.size() - 38), kHidClass));
    const HidHandle query = m_hid->Open(info.path, HidAccess::None);
    ASSERT_NE(query, kInvalidHandle) << m_hid->LastOpenError();
    const auto attributes = m_hid->Attributes(query);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->vendorId, kQuilexVendorId);
    EXPECT_EQ(attributes->productId, kQuilexProductId);
    m_hid->Close(query);
    EXPECT_FALSE(m_hid->Attributes(query).has_value()) << "a closed handle still answers";
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int>{0, 1}));
}

TEST_F(MockedBoard, OpenRefusesWhatIsNotAHidInterfacePath) {
  const std::string ours = BoardInterfaces(*m_hid).at(0).path;
  for (const std::string& path :
       {std::string("C:\\windows\\win.ini"), std::string("Z:\\dev\\hidraw1"),
        std::string("\\\\.\\COM1"), ours.substr(0, ours.size() - 1), std::string()}) {
    EXPECT_EQ(m_hid->Open(path, HidAccess::Read), kInvalidHandle) << path;
  }
  // The system's own path in other letters is the same interface.
  const HidHandle upper = m_hid->Open(Upper(ours), HidAccess::None);
  EXPECT_NE(upper, kInvalidHandle) << m_hid->LastOpenError();
  m_hid->Close(upper);
}

// Binding goes by the device ID: a link of another instance leaves the board
// alone, the right one binds it on interface 1; interface 0 is never written.
TEST_F(MockedBoard, LinkBindsByDeviceIdOnInterfaceOneOnly) {
  const int before0 = BedCount(0);
  const int before1 = BedCount(1);
  {
    auto other = MakeLink(3);
    EXPECT_FALSE(other->quilex->DiscoverDevice());
    EXPECT_EQ(other->host.status, kStatusNotFound);
    EXPECT_FALSE(other->quilex->Active());
    EXPECT_TRUE(other->window->TimerRunning()) << "the timer runs, bound or not";
    EXPECT_EQ(BedCount(1), before1 + 1) << "only the ID query went out";
    EXPECT_EQ(Bed("report 1 " + std::to_string(before1)),
              quilexsim::HexText(Framed("bb 03 00 00 00 00 01 bf")));
  }
  auto link = MakeLink(1);
  ASSERT_TRUE(Bind(*link));
  EXPECT_EQ(link->host.status, kStatusRunning);
  EXPECT_TRUE(link->quilex->Active());
  EXPECT_EQ(InterfaceNumberOfPath(link->quilex->DevicePath()), 1);
  EXPECT_EQ(link->quilex->ReopenPath(), link->quilex->DevicePath());
  EXPECT_EQ(Bed("report 1 " + std::to_string(before1 + 1)),
            quilexsim::HexText(Framed("bb 03 00 00 00 00 01 bf")));
  EXPECT_EQ(BedCount(0), before0) << "nothing is ever written to interface 0";
}

// A read waits 10 ms for a report that does not come; one that comes after
// the wait is not lost but taken by the next read.
TEST_F(MockedBoard, ReadWaitsTenMillisecondsAndKeepsALateReport) {
  const HidHandle read = m_hid->Open(InterfaceOnePath(), HidAccess::Read);
  ASSERT_NE(read, kInvalidHandle);
  HidBuffer buffer{};
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    ASSERT_EQ(m_hid->Read(read, buffer, kReadWaitMs), ReadStatus::Timeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kReadWaitMs - 1))
        << "the wait ended early";
  }
  // The last read is still outstanding; the report completes it.
  ASSERT_EQ(Bed("send bb 42 00 00 00 00 00 fd @63 5a"), "ok");
  ReadStatus status = ReadStatus::Timeout;
  for (auto end = Clock::now() + kDeadline; status == ReadStatus::Timeout && Clock::now() < end;)
    status = m_hid->Read(read, buffer, kReadWaitMs);
  ASSERT_EQ(status, ReadStatus::Report);
  EXPECT_EQ(quilexsim::HexText(buffer),
            quilexsim::HexText(testing::BytesFromHex("00 bb 42 00 00 00 00 00 fd @64 5a")));
  EXPECT_EQ(m_hid->Read(read, buffer, kReadWaitMs), ReadStatus::Timeout) << "read twice";
  m_hid->Close(read);
}

// A flush drops what the handle has queued now (through hid.dll, or by
// reading it away where Wine does not support the flush); a report that
// comes after it is read.
TEST_F(MockedBoard, FlushDropsTheQueuedReportsOnly) {
  const HidHandle read = m_hid->Open(InterfaceOnePath(), HidAccess::Read);
  ASSERT_NE(read, kInvalidHandle);
  for (const char* report : {"bb 42 01", "bb 42 02", "bb 42 03"})
    ASSERT_EQ(Bed(std::string("send ") + report), "ok");
  // Until the bed has handed all three over and Wine has queued them.
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  m_hid->FlushInput(read);
  HidBuffer buffer{};
  EXPECT_EQ(m_hid->Read(read, buffer, kReadWaitMs), ReadStatus::Timeout)
      << "left after the flush: " << quilexsim::HexText(buffer);
  ASSERT_EQ(Bed("send bb 42 04"), "ok");
  ReadStatus status = ReadStatus::Timeout;
  for (auto end = Clock::now() + kDeadline; status == ReadStatus::Timeout && Clock::now() < end;)
    status = m_hid->Read(read, buffer, kReadWaitMs);
  ASSERT_EQ(status, ReadStatus::Report);
  EXPECT_EQ(buffer[3], 0x04) << quilexsim::HexText(buffer);
  m_hid->Close(read);
}

// Write and overlapped read, many times: every request gets its own reply,
// in order, with the inputs the board reports.
TEST_F(MockedBoard, WriteAndReadRoundTrips) {
  constexpr int kRoundTrips = 1000;
  ASSERT_EQ(Bed("inputs 0040000000a55a01"), "ok");
  const std::string path = InterfaceOnePath();
  const HidHandle read = m_hid->Open(path, HidAccess::Read);
  const HidHandle write = m_hid->Open(path, HidAccess::Write);
  ASSERT_NE(read, kInvalidHandle);
  ASSERT_NE(write, kInvalidHandle);
  m_hid->FlushInput(read);
  int waitsRunOut = 0;
  for (int i = 0; i < kRoundTrips; ++i) {
    const bool input = i % 2 == 0;
    const HidBuffer request = FrameShort(input ? BuildInputPoll() : BuildEncoderPoll());
    ASSERT_EQ(m_hid->Write(write, request, kWriteWaitMs), WriteStatus::Written) << i;
    HidBuffer reply{};
    ReadStatus status = ReadStatus::Timeout;
    for (auto end = Clock::now() + kDeadline;
         status == ReadStatus::Timeout && Clock::now() < end;) {
      status = m_hid->Read(read, reply, kReadWaitMs);
      if (status == ReadStatus::Timeout) ++waitsRunOut;
    }
    ASSERT_EQ(status, ReadStatus::Report) << "round trip " << i;
    const Report report = StripReportId(reply);
    ASSERT_EQ(ReplyCode(report), input ? 0xCC : 0xCD) << "round trip " << i;
    if (input) {
      const InputReply inputs = ParseInputReply(report);
      ASSERT_EQ(inputs.inputBitsLow, 0x00a55a01u) << i;
      ASSERT_EQ(inputs.inputBitsHigh & 0x7FFFFFu, 0x400000u) << i;
    }
  }
  // How often a reply took longer than one 10 ms wait: shown, not judged.
  RecordProperty("waits_run_out", waitsRunOut);
  std::printf("%d round trips, %d reads whose 10 ms wait ran out first\n", kRoundTrips,
              waitsRunOut);
  m_hid->Close(write);
  m_hid->Close(read);
}

// A board that stops taking reports fills what lies between it and the
// writer (the node's terminal, Wine's bus, the writer's queue): then a write
// gives up after its wait instead of holding the caller, and the reports
// queued go out in order once the board reads again.
TEST_F(MockedBoard, WritesToAStalledBoardGiveUpAndResumeInOrder) {
  const HidHandle write = m_hid->Open(InterfaceOnePath(), HidAccess::Write);
  ASSERT_NE(write, kInvalidHandle);
  const int before = BedCount(1);
  ASSERT_EQ(Bed("stall 1"), "ok");
  ASSERT_EQ(Bed("silent 1"), "ok");
  constexpr int kMaxWrites = 20000;
  int written = 0;
  WriteStatus status = WriteStatus::Written;
  for (; written < kMaxWrites; ++written) {
    // Each report its number in bytes 2 and 3 (an output-mask command).
    Report report = BuildDigitalOutputsLow(static_cast<uint32_t>(written));
    status = m_hid->Write(write, FrameShort(report), kWriteWaitMs);
    if (status != WriteStatus::Written) break;
  }
  std::printf("a stalled board took %d reports before a write gave up\n", written);
  ASSERT_EQ(status, WriteStatus::Timeout) << "the writes never found the board full";
  ASSERT_EQ(Bed("stall 0"), "ok");
  EXPECT_TRUE(PumpUntil([&] { return BedCount(1) == before + written; }))
      << "the reports queued did not all reach the board";
  for (int i : {0, written / 2, written - 1}) {
    EXPECT_EQ(Bed("report 1 " + std::to_string(before + i)),
              quilexsim::HexText(FrameShort(BuildDigitalOutputsLow(static_cast<uint32_t>(i)))))
        << "report " << i;
  }
  EXPECT_EQ(m_hid->Write(write, FrameShort(BuildInputPoll()), kWriteWaitMs), WriteStatus::Written);
  m_hid->Close(write);
}

// The removal of the bound board, as the system names it in notifications
// (upper-case, the wide form under Wine), reaches the link through the
// window, and an arrival of any interface reopens the link's own path. Sent
// to the window here, so that the letter case and the form are the test's.
TEST_F(MockedBoard, NotificationsInOtherLetterCaseReachTheLink) {
  auto link = MakeLink(1);
  ASSERT_TRUE(Bind(*link));
  const GUID guid = HidGuid();
  const auto deliver = [&](WPARAM event, const std::string& name, bool wide) {
    std::vector<uint8_t> bytes = Notification(name, wide, guid);
    return SendMessageA(static_cast<HWND>(link->window->Handle()), WM_DEVICECHANGE, event,
                        reinterpret_cast<LPARAM>(bytes.data()));
  };
  const std::string ours = Upper(link->quilex->DevicePath());
  const std::string foreign =
      "\\\\?\\HID#VID_845E&PID_0001#0&0000&0&0#{4D1E55B2-F16F-11CF-88CB-001111000030}";

  EXPECT_EQ(deliver(DBT_DEVICEREMOVECOMPLETE, foreign, true), TRUE);
  EXPECT_TRUE(link->quilex->Active()) << "another interface's removal is not ours";
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    EXPECT_EQ(deliver(DBT_DEVICEREMOVECOMPLETE, ours, wide), TRUE);
    EXPECT_FALSE(link->quilex->Active());
    EXPECT_FALSE(link->quilex->ReadReport()) << "the read handle is closed";
    EXPECT_EQ(deliver(DBT_DEVICEARRIVAL, foreign, wide), TRUE);
    EXPECT_TRUE(link->quilex->Active()) << "any arrival reopens our own path";
  }
  const int before = BedCount(1);
  link->quilex->SendShortReport(BuildInputPoll());
  EXPECT_TRUE(PumpUntil([&] { return BedCount(1) == before + 1; })) << "the reopened link writes";
}

// Last: the board is unplugged for real and plugged in again. Wine's bus
// sees the nodes go, and the removal reaches the link's window as a
// notification.
TEST_F(MockedBoard, UnplugAndReplugReachTheLink) {
  auto link = MakeLink(1);
  ASSERT_TRUE(Bind(*link));
  ASSERT_EQ(Bed("unplug"), "ok");
  EXPECT_TRUE(PumpUntil([&] { return !link->quilex->Active(); })) << "no removal arrived";
  EXPECT_FALSE(link->quilex->ReadReport());
  EXPECT_TRUE(PumpUntil([&] { return BoardInterfaces(*m_hid).empty(); }))
      << "the interfaces are gone from the list";
  const int sent = BedCount(1);
  link->quilex->SendShortReport(BuildInputPoll());
  EXPECT_EQ(BedCount(1), sent) << "nothing is sent to a removed board";

  // Plugged in again, as new nodes of the same board in the same port: the
  // system gives it the same interface path, and its arrival reopens the
  // link on that path; polling goes on with no set-up sent again. Wine 8's
  // bus often does not take a board back after a removal: it reads the new
  // nodes' arrival but never starts them, so they are never listed. The
  // backend cannot be judged then, and the test says so.
  ASSERT_EQ(Bed("plug"), "ok");
  const bool listed =
      PumpUntil([&] { return BoardInterfaces(*m_hid).size() == 2; }, std::chrono::seconds(10));
  if (!listed) GTEST_SKIP() << "Wine's HID bus did not take the board back after its removal";
  EXPECT_TRUE(PumpUntil([&] { return link->quilex->Active(); }))
      << "the arrival did not reach the link";
  ASSERT_EQ(BedCount(1), 0) << "a fresh board's first report";
  link->quilex->SendShortReport(BuildInputPoll());
  EXPECT_TRUE(PumpUntil([&] { return BedCount(1) == 1; }));
  EXPECT_EQ(Bed("report 1 0"), quilexsim::HexText(Framed("bb cc 00 00 00 00 01 88")));
}

}  // namespace
}  // namespace quilex
