// SPDX-License-Identifier: GPL-2.0-or-later
// The hidraw backend against a mocked device tree: real libudev enumeration and
// monitor, real open/poll/read/write on the nodes, a test board on the other
// end of each node's pseudo-terminal. Runs under umockdev-wrapper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/quilex.h"
#include "platform/hidraw/hidraw_platform.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/wire_hex.h"
#include "tests/platform/mock_board_tree.h"

namespace quilex {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
// Generous: the node's terminal and the preload library are slow under the
// sanitizers on a loaded machine; waits end as soon as their condition holds.
constexpr auto kDeadline = std::chrono::milliseconds(5000);

// A fixture padded with zeros to `size` bytes.
Bytes Padded(std::string_view hex, std::size_t size) {
  Bytes b = testing::BytesFromHex(hex);
  b.resize(size, 0);
  return b;
}

HidBuffer Framed(std::string_view hex) {
  const Bytes b = Padded(hex, kHidBufferSize);
  HidBuffer out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

using testing::BoardNodes;
using testing::kInterfaceSys;
using testing::kUsbDeviceSys;

const BoardNodes kFirstPlug{0, 1, "0001", "0002"};
// Interface paths name the USB interface and the board's serial number, so
// they survive a re-plug of the same board.
const std::string kPath0 = std::string(kInterfaceSys) + "0?mi_00#SN0001";
const std::string kPath1 = std::string(kInterfaceSys) + "1?mi_01#SN0001";
const BoardNodes kSecondPlug{2, 3, "0003", "0004"};  // a re-plug must use new node names

// What the test's board answers: the ID query with its device ID in byte 2,
// the input poll with this report, everything else with its code in byte 1.
constexpr std::string_view kInputPollReply =
    "BB CC 00 00 00 00 01 88 5A A5 01 02 03 04 F0 0F 11 22 33 44";

// Serves one node's pseudo-terminal: a byte stream, so whole 65-byte writes
// are cut out of it and each reply goes out as one 64-byte write.
class BoardFirmware {
 public:
  BoardFirmware(int fd, uint8_t deviceId) : m_fd(fd), m_deviceId(deviceId) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
  }
  ~BoardFirmware() { Stop(); }
  BoardFirmware(const BoardFirmware&) = delete;
  BoardFirmware& operator=(const BoardFirmware&) = delete;

  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<Bytes> Received() {
    std::lock_guard lock(m_mutex);
    return m_received;
  }
  // Waits until `count` whole writes came in.
  bool WaitForWrites(std::size_t count) {
    for (auto end = Clock::now() + kDeadline; Clock::now() < end;) {
      if (Received().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  void Run() {
    Bytes pending;
    while (!m_stop) {
      pollfd pfd{m_fd, POLLIN, 0};
      if (::poll(&pfd, 1, 5) <= 0 || (pfd.revents & POLLIN) == 0) continue;
      std::array<uint8_t, 256> chunk{};
      const ssize_t got = ::read(m_fd, chunk.data(), chunk.size());
      if (got <= 0) continue;
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + got);
      while (pending.size() >= kHidBufferSize) {
        const Bytes request(pending.begin(), pending.begin() + kHidBufferSize);
        pending.erase(pending.begin(), pending.begin() + kHidBufferSize);
        {
          std::lock_guard lock(m_mutex);
          m_received.push_back(request);
        }
        Answer(request);
      }
    }
  }

  void Answer(const Bytes& request) {
    const uint8_t code = request[2];
    Bytes reply = Padded("BB", kReportSize);
    reply[1] = code;
    if (code == 0x03) reply[2] = m_deviceId;
    if (code == 0xCC) reply = Padded(kInputPollReply, kReportSize);
    (void)::write(m_fd, reply.data(), reply.size());
  }

  int m_fd;
  uint8_t m_deviceId;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Bytes> m_received;
  std::thread m_thread;
};

class HidrawBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("UMOCKDEV_DIR") == nullptr &&
        std::string_view(std::getenv("LD_PRELOAD") ? std::getenv("LD_PRELOAD") : "")
                .find("umockdev") == std::string_view::npos)
      GTEST_SKIP() << "needs umockdev-wrapper";
    m_testbed = umockdev_testbed_new();
    ASSERT_TRUE(umockdev_in_mock_environment());
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
  }
  void TearDown() override {
    m_firmware.clear();
    m_platform.reset();
    if (m_testbed != nullptr) g_object_unref(m_testbed);
  }

