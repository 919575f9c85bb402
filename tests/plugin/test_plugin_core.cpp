// SPDX-License-Identifier: GPL-2.0-or-later
// The instance-free parts of the plug-in: start-up through the sockets seam,
// the type-library registry, MenuHandler against a host main window, and the
// host-interface view of the blocks at the contract's offsets.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <optional>

#include "plugin/block_host.h"
#include "plugin/encoder_claim.h"
#include "plugin/menu_handler.h"
#include "plugin/message_service.h"
#include "plugin/sockets.h"
#include "plugin/typelib_registry.h"
#include "sdk/vexa_plugin.h"
#include "settings/plugin_settings.h"
#include "sim/host/host_state.h"
#include "sim/host/module_info.h"
#include "tests/fakes/fake_host.h"

namespace quilex {
namespace {

// Checks the plug-in's core in the test's own process, without loading a module. Small fakes take
// the place of the message service, the sockets layer and the menu commands, and record or count
// what the code under test asks of them. The block tests set and read host memory through
// BlockHost on one side and through raw offsets on the other, so that both views must agree. The
// rest covers the registry file, encoder claims and the reader of module records, with scratch
// folders for whatever needs a file.
struct RecordingMessages final : MessageService {
  struct Shown {
    MessageIcon icon;
    QString caption, text;
  };
  std::vector<Shown> shown;
  void Show(MessageIcon icon, const std::string& caption, const std::string& text) override {
    shown.push_back({icon, QString::fromStdString(caption), QString::fromStdString(text)});
  }
};

// Hands back the preset grant whatever version is requested; an empty grant plays a start-up that
// failed. The cleanup count shows whether a layer that did start was released again.
struct FakeSockets final : SocketsLayer {
  std::optional<SocketsVersion> grant;
  SocketsVersion asked{};
  int cleanups = 0;
  std::optional<SocketsVersion> Startup(SocketsVersion requested) override {
    asked = requested;
    return grant;
  }
  void Cleanup() override { ++cleanups; }
};

TEST(PluginApp, StartsOnlyWithSocketsVersionOneOne) {
  struct Case {
    std::optional<SocketsVersion> grant;
    bool starts;
    int cleanups;
  };
  // Cleanup is owed only for a layer that started and was then turned down: 2.2 and 1.0 cost one
  // call, a failed start costs none, and an accepted 1.1 stays up.
  const Case cases[] = {
      {SocketsVersion{1, 1}, true, 0},
      {std::nullopt, false, 0},
      {SocketsVersion{2, 2}, false, 1},  // started, but not the version asked for
      {SocketsVersion{1, 0}, false, 1},
  };
  for (const Case& c : cases) {
    FakeSockets sockets;
    sockets.grant = c.grant;
    RecordingMessages messages;
    EXPECT_EQ(InitPluginApp(sockets, messages, "Quilex1"), c.starts);
    EXPECT_EQ(sockets.asked, (SocketsVersion{1, 1}));
    EXPECT_EQ(sockets.cleanups, c.cleanups);
    if (c.starts) {
      EXPECT_TRUE(messages.shown.empty());
    } else {
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_EQ(messages.shown[0].text, "Sockets Init Failed");
      EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
      EXPECT_EQ(messages.shown[0].caption, "Quilex1");
    }
  }
}

// The system's layer starts only when a socket can really be opened: with no
// descriptor left to the process it fails, and the module's start-up refuses.
TEST(PluginApp, SystemSocketsFailWhenNoSocketCanBeOpened) {
#ifdef QUILEX_SANITIZE_BUILD
  // UBSan's dynamic type check opens a pipe the first time it meets a type at
  // a call; with no descriptor left it reports a fault that is not there.
  GTEST_SKIP() << "needs every descriptor taken, which the sanitizers' own checks cannot bear";
#endif
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor: below the new limit every number is taken.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);

