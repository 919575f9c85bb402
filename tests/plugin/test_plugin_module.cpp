// SPDX-License-Identifier: GPL-2.0-or-later
// The real modules, loaded as a host loads them: the dynamic symbols, the
// name built from the file name, two modules side by side in one process,
// the COM stand-ins, the records in the file, and the lifecycle rules.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "plugin/typelib_registry.h"
#include "settings/plugin_settings.h"
#include "sim/device/emulated_board.h"
#include "sim/host/module_info.h"
#include "tests/plugin/module_fixture.h"

namespace quilextest {
namespace {

const char* const kModules[] = {QUILEX1_PATH, QUILEX3_PATH};

std::set<std::string> DynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  EXPECT_EQ(pclose(pipe), 0);
  return names;
}

TEST(ModuleFile, ExportsExactlyTheContract) {
  const std::set<std::string> expected = {"SetGetMenuRange",
                                          "SetDoButton",
                                          "SetSetDRO",
                                          "SetGetDRO",
                                          "SetGetLED",
                                          "SetSetLED",
                                          "SetCode",
                                          "InitControl",
                                          "SetProName",
                                          "PostInitControl",
                                          "Update",
                                          "Notify",
                                          "Config",
                                          "StopPlug",
                                          "DoDwell",
                                          "Reset",
                                          "JogOn",
                                          "JogOff",
                                          "Purge",
                                          "Probe",
                                          "Home",
                                          "DllGetClassObject",
                                          "DllCanUnloadNow",
                                          "DllRegisterServer",
                                          "DllUnregisterServer",
                                          "VexaPluginAttach"};
  for (const char* module : kModules) EXPECT_EQ(DynamicSymbols(module), expected) << module;
}

TEST(ModuleFile, VersionAndTypeLibRecordsCarryTheInstance) {
  for (int instance : {1, 3}) {
    std::string why;
    const auto records = vexasim::ReadModuleRecords(kModules[instance == 1 ? 0 : 1], &why);
    ASSERT_TRUE(records) << why;
    ASSERT_EQ(records->size(), 2u);
    const std::string dll = "Quilex" + std::to_string(instance) + ".dll";
    const std::pair<const char*, std::string> version[] = {{"FileVersion", "7.6"},
                                                           {"ProductVersion", "7.6"},
                                                           {"FileDescription", "Quilex HID PlugIn"},
                                                           {"ProductName", "Vexa3 PlugIn"},
                                                           {"InternalName", dll},
                                                           {"OriginalFilename", dll}};
    const auto& v = (*records)[0].section == ".vexa_version" ? (*records)[0] : (*records)[1];
    const auto& t = (*records)[0].section == ".vexa_version" ? (*records)[1] : (*records)[0];
    for (const auto& [key, value] : version) EXPECT_EQ(vexasim::RecordValue(v.text, key), value);
    EXPECT_TRUE(vexasim::RecordValue(v.text, "CompanyName"));
    EXPECT_EQ(vexasim::RecordValue(t.text, "LIBID"), "{0C9FB259-B864-40A5-B59F-65E11E209FC4}");
    EXPECT_EQ(vexasim::RecordValue(t.text, "Name"), "VexaDevice");
    EXPECT_EQ(vexasim::RecordValue(t.text, "Version"), "1.0");
    EXPECT_EQ(vexasim::RecordValue(t.text, "ResourceType"), "TYPELIB");
    EXPECT_EQ(vexasim::RecordValue(t.text, "ResourceID"), "1");
  }
}

TEST(ModuleFile, HostPrintsTheRecords) {
  const std::string command =
      std::string("'") + VEXA_SIM_PATH + "' --module-info '" + QUILEX3_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(out.find("[.vexa_version]\n"), std::string::npos);
  EXPECT_NE(out.find("OriginalFilename=Quilex3.dll\n"), std::string::npos);
  EXPECT_NE(out.find("[.vexa_typelib]\n"), std::string::npos);
}

class ModuleTest : public ModuleFixture {
 protected:
  void WriteProfile(const QString& path, const std::string& body) {
    std::ofstream(path.toStdString())
        << "<?xml version=\"1.0\"?>\n<profile>" << body << "</profile>\n";
  }
  pugi::xml_document ReadProfile(const QString& path) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.toStdString().c_str())) << path.toStdString();
    return doc;
  }
  QStringList PluginMenuItems() {
    QStringList items;
    for (QAction* a : window.PluginMenu()->actions()) items << a->text();
    return items;
  }
  // An emulated board on the test's private bus, started.
  static std::unique_ptr<quilexsim::EmulatedBoard> StartedBoard(uint8_t deviceId) {
    quilexsim::BoardOptions options;
    options.deviceId = deviceId;
    auto board = std::make_unique<quilexsim::EmulatedBoard>(options);
    EXPECT_TRUE(board->Start());
    return board;
  }
  // Start, for a module that must bind this board. Discovery waits 10 ms for
  // the ID reply, and on a loaded machine the board's thread may answer later;
  // the module then found no board, and the host starts it over (its menu
  // range handed out again) once the board has counted the query, as a user
  // restarts a host that found none. Returns the number of starts (at most 5;
  // a module that cannot bind fails the caller's checks).
  int StartBound(const vexasim::PluginExports& x, const QString& profile,
                 const quilexsim::EmulatedBoard& board) {
    const int32_t firstId = HostRecorder::nextId;
    for (int starts = 1;; ++starts) {
      const int asked = board.CommandCount(0x03);
      Start(x, profile);
      if (state.Status() == "Quilex IO Device up and running." || starts == 5) return starts;
      for (int i = 0; i < 200 && board.CommandCount(0x03) == asked; ++i) QThread::msleep(10);
      x.StopPlug();
      HostRecorder::nextId = firstId;
    }
  }
  // A profile whose input range maps device pin 1 onto host LED 1000.
  void WritePinOneOnLed1000(const QString& path, int instance) {
    const std::string section = "Preferences" + std::to_string(instance);
    WriteProfile(path, "<" + section + "><QuilexBaseLEDnum>1000</QuilexBaseLEDnum>" +
                           "<QuilexUseLEDrangeInput>1</QuilexUseLEDrangeInput>" +
                           "<QuilexStartULEDrangeInput>1</QuilexStartULEDrangeInput>" +
                           "<QuilexEndULEDrangeInput>1</QuilexEndULEDrangeInput></" + section +
                           ">");
  }
  std::vector<int> PluginMenuIds() {
    std::vector<int> ids;
    for (QAction* a : window.PluginMenu()->actions()) ids.push_back(a->data().toInt());
    return ids;
  }
};