  void Plug(const BoardNodes& board) {
    GError* error = nullptr;
    const std::string text = board.Description();
    ASSERT_TRUE(umockdev_testbed_add_from_string(m_testbed, text.c_str(), &error))
        << (error ? error->message : "");
  }

  void Unplug(const BoardNodes& board) {
    ASSERT_TRUE(testing::UnplugBoard(m_testbed, m_root, board));
  }

  int MasterFd(const std::string& dev) {
    return umockdev_testbed_get_dev_fd(m_testbed, dev.c_str());
  }

  BoardFirmware& StartFirmware(const std::string& dev, uint8_t deviceId) {
    const int fd = MasterFd(dev);
    EXPECT_GE(fd, 0);
    m_firmware.push_back(std::make_unique<BoardFirmware>(fd, deviceId));
    return *m_firmware.back();
  }

  HidPlatform& Platform() {
    if (!m_platform) m_platform = CreateHidrawPlatform();
    return *m_platform;
  }

  // Nothing ever written to this node: its terminal has no bytes for the board.
  // The test holds the node open itself, since a terminal with no open node
  // side fails reads instead of reporting "empty".
  bool NothingWrittenTo(const std::string& dev) {
    const int node = ::open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(node, 0);
    const int fd = MasterFd(dev);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::array<uint8_t, 65> scratch{};
    const ssize_t got = ::read(fd, scratch.data(), scratch.size());
    const bool empty = got < 0 && errno == EAGAIN;
    if (node >= 0) ::close(node);
    return empty;
  }

  // Reads with the backend's short wait until a report or an error comes.
  ReadStatus ReadWithin(HidHandle handle, HidBuffer& buffer) {
    ReadStatus status = ReadStatus::Timeout;
    for (auto end = Clock::now() + kDeadline; status == ReadStatus::Timeout && Clock::now() < end;)
      status = Platform().Read(handle, buffer, kReadWaitMs);
    return status;
  }

  std::vector<HotPlugEvent> CollectEvents(std::size_t count) {
    std::vector<HotPlugEvent> events;
    const std::vector<int> fds = Platform().HotPlugFds();
    if (fds.empty()) return events;
    for (auto end = Clock::now() + kDeadline; events.size() < count && Clock::now() < end;) {
      pollfd pfd{fds.front(), POLLIN, 0};
      ::poll(&pfd, 1, 20);
      for (auto& e : Platform().TakeHotPlugEvents()) events.push_back(std::move(e));
    }
    return events;
  }

  UMockdevTestbed* m_testbed = nullptr;
  std::string m_root;
  std::unique_ptr<HidPlatform> m_platform;
  std::vector<std::unique_ptr<BoardFirmware>> m_firmware;
};

TEST_F(HidrawBackend, EnumerationShowsBothInterfacesAndMarksOnlyInterfaceOne) {
  Plug(kFirstPlug);
  const std::vector<HidInterfaceInfo> interfaces = Platform().EnumerateInterfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].path, kPath0);
  EXPECT_EQ(interfaces[0].interfaceNumber, 0) << "bInterfaceNumber";
  EXPECT_EQ(interfaces[1].path, kPath1);
  EXPECT_EQ(interfaces[1].interfaceNumber, 1);
  const std::vector<std::string> paths = Platform().Enumerate();
  EXPECT_EQ(paths, (std::vector<std::string>{kPath0, kPath1}));
  for (const std::string& path : paths) {
    const HidHandle handle = Platform().Open(path, HidAccess::None);
    ASSERT_NE(handle, kInvalidHandle) << path;
    const auto attributes = Platform().Attributes(handle);
    ASSERT_TRUE(attributes.has_value()) << path;
    EXPECT_EQ(attributes->vendorId, kQuilexVendorId) << path;
    EXPECT_EQ(attributes->productId, kQuilexProductId) << path;
    Platform().Close(handle);
    EXPECT_FALSE(Platform().Attributes(handle).has_value()) << "closed handle still answers";
  }
}