  SystemSockets sockets;
  RecordingMessages messages;
  std::optional<SocketsVersion> starved;
  bool starvedStarts = true;
  rlimit tight = saved;
  // The soft limit is one more than the highest number allowed. If the lowest free descriptor is
  // 7, a limit of 7 permits 0 to 6, which are all in use, so the next open fails. The hard limit
  // stays as it was, which lets the process raise the soft one again.
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Both results are only stored here and checked once the limit is back, because a failing check
  // might itself need a descriptor, and an early return would leave the process starved for later
  // tests.
  starved = sockets.Startup({1, 1});
  starvedStarts = InitPluginApp(sockets, messages, "Quilex3");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(starved, std::nullopt);
  EXPECT_FALSE(starvedStarts);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Sockets Init Failed");
  EXPECT_EQ(messages.shown[0].caption, "Quilex3");

  messages.shown.clear();
  // The same object must succeed once descriptors are available, so an earlier failure may not
  // stick to it.
  EXPECT_EQ(sockets.Startup({1, 1}), (SocketsVersion{1, 1}));
  EXPECT_TRUE(InitPluginApp(sockets, messages, "Quilex3"));
  EXPECT_TRUE(messages.shown.empty());
}

TEST(TypeLibRegistry, RegisterReplacesAndUnregisterRemovesByKey) {
  QTemporaryDir dir;
  // The temporary folder starts empty, so the first registration also has to create the vexa
  // folder.
  const std::string file = dir.filePath("vexa/typelib-registry").toStdString();
  TypeLibEntry a{"{0C9FB259-B864-40A5-B59F-65E11E209FC4}", 1, 0, 0, "VexaDevice", "/m/Quilex1.so"};
  // The blank in the path shows that a record is not split at spaces.
  TypeLibEntry other{"{11111111-2222-3333-4444-555555555555}", 2, 1, 0, "Other", "/m/o w.so"};
  ASSERT_TRUE(RegisterTypeLib(file, other));
  ASSERT_TRUE(RegisterTypeLib(file, a));
  TypeLibEntry moved = a;
  moved.path = "/m/Quilex3.so";  // same LIBID and version: the record is replaced
  ASSERT_TRUE(RegisterTypeLib(file, moved));
  // The two entries differ in LIBID, so replacing one must leave the other as it was. The moved
  // record was already last, so this order does not tell replacing in place from removing and
  // appending.
  EXPECT_EQ(ReadTypeLibRegistry(file), (std::vector<TypeLibEntry>{other, moved}));

  EXPECT_TRUE(UnregisterTypeLib(file, a.libid, 1, 0, 0));
  EXPECT_EQ(ReadTypeLibRegistry(file), (std::vector<TypeLibEntry>{other}));
  // Removing a record that is not there counts as success, so unregistering can be repeated.
  EXPECT_TRUE(UnregisterTypeLib(file, a.libid, 1, 0, 0));  // already gone
}

TEST(TypeLibRegistry, UnwritableLocationAndBadTextFail) {
  QTemporaryDir dir;
  const std::string blocker = dir.filePath("plain-file").toStdString();
  std::ofstream(blocker) << "x";
  TypeLibEntry e{"{0C9FB259-B864-40A5-B59F-65E11E209FC4}", 1, 0, 0, "VexaDevice", "/m/a.so"};
  // The parent of the wanted folder is a plain file, so the folder cannot be created.
  EXPECT_FALSE(RegisterTypeLib(blocker + "/vexa/typelib-registry", e));
  EXPECT_FALSE(RegisterTypeLib("", e));
  // The registry keeps one record per line; a line break inside a path would cut the record in
  // two, so it is refused even though the location is writable.
  e.path = "/m/a\nb.so";
  EXPECT_FALSE(RegisterTypeLib(dir.filePath("r").toStdString(), e));
}

TEST(TypeLibRegistry, MalformedLinesAreSkipped) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("r").toStdString();
  // Fields are separated by tabs, with the LIBID first and the version second. The lines fail in
  // different ways: no tabs at all, a version that is not numeric, and empty fields only. The {B}
  // line has version 1.0 and is the one that survives, which also shows that reading goes on after
  // a bad line.
  std::ofstream(file) << "garbage\n{A}\tx.y\t0\tN\t/p\n{B}\t1.0\t0\tN\t/p\n\t\t\t\n";
  const auto entries = ReadTypeLibRegistry(file);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].libid, "{B}");
}