TEST_F(ModuleTest, PluginNameIsTheFileNameAndTheCredit) {
  struct Case {
    const char* built;
    const char* file;
    const char* name;
  };
  const Case cases[] = {{QUILEX1_PATH, "Quilex1.so", "Quilex1"},
                        {QUILEX3_PATH, "Quilex3.so", "Quilex3"},
                        {QUILEX1_PATH, "Foo.so", "Foo"},
                        {QUILEX3_PATH, "My.Board.so", "My.Board"},
                        // The file system's UTF-8 name, in the host's code page.
                        {QUILEX1_PATH, "Caf\u00e9 \u20ac.so", "Caf\xE9 \x80"},
                        {QUILEX1_PATH, "\u03a9mega.so", "?mega"}};
  for (const Case& c : cases) {
    const auto& x = Load(c.built, c.file);
    const QByteArray name = Start(x, Path("profile.xml"));
    EXPECT_EQ(name, QByteArray(c.name) + "  - Quilex plug-in team V7.6");
    x.StopPlug();
  }
}

TEST_F(ModuleTest, TwoModulesInOneProcessKeepTheirOwnState) {
  WriteProfile(Path("p.xml"),
               "<Preferences1><QuilexBaseLEDnum>100</QuilexBaseLEDnum></Preferences1>"
               "<Preferences3><QuilexBaseLEDnum>300</QuilexBaseLEDnum></Preferences3>");
  const auto& one = Load(QUILEX1_PATH, "Quilex1.so");
  const auto& three = Load(QUILEX3_PATH, "Quilex3.so");
  const QByteArray n1 = Start(one, Path("p.xml"));
  const QByteArray n3 = Start(three, Path("p.xml"));
  EXPECT_TRUE(n1.startsWith("Quilex1  - "));
  EXPECT_TRUE(n3.startsWith("Quilex3  - "));
  EXPECT_EQ(HostRecorder::rangeCounts, (std::vector<int32_t>{15, 15}));
  EXPECT_EQ(PluginMenuItems(), (QStringList{"Quilex1 IO Mon..", "Quilex1 Cfg..", "Quilex3 IO Mon..",
                                            "Quilex3 Cfg.."}));
  EXPECT_EQ(PluginMenuIds(), (std::vector<int>{2000, 2001, 2015, 2016}));
  // Neither module found a board on the private bus.
  EXPECT_EQ(state.Status(), " No Quilex Device found.");

  one.StopPlug();
  three.StopPlug();
  const pugi::xml_document doc = ReadProfile(Path("p.xml"));
  const pugi::xml_node root = doc.child("profile");
  EXPECT_STREQ(root.child("Preferences1").child_value("QuilexBaseLEDnum"), "100");
  EXPECT_STREQ(root.child("Preferences3").child_value("QuilexBaseLEDnum"), "300");
}

