// SPDX-License-Identifier: GPL-2.0-or-later
// The whole system as a user runs it: the real vexa-sim binary with the real
// modules against emulated boards on a private bus. Checks the host state
// written at exit and what each board received, against golden wire traces
// for a few full profiles.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

struct HostResult {
  int exitCode = -1;
  QString stdErr;
  QJsonObject state;
};

class HostRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString Path(const QString& name) const { return dir.filePath(name); }

  HostResult Start(const QStringList& args) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir.path());  // private bus: only our boards
    env.insert("XDG_DATA_HOME", Path("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    host.setProcessEnvironment(env);
    host.start(VEXA_SIM_PATH, args + QStringList{"--state-json", Path("state.json")});
    HostResult run;
    if (!host.waitForFinished(60000)) {
      host.kill();
      host.waitForFinished();
      ADD_FAILURE() << "vexa-sim did not finish";
      return run;
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.stdErr = QString::fromLocal8Bit(host.readAllStandardError());
    QFile out(Path("state.json"));
    if (out.open(QIODevice::ReadOnly)) run.state = QJsonDocument::fromJson(out.readAll()).object();
    return run;
  }

  QStringList Trace(int board) const {
    QFile f(dir.filePath(QStringLiteral("traces/board%1.trace").arg(board)));
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.isEmpty()) lines << QString::fromLatin1(line);
    return lines;
  }

  static QStringList ReadLines(const QString& path) {
    QFile f(path);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.isEmpty() && !line.startsWith('#')) lines << QString::fromLatin1(line.trimmed());
    return lines;
  }

  QTemporaryDir dir;
};

struct GoldenCase {
  const char* name;
  const char* module;
  int board;
  int passes;
};

class GoldenTrace : public HostRun, public ::testing::WithParamInterface<GoldenCase> {};

// Each case: the profile and host state of golden/<name>/, one module and its
// board; the board's trace must equal golden/<name>/board<ID>.trace line by
// line (connect sequence, set-up and the first passes).
TEST_P(GoldenTrace, BoardReceivesExactlyTheGoldenReports) {
  const GoldenCase& c = GetParam();
  const QString golden = QStringLiteral(GOLDEN_DIR "/%1").arg(QLatin1String(c.name));
  ASSERT_TRUE(QFile::copy(golden + "/profile.xml", Path("profile.xml")));
  const HostResult run =
      Start({"--plugin", c.module, "--emulate", QString::number(c.board), "--profile",
             Path("profile.xml"), "--host-state", golden + "/host-state.json", "--passes",
             QString::number(c.passes), "--rate", "50", "--headless", "--quiet", "--trace-dir",
             Path("traces")});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
  const QStringList actual = Trace(c.board);
  const QString expectedFile = golden + QStringLiteral("/board%1.trace").arg(c.board);
  if (qEnvironmentVariableIsSet("QUILEX_WRITE_GOLDEN")) {
    QFile out(expectedFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write((actual.join('\n') + '\n').toLatin1());
    GTEST_SKIP() << "golden trace written to " << expectedFile.toStdString();
  }
  const QStringList expected = ReadLines(expectedFile);
  ASSERT_FALSE(expected.isEmpty()) << "no golden trace " << expectedFile.toStdString();
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const QString a = i < actual.size() ? actual[i] : QStringLiteral("(none)");
    const QString e = i < expected.size() ? expected[i] : QStringLiteral("(none)");
    ASSERT_EQ(a.toStdString(), e.toStdString()) << "report " << i + 1;
  }
  EXPECT_EQ(run.state.value("status").toString(), "Quilex IO Device up and running.");
}

INSTANTIATE_TEST_SUITE_P(Profiles, GoldenTrace,
                         ::testing::Values(GoldenCase{"keyboard_lcd_spindle", QUILEX1_PATH, 1, 8},
                                           GoldenCase{"inverted_lcd_reserved", QUILEX3_PATH, 3, 8},
                                           GoldenCase{"defaults", QUILEX1_PATH, 1, 4}),
                         [](const ::testing::TestParamInfo<GoldenCase>& p) {
                           return std::string(p.param.name);
                         });

// One report as a trace line: the bytes given here, worked out by hand from
// the report formats, zeros up to byte 62, then byte 63.
QString WireLine(QString head, int byte63 = 0) {
  head.remove(' ');
  head = head.leftJustified(126, '0');
  return head + QStringLiteral("%1").arg(byte63, 2, 16, QLatin1Char('0'));
}