// MenuHandler against a host main frame reached through a HostView block.
class MenuHandlerTest : public ::testing::Test {
 protected:
  struct Commands final : MenuCommands {
    bool exists = true;
    int monitors = 0, dialogs = 0;
    bool DeviceExists() const override { return exists; }
    void StartMonitor() override { ++monitors; }
    void ShowConfigDialog() override { ++dialogs; }
  };

  // The menus are kept in the order of the titles, so Items(2) belongs to the third title.
  void BuildMenus(const QStringList& titles) {
    for (const QString& t : titles) menus.push_back(frame.menuBar()->addMenu(t));
  }
  // The frame pointer is written into the view block only here; a test that takes blocks.View()
  // directly gets a view without a frame.
  void* View() {
    vexa::SetHostMainFrame(blocks.View(), &frame);
    return blocks.View();
  }
  QStringList Items(int menu) const {
    QStringList texts;
    for (QAction* a : menus[menu]->actions()) texts << a->text();
    return texts;
  }

  vexasim::HostBlocks blocks;
  QMainWindow frame;
  std::vector<QMenu*> menus;
  Commands commands;
  RecordingMessages messages;
};

TEST_F(MenuHandlerTest, AppendsBothItemsWithTheirIdentifiersToTheExactTitle) {
  // Index 1 merely begins with the wanted title, while 2 and 3 both equal it, so a prefix match
  // and a match on every menu would each show up.
  BuildMenus({"File", "PlugIn Controls", "PlugIn Control", "PlugIn Control", "Help"});
  MenuHandler handler(3, commands, messages, "Quilex3");
  handler.SetFirstCommandId(2015);
  handler.AddMenus(View());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(Items(1).isEmpty());
  ASSERT_EQ(Items(2), (QStringList{"Quilex3 IO Mon..", "Quilex3 Cfg.."}));
  EXPECT_TRUE(Items(3).isEmpty());  // only the first match
  const QList<QAction*> actions = menus[2]->actions();
  EXPECT_EQ(actions[0]->data().toInt(), 2015);
  EXPECT_EQ(actions[1]->data().toInt(), 2016);
  EXPECT_EQ(actions[1]->property("commandId").toInt(), 2016);
}

TEST_F(MenuHandlerTest, AnyOtherTitleAddsNothingAndSaysNothing) {
  // The comparison is literal: a mnemonic ampersand, different case, or a blank added at either
  // end or left out is enough to miss.
  const QStringList near = {"&PlugIn Control", "Plugin Control",  "PLUGIN CONTROL",
                            "PlugIn Control ", " PlugIn Control", "PlugIn&Control",
                            "PlugInControl"};
  BuildMenus(near);
  MenuHandler handler(1, commands, messages, "Quilex1");
  handler.SetFirstCommandId(2000);
  handler.AddMenus(View());
  EXPECT_TRUE(messages.shown.empty());
  for (int i = 0; i < near.size(); ++i) EXPECT_TRUE(Items(i).isEmpty()) << near[i].toStdString();
}

TEST_F(MenuHandlerTest, NoIdentifierReportsTheErrorAndAddsNothing) {
  BuildMenus({"PlugIn Control"});
  MenuHandler handler(1, commands, messages, "Quilex1");
  // -1 is the state before any range is set. The menu with the right title exists here, so the
  // missing identifier is the only cause of the message.
  EXPECT_EQ(handler.FirstCommandId(), -1);
  handler.AddMenus(View());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, " Error in Adding Menus ");
  EXPECT_TRUE(Items(0).isEmpty());
}

TEST_F(MenuHandlerTest, NoMainFrameAddsNothing) {
  MenuHandler handler(1, commands, messages, "Quilex1");
  handler.SetFirstCommandId(2000);
  handler.AddMenus(blocks.View());  // the view holds no frame pointer
  // With a valid range but no frame the handler stays silent, both for an empty view block and for
  // a null one.
  handler.AddMenus(nullptr);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MenuHandlerTest, OnlyOffsetsZeroAndOneRunACommand) {
  MenuHandler handler(1, commands, messages, "Quilex1");
  handler.SetFirstCommandId(2000);
  struct Case {
    int32_t id;
    int monitors, dialogs;
  };
  // With 2000 as the first identifier, 2000 is offset 0 and starts the monitor, and 2001 is offset
  // 1 and opens the dialog. The neighbours on both sides do nothing. INT32_MIN is there because
  // subtracting 2000 from it does not fit in 32 bits.
  const Case cases[] = {{2000, 1, 0},      {2001, 0, 1},     {1999, 0, 0}, {2002, 0, 0},
                        {2014, 0, 0},      {2015, 0, 0},     {-1, 0, 0},   {0, 0, 0},
                        {INT32_MIN, 0, 0}, {INT32_MAX, 0, 0}};
  for (const Case& c : cases) {
    commands.monitors = commands.dialogs = 0;
    handler.HandleCommand(c.id);
    EXPECT_EQ(commands.monitors, c.monitors) << c.id;
    EXPECT_EQ(commands.dialogs, c.dialogs) << c.id;
  }
}