// Each module binds its own board and keeps its own cycle counters: the poll
// phase of one does not move the other's.
TEST_F(ModuleTest, TwoModulesDriveTwoBoardsWithTheirOwnCounters) {
  quilexsim::BoardOptions o1, o3;
  o1.deviceId = 1;
  o3.deviceId = 3;
  quilexsim::EmulatedBoard board1(o1), board3(o3);
  ASSERT_TRUE(board1.Start());
  ASSERT_TRUE(board3.Start());
  WriteProfile(Path("p.xml"),
               "<Preferences1><QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
               "<QuilexStartULEDrangeOutput>2</QuilexStartULEDrangeOutput>"
               "<QuilexEndULEDrangeOutput>2</QuilexEndULEDrangeOutput></Preferences1>"
               "<Preferences3><QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
               "<QuilexStartULEDrangeOutput>7</QuilexStartULEDrangeOutput>"
               "<QuilexEndULEDrangeOutput>7</QuilexEndULEDrangeOutput></Preferences3>");
  const auto& one = Load(QUILEX1_PATH, "Quilex1.so");
  const auto& three = Load(QUILEX3_PATH, "Quilex3.so");
  StartBound(one, Path("p.xml"), board1);
  StartBound(three, Path("p.xml"), board3);
  // Each board takes its pin set-up on its own thread.
  for (int i = 0; i < 200 && (board1.PinFunctions().empty() || board3.PinFunctions().empty()); ++i)
    QThread::msleep(10);
  EXPECT_EQ(board1.PinFunctions(), (std::map<int, uint8_t>{{1, 0x04}}));
  EXPECT_EQ(board3.PinFunctions(), (std::map<int, uint8_t>{{6, 0x04}}));

  for (int i = 0; i < 3; ++i) one.Update();
  three.Update();
  // The boards serve from threads of their own: wait until both polls are counted.
  const auto polls = [](const quilexsim::EmulatedBoard& b) {
    return b.CommandCount(0xCC) + b.CommandCount(0xCD);
  };
  for (int i = 0; i < 200 && (polls(board1) < 3 || polls(board3) < 1); ++i) QThread::msleep(10);
  EXPECT_EQ(board1.CommandCount(0xCC), 2);  // input, encoder, input
  EXPECT_EQ(board1.CommandCount(0xCD), 1);
  EXPECT_EQ(board3.CommandCount(0xCC), 1);  // its own first pass: the input poll
  EXPECT_EQ(board3.CommandCount(0xCD), 0);
  one.StopPlug();
  three.StopPlug();
}