// The serial number joins the path with every byte but letters and digits
// escaped, so that no serial can fake the interface marker; a board without
// one keeps the path of its port alone.
TEST_F(HidrawBackend, InterfacePathsCarryTheUsbSerialNumber) {
  const struct {
    std::string serial;
    std::string suffix;
  } cases[] = {
      {"SN0001", "#SN0001"},
      {"", ""},
      {"mi_01 x/?#", "#mi%5F01%20x%2F%3F%23"},
  };
  int node = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const BoardNodes board{node, node + 1, "000" + std::to_string(node + 1),
                           "000" + std::to_string(node + 2), c.serial};
    node += 2;
    Plug(board);
    const std::vector<std::string> paths = Platform().Enumerate();
    EXPECT_EQ(paths, (std::vector<std::string>{std::string(kInterfaceSys) + "0?mi_00" + c.suffix,
                                               std::string(kInterfaceSys) + "1?mi_01" + c.suffix}));
    const std::vector<HidInterfaceInfo> interfaces = Platform().EnumerateInterfaces();
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].interfaceNumber, 0) << "whatever the serial says";
    EXPECT_EQ(interfaces[1].interfaceNumber, 1);
    for (const std::string& path : paths) {
      const HidHandle handle = Platform().Open(path, HidAccess::Read);
      EXPECT_NE(handle, kInvalidHandle) << path;
      Platform().Close(handle);
    }
    Unplug(board);
  }
}

TEST_F(HidrawBackend, OpensOnlyEnumeratedHidrawNodesAndCreatesNothing) {
  Plug(kFirstPlug);
  struct Case {
    std::string path;
    bool opens;
  };
  const std::string usbDevice(kUsbDeviceSys);
  const Case cases[] = {
      {kPath1, true},
      {kPath0, true},
      {"/dev/hidraw1", true},
      {std::string(kInterfaceSys) + "1?mi_00#SN0001", false},
      {std::string(kInterfaceSys) + "1?mi_01", false},
      {std::string(kInterfaceSys) + "1?mi_01#SN0003", false},
      {std::string(kInterfaceSys) + "1?mi_01#sn0001", false},
      {kPath1 + "x", false},
      {std::string(kInterfaceSys) + "1", false},
      {std::string(kInterfaceSys) + "2?mi_02", false},
      {usbDevice + "?mi_01", false},
      {"/dev/hidraw1?mi_01", false},
      {"/dev/hidraw7", false},
      {"/dev/../dev/hidraw1", false},
      {"/dev/hidraw0/../hidraw1", false},
      {"hidraw1", false},
      {"/dev/null", false},
      {"/etc/hostname", false},
      {"", false},
  };
  for (const Case& c : cases) {
    for (HidAccess access : {HidAccess::None, HidAccess::Read, HidAccess::Write}) {
      const HidHandle handle = Platform().Open(c.path, access);
      EXPECT_EQ(handle != kInvalidHandle, c.opens) << '"' << c.path << '"';
      if (handle != kInvalidHandle) Platform().Close(handle);
    }
  }
  struct stat st {};
  EXPECT_NE(::stat((m_root + "/dev/hidraw7").c_str(), &st), 0) << "a node was created";
}

// A node udev lists that cannot be opened keeps the reason: the node, the
// system's text, and for a refused permission the udev rule as the remedy.
TEST_F(HidrawBackend, AnOpenThatFailsKeepsTheNodeTheReasonAndTheRemedy) {
  Plug(kFirstPlug);
  ASSERT_EQ(::unlink((m_root + "/dev/hidraw1").c_str()), 0) << "the node file, not udev's entry";
  EXPECT_EQ(Platform().Open(kPath1, HidAccess::Read), kInvalidHandle);
  EXPECT_EQ(Platform().LastOpenError(), "cannot open /dev/hidraw1: No such file or directory");
  const HidHandle other = Platform().Open(kPath0, HidAccess::Read);
  EXPECT_NE(other, kInvalidHandle);
  EXPECT_EQ(Platform().LastOpenError(), "") << "an open that worked clears it";
  EXPECT_EQ(Platform().Open("/dev/hidraw9", HidAccess::Read), kInvalidHandle);
  EXPECT_EQ(Platform().LastOpenError(), "") << "not a node of this backend: nothing to say";
  Platform().Close(other);

  // Discovery: the status text of no board found, and the reason beside it.
  PluginSettings settings{};
  testing::FakeHost host;
  Quilex quilex(settings, host, Platform(), 1);
  EXPECT_FALSE(quilex.DiscoverDevice());
  EXPECT_EQ(host.status, kStatusNotFound);
  EXPECT_EQ(host.problems,
            std::vector<std::string>{"cannot open /dev/hidraw1: No such file or directory"});

  for (int error : {EACCES, EPERM}) {
    const std::string line = HidrawOpenError("/dev/hidraw3", error);
    EXPECT_EQ(line.rfind("cannot open /dev/hidraw3: " + std::string(std::strerror(error)), 0), 0u)
        << line;
    EXPECT_NE(line.find("udev rule 70-quilex.rules"), std::string::npos) << line;
    EXPECT_NE(line.find("Using a real board on Linux"), std::string::npos) << line;
  }
  EXPECT_EQ(HidrawOpenError("/dev/hidraw3", EBUSY).find("udev"), std::string::npos);
}