TEST_F(MenuHandlerTest, MonitorNeedsTheDeviceObject) {
  MenuHandler handler(1, commands, messages, "Quilex1");
  handler.SetFirstCommandId(2000);
  commands.exists = false;
  handler.HandleCommand(2000);
  EXPECT_EQ(commands.monitors, 0);
  handler.HandleCommand(2001);  // the dialog does not need it
  EXPECT_EQ(commands.dialogs, 1);
}

TEST_F(MenuHandlerTest, WithoutARangeNoIdentifierIsOurs) {
  MenuHandler handler(1, commands, messages, "Quilex1");
  // The unset first identifier is -1, so plain subtraction would turn -1 into offset 0 and 0 into
  // offset 1, and both would run a command. The handler has to test for a missing range first.
  for (int32_t id : {-1, 0, 1, 2000}) handler.HandleCommand(id);
  EXPECT_EQ(commands.monitors + commands.dialogs, 0);
}

// The host interface writes where the contract says, checked at raw offsets.
class BlockHostTest : public ::testing::Test {
 protected:
  // Views a string that already lives inside a block. The offset must be that of a constructed
  // QByteArray, because nothing is created here; launder makes the pointer obtained from raw bytes
  // usable as that object.
  static QByteArray* RawString(void* block, std::size_t offset) {
    return std::launder(reinterpret_cast<QByteArray*>(static_cast<unsigned char*>(block) + offset));
  }
  unsigned char* Engine() { return static_cast<unsigned char*>(blocks.Engine()); }

  vexasim::HostBlocks blocks;
  HostCallbacks callbacks;
  // Uses the addresses from blocks, and host in turn uses hostBlocks, so the order of these
  // members matters. The callbacks are left empty, since these tests go through block memory only.
  HostBlocks hostBlocks{blocks.Engine(), blocks.Setup(), blocks.Planner(), blocks.View()};
  BlockHost host{callbacks, hostBlocks};
};

TEST_F(BlockHostTest, PlannerStringsFollowTheSlotRule) {
  EXPECT_EQ(host.LabelCount(), 341);
  host.SetLabel(0, "first");
  // These three bytes are not valid UTF-8; they must arrive unchanged, without any text
  // conversion.
  host.SetLabel(340, std::string_view("\xe9t\xe9", 3));
  host.SetStatusText(" Quilex Found and Initialized.");
  const std::size_t stride = sizeof(QByteArray);
  EXPECT_EQ(*RawString(blocks.Planner(), 0x11C908), "first");
  EXPECT_EQ(*RawString(blocks.Planner(), 0x11C908 + 340 * stride), QByteArray("\xe9t\xe9", 3));
  // The status offset is not a multiple of 8: where QByteArray needs 8-byte alignment, 0x11BB0C is
  // rounded up to 0x11BB10.
  EXPECT_EQ(*RawString(blocks.Planner(), vexa::AlignUp(0x11BB0C, alignof(QByteArray))),
            " Quilex Found and Initialized.");
  *RawString(blocks.Planner(), 0x11C908 + 341 * stride) = "/opt/vexa";
  EXPECT_EQ(host.InstallFolder(), "/opt/vexa");
  EXPECT_EQ(host.Label(340), std::string_view("\xe9t\xe9", 3));
  // Outside the table nothing is read or written.
  host.SetLabel(341, "x");
  host.SetLabel(-1, "x");
  EXPECT_EQ(host.Label(341), "");
  // Slot 341, just after the last label, holds the install folder, so a label write without a
  // range check would have replaced it with "x".
  EXPECT_EQ(host.InstallFolder(), "/opt/vexa");

  unsigned char* record = nullptr;
  // The contract counts 4-byte slots, while a slot here is as wide as a QByteArray. (0x24618C -
  // 0x11C908) / 4 gives slot 304673, which is then scaled by the stride. The copy takes the
  // pointer out of raw bytes without treating the slot as a string.
  std::memcpy(
      &record,
      static_cast<unsigned char*>(blocks.Planner()) + 0x11C908 + (0x24618C - 0x11C908) / 4 * stride,
      sizeof record);
  ASSERT_EQ(record, blocks.AnalogRecord());
  host.SetAnalogWord(0, 0x1234);
  host.SetAnalogWord(3, 0xBEEF);
  host.SetAnalogWord(4, 1);
  // Words are two bytes each from 0xF8, low byte first, so 0x1234 puts 0x34 at 0xF8 and word 3
  // begins at 0xF8 + 6 = 0xFE.
  EXPECT_EQ(record[0xF8] | record[0xF9] << 8, 0x1234);
  EXPECT_EQ(record[0xFE] | record[0xFF] << 8, 0xBEEF);
  // Only the low byte of word 1 is set; the result 7 also needs its high byte to be zero still.
  record[0xFA] = 0x07;
  EXPECT_EQ(host.AnalogWord(1), 7);
}