TEST_F(ModuleTest, StopPlugWritesEveryKeyAndKeepsTheRest) {
  WriteProfile(Path("p.xml"),
               "<Host><Axis name=\"X\">1</Axis></Host>"
               "<Preferences1><UseMatrixKB>1</UseMatrixKB><Unknown>7</Unknown></Preferences1>");
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  Start(x, Path("p.xml"));
  x.StopPlug();
  const pugi::xml_document doc = ReadProfile(Path("p.xml"));
  const pugi::xml_node root = doc.child("profile");
  EXPECT_STREQ(root.child("Host").child("Axis").attribute("name").value(), "X");
  std::vector<std::string> keys;
  for (pugi::xml_node n : root.child("Preferences1").children())
    if (n.type() == pugi::node_element) keys.push_back(n.name());
  std::set<std::string> written(keys.begin(), keys.end());
  std::size_t tableKeys = 0;
  for (const quilex::SettingField& f : quilex::SettingsTable()) {
    EXPECT_TRUE(written.count(f.key)) << f.key;
    ++tableKeys;
  }
  EXPECT_EQ(tableKeys, 86u);
  EXPECT_TRUE(written.count("Unknown"));
  EXPECT_STREQ(root.child("Preferences1").child_value("UseMatrixKB"), "1");
  EXPECT_FALSE(root.child("Preferences3"));
}

TEST_F(ModuleTest, ConfigShowsTheHintAndCreatesAnEmptyProfile) {
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  Start(x, Path("p.xml"));
  QFile::remove(Path("p.xml"));
  state.messages.clear();
  x.Config();
  ASSERT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(state.messages[0].text,
            "Unless using LCD or ULEDs to map IO, just use Port 10 for all Quilex IO");
  EXPECT_EQ(state.messages[0].caption, "Quilex1");
  const pugi::xml_document doc = ReadProfile(Path("p.xml"));
  EXPECT_TRUE(doc.child("profile"));
  EXPECT_FALSE(doc.child("profile").first_child());
  x.StopPlug();
}

