// SPDX-License-Identifier: GPL-2.0-or-later
// The loopback TCP bus backend against real emulated boards: run_with_boards.sh
// starts two quilex-sim boards with --tcp (device IDs 1 and 3) and names them
// in QUILEX_VHID_TCP, in that order. Discovery, binding by device ID, a report
// round trip and the read's wait, as a host meets them; and the variable's
// grammar.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/quilex.h"
#include "device/reports.h"
#include "platform/vhid_tcp/vhid_tcp_platform.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_host.h"

namespace quilex {
namespace {

std::string Boards() {
  const char* value = std::getenv(kTcpBusVariable);
  return value == nullptr ? std::string() : std::string(value);
}

class TcpBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Boards().empty())
      GTEST_FAIL() << kTcpBusVariable << " is not set: run_with_boards.sh sets it";
    hid = CreateTcpBusPlatformFromEnvironment();
    ASSERT_NE(hid, nullptr);
    std::string refused;
    endpoints = ParseTcpEndpoints(Boards(), &refused);
    ASSERT_EQ(endpoints.size(), 2u) << Boards();
  }

  // The interface of board `index` (0: ID 1, 1: ID 3) as enumeration finds it.
  std::string PathOf(std::size_t index) {
    for (const HidInterfaceInfo& i : hid->EnumerateInterfaces()) {
      if (i.path.find(endpoints[index].text + "/") != std::string::npos) return i.path;
    }
    return {};
  }

  std::unique_ptr<HidPlatform> hid;
  std::vector<TcpEndpoint> endpoints;
};

TEST_F(TcpBus, EnumerationListsEachBoardsInterfaceInTheVariablesOrder) {
  const std::vector<HidInterfaceInfo> found = hid->EnumerateInterfaces();
  ASSERT_EQ(found.size(), 2u);
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].path.rfind(std::string(kTcpPathPrefix) + endpoints[i].text + "/hid#", 0), 0u)
        << found[i].path;
    EXPECT_EQ(found[i].interfaceNumber, kQuilexInterface);
    ASSERT_TRUE(found[i].attributes.has_value());
    EXPECT_EQ(found[i].attributes->vendorId, kQuilexVendorId);
    EXPECT_EQ(found[i].attributes->productId, kQuilexProductId);
  }
  EXPECT_EQ(hid->EnumerationProblem(), "");
}

// Each instance binds the board that answers its own device ID.
TEST_F(TcpBus, EachInstanceBindsTheBoardOfItsDeviceId) {
  for (const auto& [instance, board] : {std::pair{1, 0u}, std::pair{3, 1u}}) {
    PluginSettings settings;
    testing::FakeHost host;
    Quilex link(settings, host, *hid, instance);
    ASSERT_TRUE(link.DiscoverDevice()) << "instance " << instance;
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(link.DevicePath(), PathOf(board));
  }
}

TEST_F(TcpBus, TheIdQueryIsAnsweredOnTheReadHandle) {
  for (const auto& [index, id] : {std::pair{0u, 1}, std::pair{1u, 3}}) {
    const std::string path = PathOf(index);
    ASSERT_FALSE(path.empty());
    const HidHandle in = hid->Open(path, HidAccess::Read);
    const HidHandle out = hid->Open(path, HidAccess::Write);
    ASSERT_NE(in, kInvalidHandle) << hid->LastOpenError();
    ASSERT_NE(out, kInvalidHandle) << hid->LastOpenError();
    ASSERT_TRUE(hid->Attributes(out).has_value());
    EXPECT_EQ(hid->Attributes(out)->vendorId, kQuilexVendorId);
    const HidBuffer query = FrameShort(BuildDeviceIdQuery());
    // A few round trips, so that a report split across reads shows.
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(hid->Write(out, query, 1000), WriteStatus::Written);
      HidBuffer reply{};
      ASSERT_EQ(hid->Read(in, reply, 1000), ReadStatus::Report) << "round " << round;
      Report report{};
      std::copy(reply.begin() + 1, reply.end(), report.begin());
      EXPECT_EQ(reply[0], 0);
      EXPECT_EQ(ParseDeviceIdReply(report), id);
    }
    // A read handle takes no reports; the write handle gets none.
    EXPECT_EQ(hid->Write(in, query, 0), WriteStatus::Error);
    hid->Close(in);
    hid->Close(out);
    EXPECT_FALSE(hid->Attributes(out).has_value());
  }
}