TEST_F(HidrawBackend, IdQueryAndPollGoToInterfaceOneOnly) {
  Plug(kFirstPlug);
  BoardFirmware& board = StartFirmware("/dev/hidraw1", 1);
  HidPlatform& hid = Platform();

  // The plug-in's discovery: every interface is opened for its attributes,
  // only the one with the marker is written to.
  HidHandle readHandle = kInvalidHandle;
  HidHandle writeHandle = kInvalidHandle;
  for (const HidInterfaceInfo& candidate : hid.EnumerateInterfaces()) {
    const std::string& path = candidate.path;
    const HidHandle query = hid.Open(path, HidAccess::None);
    ASSERT_NE(query, kInvalidHandle);
    const auto attributes = hid.Attributes(query);
    hid.Close(query);
    if (!attributes || attributes->vendorId != kQuilexVendorId ||
        candidate.interfaceNumber != kQuilexInterface)
      continue;
    readHandle = hid.Open(path, HidAccess::Read);
    writeHandle = hid.Open(path, HidAccess::Write);
  }
  ASSERT_NE(readHandle, kInvalidHandle);
  ASSERT_NE(writeHandle, kInvalidHandle);

  HidBuffer in{};
  EXPECT_EQ(hid.Read(readHandle, in, kReadWaitMs), ReadStatus::Timeout);

  const HidBuffer idQuery = Framed("00 BB 03 00 00 00 00 01 BF");
  ASSERT_EQ(hid.Write(writeHandle, idQuery, kWriteWaitMs), WriteStatus::Written);
  ASSERT_EQ(ReadWithin(readHandle, in), ReadStatus::Report);
  EXPECT_EQ(in[0], 0) << "report ID byte";
  EXPECT_EQ(in[2], 0x03);
  EXPECT_EQ(in[3], 1) << "device ID in report byte 2";

  hid.FlushInput(readHandle);
  const HidBuffer inputPoll = Framed("00 BB CC 00 00 00 00 01 88");
  ASSERT_EQ(hid.Write(writeHandle, inputPoll, kWriteWaitMs), WriteStatus::Written);
  in.fill(0xEE);
  ASSERT_EQ(ReadWithin(readHandle, in), ReadStatus::Report);
  EXPECT_EQ(Bytes(in.begin(), in.end()), Padded("00" + std::string(kInputPollReply), 65));

  ASSERT_TRUE(board.WaitForWrites(2));
  EXPECT_EQ(board.Received(), (std::vector<Bytes>{Bytes(idQuery.begin(), idQuery.end()),
                                                  Bytes(inputPoll.begin(), inputPoll.end())}));
  EXPECT_TRUE(NothingWrittenTo("/dev/hidraw0"));
  // Writing needs the write handle; reading needs a reading one.
  EXPECT_EQ(hid.Write(readHandle, inputPoll, kWriteWaitMs), WriteStatus::Error);
  EXPECT_EQ(hid.Read(writeHandle, in, 0), ReadStatus::Error);
}