// A host that refuses the menu range gets no menu items, but the module still
// binds its board and runs: the first pass polls the inputs and the reply
// reaches the host's LED.
TEST_F(ModuleTest, NoMenuRangeStillInitialisesAndRuns) {
  HostRecorder::refuseRange = true;
  const auto board = StartedBoard(3);
  board->SetPin(1, true);
  WritePinOneOnLed1000(Path("p.xml"), 3);
  const auto& x = Load(QUILEX3_PATH, "Quilex3.so");
  const int starts = StartBound(x, Path("p.xml"), *board);
  // One message per start.
  ASSERT_EQ(state.messages.size(), std::size_t(starts));
  for (const auto& message : state.messages) EXPECT_EQ(message.text, " Error in Adding Menus ");
  EXPECT_TRUE(PluginMenuItems().isEmpty());
  EXPECT_EQ(state.Status(), "Quilex IO Device up and running.");

  x.Update();
  // The board answers from its own thread; a reply later than the pass's wait
  // is applied by the module's receive timer.
  for (int i = 0; i < 200 && !HostRecorder::GetLED(1000); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  EXPECT_EQ(board->CommandCount(0xCC), 1);
  EXPECT_TRUE(HostRecorder::GetLED(1000));
  for (int32_t id : {-1, 0, 1, 2000}) x.Notify(id);  // none of them is the plug-in's
  EXPECT_EQ(state.messages.size(), std::size_t(starts));
  EXPECT_TRUE(state.dialogs.isEmpty());
  x.StopPlug();
  EXPECT_TRUE(ReadProfile(Path("p.xml")).child("profile").child("Preferences3"));
}

// One report as the board's trace holds it: the given leading bytes, zeros up
// to byte 62, then byte 63.
std::string TraceLine(std::string head, uint8_t byte63 = 0) {
  head.erase(std::remove(head.begin(), head.end(), ' '), head.end());
  head.resize(126, '0');
  static constexpr char kDigits[] = "0123456789abcdef";
  return head + kDigits[byte63 >> 4] + kDigits[byte63 & 0x0F];
}

// Post-initialisation of the real module: the ID query, the pins, then the
// LCD and the keyboard set-up, and nothing more until the host's first Update.
TEST_F(ModuleTest, PostInitialisationSendsTheSetUpInWireOrder) {
  const auto board = StartedBoard(1);
  WriteProfile(Path("p.xml"),
               "<Preferences1><QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>"
               "<QuilexStartULEDrangeOutput>1</QuilexStartULEDrangeOutput>"
               "<QuilexEndULEDrangeOutput>1</QuilexEndULEDrangeOutput>"
               "<Quilexspinoutput>1</Quilexspinoutput>"
               "<QuilexUSELCD>1</QuilexUSELCD><QuilexNumRows>4</QuilexNumRows>"
               "<QuilexNumCols>20</QuilexNumCols>"
               "<UseMatrixKB>1</UseMatrixKB><NumOfRows>4</NumOfRows><NumOfColumns>3</NumOfColumns>"
               "<RowPinNum1>5</RowPinNum1><RowPinNum2>6</RowPinNum2><RowPinNum3>7</RowPinNum3>"
               "<RowPinNum4>8</RowPinNum4><ColumnPinNum1>1</ColumnPinNum1>"
               "<ColumnPinNum2>2</ColumnPinNum2><ColumnPinNum3>3</ColumnPinNum3></Preferences1>");
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  const int starts = StartBound(x, Path("p.xml"), *board);
  const std::vector<std::string> setUp = {
      TraceLine("bb 03 00 00 00 00 01 bf"),
      TraceLine("bb 10 00 04 00 00 00 cf"),
      TraceLine("bb 10 2a 10 00 00 00 05"),
      TraceLine("bb d0 00 01 04 14 00 a4", 0x48),
      TraceLine("bb d1 00 00 00 00 00 8c", 0x18),
      TraceLine("bb d1 10 00 00 00 00 9c", 0x38),
      TraceLine("bb ca 01 00 00 00 00 86 01 34 04 05 06 07 ff ff ff ff 00 01 02 ff ff ff ff ff",
                0x51),
  };
  // A start that found no board (its reply came late) sent its ID query only.
  std::vector<std::string> expected(std::size_t(starts - 1), setUp.front());
  expected.insert(expected.end(), setUp.begin(), setUp.end());
  EXPECT_TRUE(board->WaitForReports(static_cast<int>(expected.size()), 5000));
  QThread::msleep(50);  // anything sent beyond the set-up would show now
  EXPECT_EQ(board->Trace(), expected);
  x.StopPlug();
}

TEST_F(ModuleTest, SecondSetProNameReloadsFromTheNewPath) {
  WriteProfile(Path("a.xml"),
               "<Preferences1><QuilexBaseLEDnum>100</QuilexBaseLEDnum></Preferences1>");
  WriteProfile(Path("b.xml"),
               "<Preferences1><QuilexBaseLEDnum>200</QuilexBaseLEDnum></Preferences1>");
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  const QByteArray first = Start(x, Path("a.xml"));
  const QByteArray second = x.SetProName(QFile::encodeName(Path("b.xml")));
  EXPECT_EQ(first, second);
  x.StopPlug();
  EXPECT_STREQ(ReadProfile(Path("b.xml"))
                   .child("profile")
                   .child("Preferences1")
                   .child_value("QuilexBaseLEDnum"),
               "200");
  // a.xml was only read and saved back: it has the one key it had.
  const pugi::xml_document a = ReadProfile(Path("a.xml"));
  EXPECT_EQ(std::distance(a.child("profile").child("Preferences1").children().begin(),
                          a.child("profile").child("Preferences1").children().end()),
            1);
}

TEST_F(ModuleTest, CallsOutsideTheRunDoNothing) {
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  ASSERT_NE(x.VexaPluginAttach(), 0);
  // Before the callbacks and InitControl.
  for (auto fn : {x.DoDwell, x.Reset, x.JogOn, x.JogOff, x.Purge, x.Probe, x.Home, x.Update}) fn();
  x.Notify(2000);
  x.Notify(2001);
  // StopPlug without InitControl writes no setting, but saves the document.
  x.StopPlug();
  EXPECT_TRUE(state.messages.empty());

  Register(x);
  x.SetProName(QFile::encodeName(Path("p.xml")));  // before InitControl: no EngineBlock to claim
  x.StopPlug();
  EXPECT_FALSE(ReadProfile(Path("p.xml")).child("profile").child("Preferences1"));

  Start(x, Path("p.xml"));
  x.StopPlug();
  // After StopPlug: the objects are gone.
  x.Update();
  x.Notify(2000);
  x.Notify(2001);
  for (auto fn : {x.DoDwell, x.Reset, x.JogOn, x.JogOff, x.Purge, x.Probe, x.Home}) fn();
  EXPECT_TRUE(state.dialogs.isEmpty());
}

TEST_F(ModuleTest, NullBlocksReadAsAbsent) {
  WriteProfile(Path("p.xml"), "<Preferences1><QuilexEnc1>1</QuilexEnc1></Preferences1>");
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  ASSERT_NE(x.VexaPluginAttach(), 0);
  Register(x);
  EXPECT_TRUE(x.InitControl(nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(QByteArray(x.SetProName(QFile::encodeName(Path("p.xml")))).startsWith("Quilex1"));
  x.PostInitControl();  // no main frame: no items, no message
  for (int i = 0; i < 3; ++i) x.Update();
  x.StopPlug();
  EXPECT_TRUE(state.messages.empty());
  EXPECT_STREQ(
      ReadProfile(Path("p.xml")).child("profile").child("Preferences1").child_value("QuilexEnc1"),
      "1");
}

TEST_F(ModuleTest, EnabledEncodersAreClaimedAtSetProName) {
  WriteProfile(Path("p.xml"),
               "<Preferences1><QuilexEnc2>1</QuilexEnc2><MapEncoder2>5</MapEncoder2>"
               "<QuilexEnc3>0</QuilexEnc3><MapEncoder3>6</MapEncoder3></Preferences1>");
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  Start(x, Path("p.xml"));
  const unsigned char* claimed = vexa::EncoderAt(state.blocks.Engine(), 5);
  EXPECT_EQ(vexa::LoadU8(claimed + vexa::kEncoderEnabled), 1);
  EXPECT_EQ(vexa::LoadI32(claimed + vexa::kEncoderPort), 10);
  EXPECT_EQ(vexa::LoadI32(claimed + vexa::kEncoderPort2), 10);
  EXPECT_EQ(vexa::LoadU8(vexa::EncoderAt(state.blocks.Engine(), 6) + vexa::kEncoderEnabled), 0);
  x.StopPlug();
}

// The configuration dialog runs its modal loop on the host's thread: the
// host's Update calls and the plug-in's 25 ms receive timer go on inside it.
TEST_F(ModuleTest, UpdatesAndTheReceiveTimerRunWhileTheDialogIsOpen) {
  const auto started = StartedBoard(1);
  quilexsim::EmulatedBoard& board = *started;
  board.SetPin(1, true);
  WritePinOneOnLed1000(Path("p.xml"), 1);
  const auto& one = Load(QUILEX1_PATH, "Quilex1.so");
  StartBound(one, Path("p.xml"), board);
  qApp->removeEventFilter(&answerer);  // this dialog stays open until the test closes it

  int passesInDialog = 0;
  int pollsBefore = 0;
  int pollsInDialog = 0;
  bool dialogWasOpen = false;
  bool ledBeforeTimer = true;
  bool ledAfterTimer = false;
  QTimer host;  // the host's own update rate
  QObject::connect(&host, &QTimer::timeout, [&] {
    one.Update();
    ++passesInDialog;
  });
  QTimer::singleShot(0, [&] {
    dialogWasOpen = QApplication::activeModalWidget() != nullptr;
    pollsBefore = board.CommandCount(0xCC) + board.CommandCount(0xCD);
    host.start(20);
  });
  QTimer::singleShot(300, [&] {
    host.stop();
    pollsInDialog = board.CommandCount(0xCC) + board.CommandCount(0xCD) - pollsBefore;
    // Replies that come after the pass has stopped waiting: only the receive
    // timer can apply them now.
    state.leds[1000] = false;
    board.SetReplyMode(quilexsim::ReplyMode::Slow, 40);
    one.Update();
    one.Update();  // one of the two is an input poll
    ledBeforeTimer = HostRecorder::GetLED(1000);
  });
  QTimer::singleShot(700, [&] {
    ledAfterTimer = HostRecorder::GetLED(1000);
    if (QWidget* dialog = QApplication::activeModalWidget())
      QMetaObject::invokeMethod(dialog, "reject");
  });
  one.Notify(2001);  // returns when the dialog closes

  EXPECT_TRUE(dialogWasOpen);
  EXPECT_GE(passesInDialog, 5);
  EXPECT_GE(pollsInDialog, 5);
  EXPECT_FALSE(ledBeforeTimer);
  EXPECT_TRUE(ledAfterTimer);
  one.StopPlug();
}

TEST_F(ModuleTest, NotifyOpensTheConfigurationDialogOnlyForItsOwnIdentifier) {
  const auto& one = Load(QUILEX1_PATH, "Quilex1.so");
  const auto& three = Load(QUILEX3_PATH, "Quilex3.so");
  Start(one, Path("p.xml"));
  Start(three, Path("p.xml"));
  // Quilex3 owns 2015..2029: the identifiers of Quilex1's range mean nothing to it.
  for (int32_t id : {2000, 2001, 2002, 2014, 2030}) three.Notify(id);
  EXPECT_TRUE(state.dialogs.isEmpty());
  three.Notify(2016);
  one.Notify(2001);
  // The answerer cancels each dialog at once.
  EXPECT_EQ(state.dialogs, (QStringList{"Quilex Config vs.  7.6   Quilex Device \"3\"",
                                        "Quilex Config vs.  7.6   Quilex Device \"1\""}));
  one.StopPlug();
  three.StopPlug();
}

// The monitor's window, once the GUI thread has run its queued calls.
int OpenMonitors(const QString& caption) {
  int open = 0;
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == caption) ++open;
  return open;
}

TEST_F(ModuleTest, OneMonitorAtATimeAndStopPlugClosesIt) {
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  Start(x, Path("p.xml"));
  const QString caption = "Quilex1 Data Diagnostics v. 7.6 ";
  x.Notify(2000);
  EXPECT_EQ(OpenMonitors(caption), 1);
  // The host's main window owns it, so that it stays above the host.
  QWidget* monitor = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == caption) monitor = w;
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->parentWidget(), &window);
  x.Notify(2000);
  EXPECT_EQ(OpenMonitors(caption), 1);
  for (int i = 0; i < 3; ++i) x.Update();
  x.StopPlug();
  EXPECT_EQ(OpenMonitors(caption), 0);
}