// With nothing asked, a read waits its whole time and no longer than a
// generous bound; a reply queued meanwhile is dropped by a flush.
TEST_F(TcpBus, AReadWaitsItsTimeAndAFlushDropsWhatIsQueued) {
  const std::string path = PathOf(0);
  const HidHandle in = hid->Open(path, HidAccess::Read);
  const HidHandle out = hid->Open(path, HidAccess::Write);
  ASSERT_NE(in, kInvalidHandle);
  ASSERT_NE(out, kInvalidHandle);
  HidBuffer reply{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hid->Read(in, reply, kReadWaitMs), ReadStatus::Timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kReadWaitMs));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  ASSERT_EQ(hid->Write(out, FrameShort(BuildDeviceIdQuery()), 1000), WriteStatus::Written);
  ASSERT_EQ(hid->Write(out, FrameShort(BuildDeviceIdQuery()), 1000), WriteStatus::Written);
  // Both replies are in before the flush: a read sees the first.
  ASSERT_EQ(hid->Read(in, reply, 1000), ReadStatus::Report);
  ASSERT_EQ(hid->Write(out, FrameShort(BuildDeviceIdQuery()), 1000), WriteStatus::Written);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  hid->FlushInput(in);
  EXPECT_EQ(hid->Read(in, reply, 50), ReadStatus::Timeout);
  hid->Close(in);
  hid->Close(out);
}

TEST_F(TcpBus, OnlyTheNamedBridgesAndTheirInterfacesAreOpened) {
  const std::string path = PathOf(0);
  const std::string name = path.substr(path.find('/') + 1);
  const std::string elsewhere = std::string(kTcpPathPrefix) + "127.0.0.1:9/" + name;
  for (const std::string& p :
       {elsewhere,
        std::string(kTcpPathPrefix) + endpoints[0].text + "/hid#vid_1dc3&pid_1001&mi_01#OTHER",
        std::string(kTcpPathPrefix) + endpoints[0].text + "/not-a-bus-name", "/tmp/vhid/" + name,
        std::string()}) {
    EXPECT_EQ(hid->Open(p, HidAccess::Read), kInvalidHandle) << p;
  }
  // A name the bridge does not serve is refused by the bridge, which says so.
  EXPECT_EQ(hid->Open(std::string(kTcpPathPrefix) + endpoints[0].text +
                          "/hid#vid_1dc3&pid_1001&mi_01#OTHER",
                      HidAccess::Read),
            kInvalidHandle);
  EXPECT_NE(hid->LastOpenError().find("no such interface"), std::string::npos)
      << hid->LastOpenError();
  EXPECT_FALSE(hid->StartHotPlug());
  EXPECT_TRUE(hid->HotPlugFds().empty());
}

struct EndpointCase {
  const char* value;
  std::vector<std::string> taken;
  const char* refused;  // what the problem line names; "" for none
};

TEST(TcpBusVariable, TakesLoopbackEndpointsOnly) {
  const EndpointCase cases[] = {
      {"127.0.0.1:5701", {"127.0.0.1:5701"}, ""},
      {"127.0.0.1:5701,localhost:5703", {"127.0.0.1:5701", "127.0.0.1:5703"}, ""},
      {" 127.0.0.1:5701 , ,", {"127.0.0.1:5701"}, ""},
      {"10.0.0.2:5701,127.0.0.1:5702", {"127.0.0.1:5702"}, "10.0.0.2:5701"},
      {"0.0.0.0:5701", {}, "0.0.0.0:5701"},
      {"127.0.0.1:0,127.0.0.1:65536,127.0.0.1:x,5701",
       {},
       "127.0.0.1:0, 127.0.0.1:65536, 127.0.0.1:x, 5701"},
      {"", {}, ""},
  };
  for (const EndpointCase& c : cases) {
    std::string refused;
    std::vector<std::string> taken;
    for (const TcpEndpoint& e : ParseTcpEndpoints(c.value, &refused)) taken.push_back(e.text);
    EXPECT_EQ(taken, c.taken) << c.value;
    if (*c.refused == '\0') {
      EXPECT_EQ(refused, "") << c.value;
    } else {
      EXPECT_NE(refused.find(std::string(kTcpBusVariable) + " names " + c.refused + ": not used"),
                std::string::npos)
          << c.value << " -> " << refused;
    }
  }
}

// Without the variable there is no such backend: a shipped module talks to
// HID alone.
TEST(TcpBusVariable, UnsetOrEmptyMeansNoBackend) {
  const std::string kept = Boards();
  ASSERT_EQ(_putenv_s(kTcpBusVariable, ""), 0);  // an empty value removes it
  EXPECT_EQ(CreateTcpBusPlatformFromEnvironment(), nullptr);
  ASSERT_EQ(_putenv_s(kTcpBusVariable, "10.1.1.1:5701"), 0);
  const std::unique_ptr<HidPlatform> remote = CreateTcpBusPlatformFromEnvironment();
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(remote->EnumerateInterfaces().empty());
  EXPECT_NE(remote->EnumerationProblem().find("10.1.1.1:5701"), std::string::npos);
  ASSERT_EQ(_putenv_s(kTcpBusVariable, kept.c_str()), 0);
}

}  // namespace
}  // namespace quilex