TEST_F(HidrawBackend, ReadsOneReportAtATimeZeroFilledAndFlushDrains) {
  Plug(kFirstPlug);
  const int board = MasterFd("/dev/hidraw1");
  const HidHandle handle = Platform().Open(kPath1, HidAccess::Read);
  ASSERT_NE(handle, kInvalidHandle);

  // Two whole reports queued back to back, then a short one.
  const Bytes first = Padded("BB 10 01 02", 64);
  const Bytes second = Padded("BB 42 FF FF FF FF 00 3D", 64);
  const Bytes shortReport = testing::BytesFromHex("BB 43 07");
  for (const Bytes* r : {&first, &second, &shortReport})
    ASSERT_EQ(::write(board, r->data(), r->size()), static_cast<ssize_t>(r->size()));

  for (const Bytes* expected : {&first, &second, &shortReport}) {
    HidBuffer in;
    in.fill(0xEE);
    ASSERT_EQ(ReadWithin(handle, in), ReadStatus::Report);
    Bytes want(65, 0);  // report ID 0, the report, zeros after a short one
    std::copy(expected->begin(), expected->end(), want.begin() + 1);
    EXPECT_EQ(Bytes(in.begin(), in.end()), want);
  }

  for (int i = 0; i < 3; ++i) ASSERT_EQ(::write(board, first.data(), first.size()), 64);
  // The terminal passes bytes on asynchronously: flush once all three are there.
  const int watch = ::open("/dev/hidraw1", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watch, 0);
  int queued = 0;
  for (auto end = Clock::now() + kDeadline; queued < 192 && Clock::now() < end;) {
    // Straight to the kernel: the preload library claims ioctls on mocked nodes.
    ASSERT_EQ(::syscall(SYS_ioctl, watch, FIONREAD, &queued), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(watch);
  ASSERT_EQ(queued, 192);
  Platform().FlushInput(handle);
  HidBuffer in{};
  EXPECT_EQ(Platform().Read(handle, in, kReadWaitMs), ReadStatus::Timeout);
}

TEST_F(HidrawBackend, WriteGivesUpWhenTheBoardStopsReading) {
  Plug(kFirstPlug);
  const HidHandle handle = Platform().Open(kPath1, HidAccess::Write);
  ASSERT_NE(handle, kInvalidHandle);
  const HidBuffer poll = Framed("00 BB CC 00 00 00 00 01 88");
  // Nobody reads the terminal: the buffer fills and writes must fail, not hang.
  int accepted = 0;
  WriteStatus status = WriteStatus::Written;
  while (accepted < 100000 &&
         (status = Platform().Write(handle, poll, kReadWaitMs)) == WriteStatus::Written)
    ++accepted;
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(status, WriteStatus::Timeout) << "no room is a stall, not a lost board";
  EXPECT_FALSE(NothingWrittenTo("/dev/hidraw1"));
}

// The kernel holds a hidraw node's write() for as long as the board takes
// nothing (up to the USB transfer's time-out); the terminal's flow control
// (XOFF from the board's side) holds the test node's writes alike. The
// caller is never held: reports queue up to the writer's limit, a write that
// finds the queue full gives up after its wait, and what was queued goes out
// whole and in order once the board takes reports again.
TEST_F(HidrawBackend, WritesQueueWhileTheNodeHoldsThemAndNeverHoldTheCaller) {
  Plug(kFirstPlug);
  const HidHandle handle = Platform().Open(kPath1, HidAccess::Write);
  ASSERT_NE(handle, kInvalidHandle);
  const int board = MasterFd("/dev/hidraw1");
  termios mode{};
  ASSERT_EQ(::tcgetattr(board, &mode), 0);
  mode.c_iflag |= IXON;  // the master's attributes are the node's
  ASSERT_EQ(::tcsetattr(board, TCSANOW, &mode), 0);
  const char stop = 0x13, start = 0x11;
  ASSERT_EQ(::write(board, &stop, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  auto report = [](int i) {
    HidBuffer b = Framed("00 BB 42 00 00 00 00 01");
    b[4] = static_cast<uint8_t>(i);
    b[5] = static_cast<uint8_t>(i >> 8);
    return b;
  };
  Clock::duration longest{};
  int queued = 0;
  WriteStatus status = WriteStatus::Written;
  while (queued < 1000) {
    const auto begin = Clock::now();
    status = Platform().Write(handle, report(queued), kReadWaitMs);
    const auto took = Clock::now() - begin;
    if (status != WriteStatus::Written) {
      EXPECT_LT(took, std::chrono::milliseconds(kReadWaitMs + 20)) << "the wait, no more";
      break;
    }
    longest = std::max(longest, took);
    ++queued;
  }
  EXPECT_EQ(status, WriteStatus::Timeout);
  EXPECT_GE(queued, 64) << "a set-up's worth is queued";
  EXPECT_LT(longest, std::chrono::milliseconds(2)) << "a queued write does not wait";
  EXPECT_TRUE(NothingWrittenTo("/dev/hidraw1")) << "the node took nothing yet";

  ASSERT_EQ(::write(board, &start, 1), 1);
  BoardFirmware& firmware = StartFirmware("/dev/hidraw1", 1);
  ASSERT_TRUE(firmware.WaitForWrites(static_cast<std::size_t>(queued)));
  const std::vector<Bytes> received = firmware.Received();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(queued));
  for (int i = 0; i < queued; ++i) {
    const HidBuffer want = report(i);
    ASSERT_EQ(received[static_cast<std::size_t>(i)], Bytes(want.begin(), want.end())) << i;
  }
}

TEST_F(HidrawBackend, UnplugAndReplugAreReportedWithTheInterfacePaths) {
  Plug(kFirstPlug);
  HidPlatform& hid = Platform();
  ASSERT_TRUE(hid.StartHotPlug());
  ASSERT_EQ(hid.HotPlugFds().size(), 1u);
  ASSERT_EQ(hid.Enumerate().size(), 2u);
  const HidHandle readHandle = hid.Open(kPath1, HidAccess::Read);
  ASSERT_NE(readHandle, kInvalidHandle);

  Unplug(kFirstPlug);
  HidBuffer in{};
  EXPECT_EQ(ReadWithin(readHandle, in), ReadStatus::Error);
  std::vector<HotPlugEvent> events = CollectEvents(2);
  ASSERT_EQ(events.size(), 2u);
  for (const HotPlugEvent& e : events) EXPECT_EQ(e.kind, HotPlugEvent::Kind::Removal) << e.path;
  EXPECT_EQ(events[0].path, kPath1);
  EXPECT_EQ(events[1].path, kPath0);
  EXPECT_EQ(hid.Open(kPath1, HidAccess::Read), kInvalidHandle);
  hid.Close(readHandle);

  Plug(kSecondPlug);
  events = CollectEvents(2);
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> arrived;
  for (const HotPlugEvent& e : events) {
    EXPECT_EQ(e.kind, HotPlugEvent::Kind::Arrival) << e.path;
    arrived.push_back(e.path);
  }
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, (std::vector<std::string>{kPath0, kPath1}));

  // The same path now opens the new node, which carries reports again.
  BoardFirmware& board = StartFirmware("/dev/hidraw3", 1);
  const HidHandle r = hid.Open(kPath1, HidAccess::Read);
  const HidHandle w = hid.Open(kPath1, HidAccess::Write);
  ASSERT_NE(r, kInvalidHandle);
  ASSERT_NE(w, kInvalidHandle);
  ASSERT_EQ(hid.Write(w, Framed("00 BB CC 00 00 00 00 01 88"), kWriteWaitMs), WriteStatus::Written);
  ASSERT_EQ(ReadWithin(r, in), ReadStatus::Report);
  EXPECT_EQ(in[2], 0xCC);
  EXPECT_TRUE(board.WaitForWrites(1));

  hid.StopHotPlug();
  EXPECT_TRUE(hid.HotPlugFds().empty());
}

// Discovery waits 10 ms for the ID reply, and on a loaded machine the test's
// board thread (and the terminal between it and the node) may pass it on
// later. A discovery that bound nothing is run again once the board has read
// the query of the last one, as the HAL component runs a fresh discovery; a
// link that cannot bind fails every try.
bool DiscoverWith(Quilex& quilex, BoardFirmware& board) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::size_t before = board.Received().size();
    if (quilex.DiscoverDevice()) return true;
    if (!board.WaitForWrites(before + 1)) return false;
  }
  return false;
}