// Beside the golden traces (recorded from the code, then checked), one trace
// whose every byte is derived here: inverted output range pins 2-3 on LEDs
// 1001-1002, a host output on pin 40 that is active low and not activated
// (so on), the spindle on pin 43 at DRO 99 = 0.5 with LED 11 on; two passes.
TEST_F(HostRun, BoardReceivesTheReportsWorkedOutByHand) {
  QFile profile(Path("profile.xml"));
  ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
  profile.write(
      "<?xml version=\"1.0\"?>\n<profile><Preferences1>"
      "<QuilexBaseLEDnum>1000</QuilexBaseLEDnum><QuilexUseLEDrangeOutput>1</"
      "QuilexUseLEDrangeOutput>"
      "<QuilexStartULEDrangeOutput>2</QuilexStartULEDrangeOutput>"
      "<QuilexEndULEDrangeOutput>3</QuilexEndULEDrangeOutput>"
      "<QuilexInverOutPuts>1</QuilexInverOutPuts><Quilexspinoutput>1</Quilexspinoutput>"
      "</Preferences1></profile>\n");
  profile.close();
  QFile state(Path("host-state.json"));
  ASSERT_TRUE(state.open(QIODevice::WriteOnly));
  state.write(R"({"leds": {"11": true, "1001": true}, "dros": {"99": 0.5},
      "outputSignals": [{"index": 0, "active": 1, "pin": 40, "port": 10,
                         "activeLow": 1, "activated": 0}]})");
  state.close();
  const HostResult run =
      Start({"--plugin", QUILEX1_PATH, "--emulate", "1", "--profile", Path("profile.xml"),
             "--host-state", Path("host-state.json"), "--passes", "2", "--rate", "50", "--headless",
             "--quiet", "--trace-dir", Path("traces")});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();

  // Header checksums (byte 7) are bytes 0-6 summed modulo 256.
  const QStringList connect = {
      WireLine("bb 03 00 00 00 00 01 bf"),  // ID query: bb+03+01
      WireLine("bb 10 01 84 00 00 00 50"),  // pin 2, inverted output: bb+10+01+84 = 0x150
      WireLine("bb 10 02 84 00 00 00 51"),  // pin 3
      WireLine("bb 10 27 84 00 00 00 76"),  // pin 40 of the host's table: bb+10+27+84 = 0x176
      WireLine("bb 10 2a 10 00 00 00 05"),  // pin 43 as analog output, last: 0x105
  };
  // Outputs of a pass: pin 2 (LED 1001 on) is bit 1 of the low mask, pin 40
  // bit 7 of the high mask; 0.5 x 1023 = 511 goes out as 511/4 = 0x7f and
  // (511 mod 4) x 64 = 0xc0. The PWM set-up has every channel off and the
  // period 40000 (40 9c) in bytes 33-36; its byte 63 is bytes 0-62 summed:
  // bb+cb+01+87+40+9c = 0x2ea.
  const QStringList outputs = {
      WireLine("bb 42 02 00 00 00 00 ff"),  // bb+42+02 = 0xff
      WireLine("bb 43 80 00 00 00 00 7e"),  // bb+43+80 = 0x17e
      WireLine("bb 41 2a 7f c0 00 00 65"),  // bb+41+2a+7f+c0 = 0x265
      WireLine("bb cb 01 00 00 00 00 87" + QString(" 00").repeated(25) + " 40 9c", 0xea),
  };
  const QStringList expected = connect + QStringList{WireLine("bb cc 00 00 00 00 01 88")} +
                               outputs + QStringList{WireLine("bb cd 00 00 00 00 02 8a")} + outputs;
  const QStringList actual = Trace(1);
  ASSERT_EQ(actual.size(), expected.size()) << actual.join('\n').toStdString();
  for (int i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString()) << "report " << i + 1;
  }
  EXPECT_EQ(run.state.value("labels").toObject().value("55").toString(), "511");
}

