// SPDX-License-Identifier: GPL-2.0-or-later
// The component's way to its board over the in-memory HID platform: the
// device link's discovery and set-up at connect, a fresh discovery while there
// is no board, and the hot-plug that the loop hands on.
#include <gtest/gtest.h>

#include "device/quilex.h"
#include "hal/board_watch.h"
#include "hal/component_host.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_hid.h"

namespace quilex::hal {
namespace {

using namespace std::chrono_literals;
using quilex::testing::CodeOf;
using quilex::testing::FakeHidPlatform;

constexpr const char* kPath = "/vhid/hid#vid_1dc3&pid_1001&mi_01#QX1";

class NullHandler final : public ReplyHandler {
 public:
  void OnInputReply(const InputReply&) override {}
  void OnEncoderReply(const EncoderReply&) override {}
};

class Link : public ::testing::Test {
 protected:
  Link() : host([this](const std::string& l) { lines.push_back(l); }) {
    settings.QuilexUseLEDrangeOutput = 1;
    settings.QuilexStartULEDrangeOutput = 2;
    settings.QuilexEndULEDrangeOutput = 3;
    settings.QuilexUSELCD = 1;
    settings.QuilexNumRows = 2;
    settings.QuilexNumCols = 16;
    settings.UseMatrixKB = 1;
    settings.NumOfRows = 1;
    settings.NumOfColumns = 2;
    link.SetReplyHandler(&handler);
  }

  std::vector<uint8_t> Codes(const std::string& path) {
    std::vector<uint8_t> codes;
    for (const auto& b : hid.Interface(path).written) codes.push_back(CodeOf(b));
    return codes;
  }

  FakeHidPlatform hid;
  std::vector<std::string> lines;
  ComponentHost host;
  PluginSettings settings;
  NullHandler handler;
  Quilex link{settings, host, hid, 1};
  BoardWatch watch{link, hid};
};

TEST_F(Link, DiscoverySetsTheBoardUpAsThePlugInDoes) {
  hid.AddInterface(kPath, 0x1DC3, 0x1001).deviceId = 1;
  ASSERT_TRUE(watch.Discover());
  EXPECT_TRUE(link.Active());
  // ID query, pin functions of the range, LCD set-up, keyboard set-up.
  EXPECT_EQ(Codes(kPath), (std::vector<uint8_t>{0x03, 0x10, 0x10, 0xD0, 0xD1, 0xD1, 0xCA}));
  EXPECT_EQ(lines.back(), "Quilex IO Device up and running.");

  hid.Interface(kPath).written.clear();
  link.SetUpBoard();
  EXPECT_EQ(Codes(kPath), (std::vector<uint8_t>{0x10, 0x10, 0xD0, 0xD1, 0xD1, 0xCA}));
}

TEST_F(Link, WithoutABoardItLooksAgainEverySecond) {
  const auto start = BoardWatch::Clock::now();
  EXPECT_FALSE(watch.Discover(start));
  EXPECT_EQ(lines, (std::vector<std::string>{"No Quilex Device found."}));
  hid.AddInterface(kPath, 0x1DC3, 0x1001).deviceId = 1;
  EXPECT_FALSE(watch.Service(start + 500ms));
  EXPECT_TRUE(hid.Interface(kPath).written.empty());
  EXPECT_TRUE(watch.Service(start + 1000ms));
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(CodeOf(hid.Interface(kPath).written.front()), 0x03);
}

TEST_F(Link, FollowsTheBoardOutAndBackByHotPlug) {
  hid.AddInterface(kPath, 0x1DC3, 0x1001).deviceId = 1;
  ASSERT_TRUE(watch.Discover());
  hid.Unplug(kPath);
  link.OnHotPlugReadable();
  EXPECT_FALSE(link.Active());
  hid.Plug(kPath);
  link.OnHotPlugReadable();
  EXPECT_TRUE(link.Active());
  EXPECT_FALSE(watch.Service(BoardWatch::Clock::now()));
}

// A board that does not come back on its path within a second (a new hidraw
// node, another board in its place) is found again by a discovery with its
// ID query.
TEST_F(Link, ABoardGoneForASecondIsDiscoveredAgain) {
  auto& old = hid.AddInterface(kPath, 0x1DC3, 0x1001);
  old.deviceId = 1;
  const auto start = BoardWatch::Clock::now();
  ASSERT_TRUE(watch.Discover(start));
  hid.Unplug(kPath);
  link.OnHotPlugReadable();
  EXPECT_FALSE(watch.Service(start + 10ms));
  const std::string moved = "/vhid/hid#vid_1dc3&pid_1001&mi_01#QX2";
  hid.AddInterface(moved, 0x1DC3, 0x1001).deviceId = 1;
  EXPECT_FALSE(watch.Service(start + 900ms));
  EXPECT_TRUE(watch.Service(start + 1500ms));
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(CodeOf(hid.Interface(moved).written.front()), 0x03);
  EXPECT_EQ(hid.OpenHandleCount(kPath), 0) << "the link let go of the board it had";
}

}  // namespace
}  // namespace quilex::hal