// The device object itself on the mocked board: discovery binds interface 1
// by its device ID, a poll reply reaches the decoder, an unplug stops the link
// and a re-plug restores it.
// Keeps each input reply record and the 65 bytes the link read for it.
struct RecordingHandler : ReplyHandler {
  const Quilex* link = nullptr;
  std::vector<Bytes> inputReplies;
  std::vector<InputReply> records;
  void OnInputReply(const InputReply& reply) override {
    const HidBuffer& read = link->ReceiveBuffer();
    inputReplies.emplace_back(read.begin(), read.end());
    records.push_back(reply);
  }
  void OnEncoderReply(const EncoderReply&) override {}
};

TEST_F(HidrawBackend, QuilexBindsPollsAndFollowsUnplugAndReplug) {
  Plug(kFirstPlug);
  BoardFirmware& board = StartFirmware("/dev/hidraw1", 1);
  PluginSettings settings{};
  testing::FakeHost host;
  RecordingHandler handler;
  Quilex quilex(settings, host, Platform(), 1);
  handler.link = &quilex;
  quilex.SetReplyHandler(&handler);

  ASSERT_TRUE(DiscoverWith(quilex, board));
  const std::size_t queries = board.Received().size();
  EXPECT_EQ(host.status, kStatusRunning);
  EXPECT_EQ(quilex.DevicePath(), kPath1);
  EXPECT_TRUE(quilex.Active());

  quilex.SendShortReport(BuildInputPoll());
  for (auto end = Clock::now() + kDeadline; handler.inputReplies.empty() && Clock::now() < end;)
    quilex.ReceiveReplies(quilex::kReadWaitMs);
  ASSERT_EQ(handler.inputReplies.size(), 1u);
  EXPECT_EQ(handler.inputReplies[0], Padded("00" + std::string(kInputPollReply), 65));
  EXPECT_EQ(handler.records[0].inputBitsLow, 0x0201A55AU);
  EXPECT_EQ(handler.records[0].analog[0], 0x0F11);
  ASSERT_TRUE(board.WaitForWrites(queries + 1));
  const auto received = board.Received();
  EXPECT_EQ(received.front(), Padded("00 BB 03 00 00 00 00 01 BF", 65));
  EXPECT_EQ(received.back(), Padded("00 BB CC 00 00 00 00 01 88", 65));
  EXPECT_TRUE(NothingWrittenTo("/dev/hidraw0"));

  board.Stop();
  Unplug(kFirstPlug);
  const std::vector<int> fds = Platform().HotPlugFds();
  ASSERT_EQ(fds.size(), 1u) << "discovery registers for hot-plug";
  for (auto end = Clock::now() + kDeadline; quilex.Active() && Clock::now() < end;) {
    pollfd pfd{fds.front(), POLLIN, 0};
    ::poll(&pfd, 1, 20);
    quilex.OnHotPlugReadable();
  }
  EXPECT_FALSE(quilex.Active());
  EXPECT_FALSE(quilex.ReadReport());

  // Plugged in again on other nodes: the link reopens on the same path and
  // polling resumes with nothing sent before the poll.
  Plug(kSecondPlug);
  BoardFirmware& again = StartFirmware("/dev/hidraw3", 1);
  for (auto end = Clock::now() + kDeadline; !quilex.Active() && Clock::now() < end;) {
    pollfd pfd{fds.front(), POLLIN, 0};
    ::poll(&pfd, 1, 20);
    quilex.OnHotPlugReadable();
  }
  ASSERT_TRUE(quilex.Active());
  quilex.SendShortReport(BuildInputPoll());
  for (auto end = Clock::now() + kDeadline; handler.inputReplies.size() < 2 && Clock::now() < end;)
    quilex.ReceiveReplies(quilex::kReadWaitMs);
  EXPECT_EQ(handler.inputReplies.size(), 2u);
  ASSERT_TRUE(again.WaitForWrites(1));
  EXPECT_EQ(again.Received(), std::vector<Bytes>{Padded("00 BB CC 00 00 00 00 01 88", 65)});
}