TEST_F(HostRun, TwoModulesServeTwoBoardsInOneHost) {
  ASSERT_TRUE(QFile::copy(DEMO_DIR "/profile.xml", Path("profile.xml")));
  const HostResult run = Start({"--plugin",        QUILEX1_PATH,
                                "--plugin",        QUILEX3_PATH,
                                "--emulate",       "1",
                                "--emulate",       "3",
                                "--profile",       Path("profile.xml"),
                                "--host-state",    DEMO_DIR "/host-state.json",
                                "--passes",        "12",
                                "--rate",          "50",
                                "--headless",      "--quiet",
                                "--trace-dir",     Path("traces"),
                                "--board-pins",    "1:5",
                                "--board-encoder", "1:2=77",
                                "--board-encoder", "3:3=-9",
                                "--board-analog",  "3:100,200,300,400"});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
  const QJsonObject& s = run.state;
  EXPECT_EQ(s.value("pluginNames").toArray(), (QJsonArray{"Quilex1  - Quilex plug-in team V7.6",
                                                          "Quilex3  - Quilex plug-in team V7.6"}));
  EXPECT_EQ(s.value("menu").toObject().value("PlugIn Control").toArray(),
            (QJsonArray{"Quilex1 IO Mon..", "Quilex1 Cfg..", "Quilex3 IO Mon..", "Quilex3 Cfg.."}));
  EXPECT_EQ(s.value("status").toString(), "Quilex IO Device up and running.");
  EXPECT_TRUE(s.value("messages").toArray().isEmpty());

  // Each board answered only its own module: the device ID query is the first
  // report each received, and the set-up follows its own section.
  const QStringList one = Trace(1), three = Trace(3);
  ASSERT_FALSE(one.isEmpty());
  ASSERT_FALSE(three.isEmpty());
  EXPECT_TRUE(one[0].startsWith("bb03")) << one[0].toStdString();
  EXPECT_TRUE(three[0].startsWith("bb03")) << three[0].toStdString();
  EXPECT_EQ(one.filter(QRegularExpression("^bbca")).size(), 1);  // keypad only on board 1
  EXPECT_EQ(three.filter(QRegularExpression("^bbca")).size(), 0);
  EXPECT_EQ(one.filter(QRegularExpression("^bbd0000104140")).size(), 1);    // 4 x 20 LCD
  EXPECT_EQ(three.filter(QRegularExpression("^bbd0000102100")).size(), 1);  // 2 x 16 LCD

  // Board 1's pins 1 and 3 reach Quilex1's input LED range (base 1000).
  const QJsonObject leds = s.value("leds").toObject();
  EXPECT_TRUE(leds.value("1000").toBool());
  EXPECT_FALSE(leds.value("1001").toBool());
  EXPECT_TRUE(leds.value("1002").toBool());
  // Encoder 2 of board 1 drives host entry 4 (Quilex1), encoder 3 of board 3 entry 1 (Quilex3).
  const QJsonArray encoders = s.value("encoders").toArray();
  ASSERT_EQ(encoders.size(), 7);
  EXPECT_EQ(encoders[4].toObject().value("count").toInt(), 77);
  EXPECT_EQ(encoders[1].toObject().value("count").toInt(), -9);
  EXPECT_EQ(encoders[0].toObject().value("port").toInt(), 10);
  EXPECT_EQ(s.value("inputSignals").toArray().size(), 53);
  EXPECT_EQ(s.value("outputSignals").toArray().size(), 30);
  // Quilex3 runs after Quilex1 in each pass, so its board's analog words stay.
  EXPECT_EQ(s.value("analog").toArray(), (QJsonArray{100, 200, 300, 400}));
  // The LCD labels of the host state came back unchanged.
  EXPECT_EQ(s.value("labels").toObject().value("12").toString(), "Board 3 ready");

  // Both sections were written at StopPlug.
  QFile profile(Path("profile.xml"));
  ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
  const QByteArray xml = profile.readAll();
  EXPECT_EQ(xml.count("<QuilexUSELCD>"), 2);
}

TEST_F(HostRun, MenuItemsReachTheirOwnModule) {
  const HostResult run =
      Start({"--plugin", QUILEX1_PATH, "--plugin", QUILEX3_PATH, "--profile", Path("profile.xml"),
             "--passes", "3", "--rate", "50", "--headless", "--trigger", "Quilex3 Cfg..",
             "--trigger", "Quilex1 Cfg..", "--trigger", "Quilex1 IO Mon.."});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
  // Dialogs are recorded in the order they were opened, then cancelled; the
  // monitor does not open without a device... it does: the device object
  // exists even when no board was found.
  const QJsonArray dialogs = run.state.value("dialogs").toArray();
  ASSERT_GE(dialogs.size(), 2);
  EXPECT_EQ(dialogs[0].toString(), "Quilex Config vs.  7.6   Quilex Device \"3\"");
  EXPECT_EQ(dialogs[1].toString(), "Quilex Config vs.  7.6   Quilex Device \"1\"");
  EXPECT_EQ(run.state.value("status").toString(), " No Quilex Device found.");
}