TEST_F(BlockHostTest, EngineTablesAtTheirOffsets) {
  // Input entries are 16 bytes long, and 52 is the last: 0x282F0 + 52 * 16 = 0x28630. An entry 53
  // would begin at 0x28640, exactly where the output table starts, which is why the write below is
  // checked there.
  unsigned char* in52 = Engine() + 0x282F0 + 52 * 16;
  in52[0] = 1;
  in52[1] = 0xFF;  // pin -1
  in52[2] = 10;
  in52[3] = 1;
  const InputSignal s = host.GetInputSignal(52);
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.pin, -1);
  EXPECT_EQ(s.port, 10);
  EXPECT_EQ(s.activeLow, 1);
  host.SetInputActivated(52, true);
  EXPECT_EQ(in52[8], 1);
  host.SetInputActivated(53, true);  // outside: the output table stays untouched
  EXPECT_EQ(Engine()[0x28640 + 8], 0);

  // Output entries are 5 bytes long, so entry 29 begins at 0x28640 + 145 = 0x286D1.
  unsigned char* out29 = Engine() + 0x28640 + 29 * 5;
  out29[1] = 55;
  out29[4] = 1;
  EXPECT_EQ(host.GetOutputSignal(29).pin, 55);
  EXPECT_EQ(host.GetOutputSignal(29).activated, 1);

  host.ClaimEncoder(6);
  host.SetEncoderCount(6, -123456);
  // Encoder entries are 104 bytes long, which puts entry 6 at 0x286D8 + 624 = 0x28948. Claiming
  // sets the enable byte and both port fields; the count at byte 24 is a separate write and may be
  // negative.
  const unsigned char* enc6 = Engine() + 0x286D8 + 6 * 104;
  EXPECT_EQ(enc6[0], 1);
  EXPECT_EQ(vexa::LoadI32(enc6 + 12), 10);
  EXPECT_EQ(vexa::LoadI32(enc6 + 16), 10);
  EXPECT_EQ(vexa::LoadI32(enc6 + 24), -123456);
  EXPECT_EQ(host.EncoderPort(6), 10);
  host.ClaimEncoder(7);
  host.ClaimEncoder(-1);
  // The entries run from 0 to 6, so claiming 7 must leave the byte just past the table at zero.
  EXPECT_EQ(Engine()[0x286D8 + 7 * 104], 0);
}

TEST(BlockHostAbsent, NullBlocksAndCallbacksReadAsAbsent) {
  HostCallbacks callbacks;
  HostBlocks none;
  // With neither blocks nor callbacks, reads give false, zero or an empty string, and writes
  // return without effect.
  BlockHost host(callbacks, none);
  EXPECT_FALSE(host.GetLED(11));
  EXPECT_EQ(host.GetDRO(99), 0.0);
  host.SetLED(11, true);
  host.SetDRO(99, 1.0);
  host.DoButton(1000);
  EXPECT_EQ(host.LabelCount(), 0);
  host.SetLabel(0, "x");
  host.SetStatusText("x");
  EXPECT_EQ(host.InstallFolder(), "");
  EXPECT_EQ(host.GetInputSignal(0).active, 0);
  host.ClaimEncoder(0);
  EXPECT_EQ(host.EncoderPort(0), 0);
  EXPECT_EQ(host.AnalogWord(0), 0);
}