// Another board (another serial number) put into the port of the bound one is
// not reopened: it has another path, so the link stays down and the board
// is never written.
TEST_F(HidrawBackend, QuilexLeavesAnotherBoardInItsPortAlone) {
  Plug(kFirstPlug);
  BoardFirmware& board = StartFirmware("/dev/hidraw1", 1);
  PluginSettings settings{};
  testing::FakeHost host;
  Quilex quilex(settings, host, Platform(), 1);
  ASSERT_TRUE(DiscoverWith(quilex, board));
  const std::vector<int> fds = Platform().HotPlugFds();
  ASSERT_EQ(fds.size(), 1u);
  auto pump = [&](auto done) {
    for (auto end = Clock::now() + kDeadline; !done() && Clock::now() < end;) {
      pollfd pfd{fds.front(), POLLIN, 0};
      ::poll(&pfd, 1, 20);
      quilex.OnHotPlugReadable();
    }
  };

  board.Stop();
  Unplug(kFirstPlug);
  pump([&] { return !quilex.Active(); });
  ASSERT_FALSE(quilex.Active());

  BoardNodes other = kSecondPlug;
  other.serial = "SN0003";
  Plug(other);
  BoardFirmware& swapped = StartFirmware("/dev/hidraw3", 3);
  // Both arrivals are handled; none of them may reopen the link.
  int arrivals = 0;
  for (auto end = Clock::now() + kDeadline; arrivals < 2 && Clock::now() < end;) {
    pollfd pfd{fds.front(), POLLIN, 0};
    if (::poll(&pfd, 1, 20) <= 0) continue;
    for (const HotPlugEvent& e : Platform().TakeHotPlugEvents()) {
      arrivals += e.kind == HotPlugEvent::Kind::Arrival;
      quilex.OnDeviceChange(e);
    }
  }
  EXPECT_EQ(arrivals, 2);
  EXPECT_FALSE(quilex.Active());
  quilex.SendShortReport(BuildInputPoll());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(swapped.Received().empty());
}