TEST_F(ModuleTest, ComEntryPoints) {
  const auto& x = Load(QUILEX1_PATH, "Quilex1.so");
  void* out = &out;
  EXPECT_EQ(x.DllGetClassObject(nullptr, nullptr, &out), vexa::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(x.DllGetClassObject(nullptr, nullptr, nullptr), vexa::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(x.DllCanUnloadNow(), vexa::S_OK);

  const std::string registry = Path("data/vexa/typelib-registry").toStdString();
  EXPECT_EQ(quilex::TypeLibRegistryPath(), registry);
  ASSERT_EQ(x.DllRegisterServer(), vexa::S_OK);
  const auto entries = quilex::ReadTypeLibRegistry(registry);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].libid, "{0C9FB259-B864-40A5-B59F-65E11E209FC4}");
  EXPECT_EQ(entries[0].name, "VexaDevice");
  EXPECT_EQ(entries[0].major, 1);
  EXPECT_EQ(entries[0].minor, 0);
  EXPECT_EQ(entries[0].path, Path("Quilex1.so").toStdString());
  EXPECT_EQ(x.DllUnregisterServer(), vexa::S_OK);
  EXPECT_TRUE(quilex::ReadTypeLibRegistry(registry).empty());

  // A data folder that is a plain file cannot hold the registry.
  std::ofstream(Path("blocked").toStdString()) << "x";
  qputenv("XDG_DATA_HOME", Path("blocked").toLocal8Bit());
  EXPECT_EQ(x.DllRegisterServer(), vexa::SELFREG_E_TYPELIB);
}

}  // namespace
}  // namespace quilextest