TEST(EncoderClaim, EnabledEncodersClaimTheEntryTheirMapNames) {
  PluginSettings s;
  // Encoder 2 claims host entry 5, and encoder 6 claims entry 0, so zero is a real target and not
  // a sign for unmapped. Entry 2 stays free because encoder 5, which names it, is disabled.
  s.QuilexEnc[2] = 1;
  s.MapEncoder[2] = 5;
  s.QuilexEnc[5] = 0;  // disabled: its map claims nothing
  s.MapEncoder[5] = 2;
  s.QuilexEnc[6] = 1;
  s.MapEncoder[6] = 0;
  quilex::testing::FakeHost host;
  host.encoders[3].port = 4;  // someone else's entry stays as it is
  ClaimMappedEncoders(s, host);
  for (int e = 0; e < kEncoderEntryCount; ++e) {
    SCOPED_TRACE(e);
    const bool claimed = e == 5 || e == 0;
    EXPECT_EQ(host.encoders[e].enabled, claimed ? 1 : 0);
    EXPECT_EQ(host.encoders[e].port, claimed ? kPluginPort : (e == 3 ? 4 : 0));
    EXPECT_EQ(host.encoders[e].port2, claimed ? kPluginPort : 0);
  }
}

TEST(EncoderClaim, AMapOutsideTheHostTableClaimsNothing) {
  // The fake host throws on an entry outside its table.
  for (const int16_t map : {int16_t{9}, int16_t{7}, int16_t{-1}, int16_t{32767}}) {
    SCOPED_TRACE(map);
    PluginSettings s;
    s.QuilexEnc[0] = 1;
    s.MapEncoder[0] = map;
    quilex::testing::FakeHost host;
    ClaimMappedEncoders(s, host);
    for (const auto& entry : host.encoders) EXPECT_EQ(entry.enabled, 0);
  }
}

TEST(ModuleRecords, DamagedFilesAreRefusedWithoutReadingOutside) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  std::string header(64, '\0');
  // The literal is split because a hex escape takes in every hex digit that follows, and the E
  // would otherwise become part of it.
  header.replace(0, 4,
                 "\x7f"
                 "ELF");
  header[4] = 2;  // 64-bit
  header[5] = 1;  // little-endian
  std::string farSections = header;
  // The offset is stored low byte first, so it reads as 127 in a file of 64 bytes; three section
  // headers of 64 bytes would then need data up to byte 319.
  farSections[0x28] = '\x7f';  // e_shoff far beyond the end
  farSections[0x3A] = 64;      // e_shentsize
  farSections[0x3C] = 3;       // e_shnum
  const std::string cases[] = {write("empty", ""), write("text", "not a module"),
                               write("short", header.substr(0, 20)), write("nosections", header),
                               write("far", farSections)};
  for (const std::string& path : cases) {
    std::string why;
    EXPECT_FALSE(vexasim::ReadModuleRecords(path, &why).has_value()) << path;
    EXPECT_FALSE(why.empty());
  }
  std::string why;
  EXPECT_FALSE(vexasim::ReadModuleRecords(dir.filePath("missing").toStdString(), &why));
}

TEST(ModuleRecords, RecordValueMatchesWholeKeys) {
  // FileVersion stands before File, so a search by prefix would find the wrong line. Internal is
  // only the beginning of a key and must give nothing.
  const std::string text = "FileVersion=7.6\nFile=x\nInternalName=Quilex1.dll\n";
  EXPECT_EQ(vexasim::RecordValue(text, "File"), "x");
  EXPECT_EQ(vexasim::RecordValue(text, "InternalName"), "Quilex1.dll");
  EXPECT_EQ(vexasim::RecordValue(text, "Internal"), std::nullopt);
}

}  // namespace
}  // namespace quilex