TEST_F(HidrawBackend, QuilexLeavesABoardWithAnotherDeviceIdAlone) {
  Plug(kFirstPlug);
  BoardFirmware& board = StartFirmware("/dev/hidraw1", 3);
  PluginSettings settings{};
  testing::FakeHost host;
  Quilex quilex(settings, host, Platform(), 1);

  EXPECT_FALSE(quilex.DiscoverDevice());
  EXPECT_EQ(host.status, kStatusNotFound);
  EXPECT_FALSE(quilex.Active());
  ASSERT_TRUE(board.WaitForWrites(1));
  EXPECT_EQ(board.Received(), std::vector<Bytes>{Padded("00 BB 03 00 00 00 00 01 BF", 65)});
  EXPECT_TRUE(NothingWrittenTo("/dev/hidraw0"));
}

// The real backend with the waits it is asked for counted: what the device
// object may hold the host's thread for, whatever the machine's load.
class WaitCounting final : public HidPlatform {
 public:
  explicit WaitCounting(HidPlatform& inner) : m_inner(inner) {}
  Clock::time_point passStart{};
  // The latest end of a wait asked for, in ms after passStart; waits asked for
  // after the pass's first 12 ms (the scheduler's delay on a loaded machine,
  // not a wait) are not counted.
  int latestEndMs = 0;

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    return m_inner.EnumerateInterfaces();
  }
  HidHandle Open(const std::string& path, HidAccess access) override {
    return m_inner.Open(path, access);
  }
  void Close(HidHandle handle) override { m_inner.Close(handle); }
  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    return m_inner.Attributes(handle);
  }
  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    Note(timeoutMs);
    return m_inner.Write(handle, buffer, timeoutMs);
  }
  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    Note(timeoutMs);
    return m_inner.Read(handle, buffer, timeoutMs);
  }
  void FlushInput(HidHandle handle) override { m_inner.FlushInput(handle); }
  bool StartHotPlug() override { return m_inner.StartHotPlug(); }
  void StopHotPlug() override { m_inner.StopHotPlug(); }
  std::vector<int> HotPlugFds() const override { return m_inner.HotPlugFds(); }
  std::vector<HotPlugEvent> TakeHotPlugEvents() override { return m_inner.TakeHotPlugEvents(); }

 private:
  void Note(int timeoutMs) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStart);
    if (at.count() < 12)
      latestEndMs = std::max(latestEndMs, static_cast<int>(at.count()) + timeoutMs);
  }
  HidPlatform& m_inner;
};

// A stalled real board holds the host's thread for the pass's waits only,
// 12 ms at most in all (the receive step's 10 ms included): the device
// object's passes (a poll, the receive step, the outputs) against a board
// that stopped reading, through its stall until it is dropped and after.
// The longest pass measured is printed (on a loaded machine the scheduler
// adds its own delay to the waits).
TEST_F(HidrawBackend, AStalledBoardHoldsEachPassForAtMost12msOfWaits) {
  Plug(kFirstPlug);
  BoardFirmware& board = StartFirmware("/dev/hidraw1", 1);
  WaitCounting hid(Platform());
  PluginSettings settings{};
  testing::FakeHost host;
  RecordingHandler handler;
  Quilex quilex(settings, host, hid, 1);
  handler.link = &quilex;
  quilex.SetReplyHandler(&handler);
  ASSERT_TRUE(DiscoverWith(quilex, board));
  board.Stop();  // the board's reader stops: the node's buffer fills

  int latestEndMs = 0;
  Clock::duration longest{};
  int passes = 0;
  bool stalled = false;
  for (auto end = Clock::now() + std::chrono::milliseconds(2500); Clock::now() < end; ++passes) {
    hid.latestEndMs = 0;
    const auto begin = Clock::now();
    hid.passStart = begin;
    quilex.BeginPass();
    quilex.SendShortReport(BuildInputPoll());
    quilex.ReceiveReplies(kReadWaitMs);
    for (int code : {0x42, 0x43, 0xCB}) {
      Report r{};
      r[0] = kReportHeader;
      r[1] = static_cast<uint8_t>(code);
      quilex.SendShortReport(r);
    }
    longest = std::max(longest, Clock::now() - begin);
    latestEndMs = std::max(latestEndMs, hid.latestEndMs);
    stalled = stalled || quilex.Stalled();
  }
  EXPECT_TRUE(stalled) << "the board was seen to stall";
  EXPECT_FALSE(quilex.Active()) << "and dropped after a second";
  // One more for the link's and this count's rounding to whole milliseconds.
  EXPECT_LE(latestEndMs, kPassHoldMs + 1);
  const double ms = std::chrono::duration<double, std::milli>(longest).count();
  std::printf(
      "stalled hidraw board: a pass's waits end %d ms after it began at the latest;"
      " longest pass measured %.2f ms (%d passes)\n",
      latestEndMs, ms, passes);
}

}  // namespace
}  // namespace quilex