TEST_F(HostRun, HeadlessMessageBoxesAreRecordedAndAnswered) {
  // Quilex1 alone without a board: the passes run and nothing waits for a user.
  const HostResult run = Start(
      {"--plugin", QUILEX1_PATH, "--profile", Path("p.xml"), "--passes", "2", "--rate", "50"});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
  EXPECT_TRUE(run.state.value("messages").toArray().isEmpty());
  EXPECT_TRUE(QFile::exists(Path("p.xml")));
}

TEST_F(HostRun, ModulesThatCannotLoadNameTheFileAndTheReason) {
  QFile text(Path("NotAModule.so"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an ELF file");
  text.close();
  const QString missing = Path("Missing.so");
  struct Case {
    QString path;
    QString reason;
  };
  const Case cases[] = {{missing, "No such file"},
                        {Path("NotAModule.so"), "NotAModule.so"},
                        {PARTIAL_PATH, "missing export Update"},
                        {REFUSING_PATH, "the module refused to start"}};
  for (const Case& c : cases) {
    const HostResult run = Start({"--plugin", QUILEX1_PATH, "--plugin", c.path, "--passes", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.contains("vexa-sim: cannot load " + c.path + ": "))
        << run.stdErr.toStdString();
    EXPECT_TRUE(run.stdErr.contains(c.reason)) << run.stdErr.toStdString();
  }
}

TEST_F(HostRun, BadCommandLinesAreRefused) {
  const QStringList cases[] = {
      {"--rate", "0"}, {"--passes", "-1"},   {"--emulate", "256"},        {"--board-pins", "1:zz"},
      {"--plugin"},    {"--no-such-option"}, {"--board-encoder", "1:8=1"}};
  for (const QStringList& args : cases) {
    const HostResult run = Start(args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
  }
  EXPECT_EQ(Start({"--plugin", QUILEX1_PATH, "--board-pins", "1:1", "--passes", "1"}).exitCode, 1);
}

TEST_F(HostRun, HostStateRoundTripsLabelsAsLatin1) {
  QFile hs(Path("hs.json"));
  ASSERT_TRUE(hs.open(QIODevice::WriteOnly));
  hs.write(QJsonDocument(
               QJsonObject{{"labels", QJsonObject{{"7", QString::fromUtf8("caf\u00e9 \u00b0C")}}},
                           {"leds", QJsonObject{{"-3", true}}},
                           {"dros", QJsonObject{{"99", 0.25}}},
                           {"installFolder", "/opt/vexa"}})
               .toJson());
  hs.close();
  const HostResult run = Start({"--host-state", Path("hs.json"), "--passes", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
  EXPECT_EQ(run.state.value("labels").toObject().value("7").toString(),
            QString::fromUtf8("caf\u00e9 \u00b0C"));
  EXPECT_TRUE(run.state.value("leds").toObject().value("-3").toBool());
  EXPECT_EQ(run.state.value("dros").toObject().value("99").toDouble(), 0.25);
  EXPECT_EQ(run.state.value("installFolder").toString(), "/opt/vexa");

  hs.open(QIODevice::WriteOnly | QIODevice::Truncate);
  hs.write(R"({"inputSignals": [{"index": 53}]})");
  hs.close();
  const HostResult bad = Start({"--host-state", Path("hs.json"), "--passes", "0"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.stdErr.contains("index")) << bad.stdErr.toStdString();
}

TEST_F(HostRun, ConfigHintIsRecordedWithItsCaption) {
  const HostResult run = Start({"--plugin", QUILEX1_PATH, "--plugin", QUILEX3_PATH, "--profile",
                                Path("p.xml"), "--passes", "2", "--rate", "50", "--config"});
  ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
  const QString hint = "Unless using LCD or ULEDs to map IO, just use Port 10 for all Quilex IO";
  EXPECT_EQ(run.state.value("messages").toArray(),
            (QJsonArray{QJsonObject{{"text", hint}, {"caption", "Quilex1"}},
                        QJsonObject{{"text", hint}, {"caption", "Quilex3"}}}));
}

TEST_F(HostRun, TerminationStopsThePlugInsAndWritesTheState) {
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  host.setProcessEnvironment(env);
  host.start(VEXA_SIM_PATH, {"--plugin", QUILEX1_PATH, "--emulate", "1", "--profile", Path("p.xml"),
                             "--headless", "--quiet", "--state-json", Path("state.json")});
  ASSERT_TRUE(host.waitForStarted());
  // Until the profile exists SetProName has not run; then let a few passes go.
  for (int i = 0; i < 100 && !QFile::exists(Path("p.xml")); ++i) QThread::msleep(50);
  QThread::msleep(500);
  host.terminate();
  ASSERT_TRUE(host.waitForFinished(20000));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  QFile out(Path("state.json"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(out.readAll()).object().value("status").toString(),
            "Quilex IO Device up and running.");
  QFile profile(Path("p.xml"));
  ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(profile.readAll().contains("<Preferences1>"));  // StopPlug wrote the settings
}

TEST_F(HostRun, HeadlessDemoPrintsTheBoardsOnceASecond) {
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  host.setProcessEnvironment(env);
  ASSERT_TRUE(QFile::copy(DEMO_DIR "/profile.xml", Path("profile.xml")));
  host.start(VEXA_SIM_PATH, {"--plugin", QUILEX1_PATH, "--emulate", "1", "--profile",
                             Path("profile.xml"), "--headless", "--rate", "20", "--passes", "25",
                             "--board-pins", "1:5", "--host-state", DEMO_DIR "/host-state.json"});
  ASSERT_TRUE(host.waitForFinished(30000));
  EXPECT_EQ(host.exitCode(), 0);
  const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
  EXPECT_TRUE(out.contains("status: Quilex IO Device up and running.")) << out.toStdString();
  EXPECT_TRUE(out.contains("board 1\n"));
  EXPECT_TRUE(out.contains("  |X   12.500          |\n")) << out.toStdString();  // LCD line 1
  // 55 pins, pins 1 and 3 high.
  EXPECT_TRUE(out.contains("  in  1.1" + QString(52, '.') + "\n")) << out.toStdString();
}

// Boards emulated by quilex-sim are out of vexa-sim's sight: the picture is
// the host's side of them, what the plug-in made of a pin set on the board.
TEST_F(HostRun, HeadlessPictureWithBoardsOfQuilexSim) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess board;
  board.setProcessEnvironment(env);
  board.start(QUILEX_SIM_PATH, {"--id", "1"});
  ASSERT_TRUE(board.waitForStarted());
  board.write("pin 3 1\nstate\n");
  for (int i = 0; i < 100 && !board.readAllStandardOutput().contains("inputs mask"); ++i)
    board.waitForReadyRead(100);

  QProcess host;
  host.setProcessEnvironment(env);
  ASSERT_TRUE(QFile::copy(DEMO_DIR "/profile.xml", Path("profile.xml")));
  host.start(VEXA_SIM_PATH,
             {"--plugin", QUILEX1_PATH, "--profile", Path("profile.xml"), "--headless", "--rate",
              "20", "--passes", "25", "--host-state", DEMO_DIR "/host-state.json"});
  ASSERT_TRUE(host.waitForFinished(30000));
  board.write("quit\n");
  EXPECT_TRUE(board.waitForFinished(10000));
  EXPECT_EQ(host.exitCode(), 0);
  const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
  EXPECT_TRUE(
      out.contains("status: Quilex IO Device up and running.\n"
                   "host (boards outside vexa-sim, as the plug-ins report them)\n"))
      << out.toStdString();
  // The demo's input signal 0 is pin 3 on the plug-in's port; its output 0 is pin 5.
  EXPECT_TRUE(out.contains("  inputs    #0 pin 3 on\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("  outputs   #0 pin 5 on\n")) << out.toStdString();
}

TEST(HostCommandLine, HelpNamesEveryContractOption) {
  QProcess host;
  host.start(VEXA_SIM_PATH, {"--help"});
  ASSERT_TRUE(host.waitForFinished(20000));
  EXPECT_EQ(host.exitCode(), 0);
  const QString help = QString::fromLocal8Bit(host.readAllStandardOutput());
  for (const char* option :
       {"--plugin PATH", "--profile FILE", "--rate HZ", "--passes N", "--headless",
        "--host-state FILE", "--state-json FILE", "--emulate ID", "--module-info PATH"})
    EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

}  // namespace
