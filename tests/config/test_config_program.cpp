// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config as a user meets it: the dialog driven in the program (typing,
// OK, Cancel, the sub-dialogs, the About boxes, the help button), the saved
// profile read with pugixml and compared with what the plug-in module saves
// for the same typing, and the program itself run for its refusals.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <unistd.h>

#include "config/config_app.h"
#include "config/config_window.h"
#include "settings/plugin_settings.h"
#include "settings/profile_in_use.h"
#include "tests/config/modal_script.h"
#include "tests/config/profile_files.h"
#include "tests/plugin/module_fixture.h"

namespace quilex::config {
namespace {

namespace fs = std::filesystem;
using testing::Click;
using testing::ControlAs;
using testing::ModalScript;
using testing::ReadBytes;
using testing::SaveScreenshot;
using testing::TypeInto;
using testing::WriteBytes;

pugi::xml_document ParseFile(const QString& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_file(path.toStdString().c_str(), pugi::parse_full);
  EXPECT_TRUE(r) << path.toStdString() << ": " << r.description();
  return doc;
}

// Every node of the document, one line each, leaving out one child of the
// root: what must come through a save of that child untouched.
std::string OutlineWithout(const pugi::xml_document& doc, const char* skippedSection) {
  std::ostringstream out;
  std::function<void(pugi::xml_node, int)> walk = [&](pugi::xml_node n, int depth) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (depth == 1 && c.type() == pugi::node_element &&
          std::string_view(c.name()) == skippedSection)
        continue;
      out << std::string(static_cast<size_t>(depth), ' ') << c.type() << ' ' << c.name() << '='
          << c.value();
      for (const pugi::xml_attribute& a : c.attributes())
        out << " @" << a.name() << '=' << a.value();
      out << '\n';
      walk(c, depth + 1);
    }
  };
  walk(doc, 0);
  return out.str();
}

// The section as key -> text, with the keys in file order.
std::vector<std::pair<std::string, std::string>> SectionOf(const pugi::xml_document& doc,
                                                           const char* section) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (pugi::xml_node k : doc.document_element().child(section).children())
    if (k.type() == pugi::node_element) keys.emplace_back(k.name(), k.text().get());
  return keys;
}

// What a key of the table reads as in a profile written from defaults.
std::string DefaultText(const SettingField& f) {
  return f.width == FieldWidth::String ? std::string() : std::to_string(f.defaultValue);
}

class ConfigProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the program remembers (the last folder and board) goes to a test folder.
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(dir.isValid());
  }

  ConfigOptions Options(const char* profileName, int instance = 1) {
    ConfigOptions o;
    o.profile = Path(profileName).toStdString();
    o.instanceNumber = instance;
    o.installFolder = Path("host").toStdString();
    return o;
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // What the folder holds besides the given names: no temporary file is left.
  QStringList Entries() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  }

  int Run(const ConfigOptions& options, ModalScript& script) {
    std::ostringstream err;
    const int status = RunConfig(options, err);
    errors = err.str();
    EXPECT_TRUE(script.Done()) << "a step found no window";
    EXPECT_FALSE(script.TimedOut());
    return status;
  }

  QTemporaryDir dir;
  std::string errors;
};

// Presses the button of a message box that has this caption.
ModalScript::Act Press(const char* caption) {
  return [caption](QWidget* w) {
    for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
      if (b->text() == QString::fromLatin1(caption)) b->click();
  };
}

// The typing of the comparison below, done once in each program.
void TypeTheCommonEdits(QWidget* dialog) {
  TypeInto(dialog, 4171, QStringLiteral("1500"));  // Uled base
  Click(dialog, 4176);                             // use range 1 input
  TypeInto(dialog, 4172, QStringLiteral("3"));
  TypeInto(dialog, 4173, QStringLiteral("9"));
  Click(dialog, 1057);  // use LCD
  TypeInto(dialog, 4181, QStringLiteral("2"));
  TypeInto(dialog, 4191, QStringLiteral("Spindle \xe9t\xe9"));  // 8-bit text
  TypeInto(dialog, 4236, QStringLiteral("5"));                  // encoder 3 drives MPG 2
  Click(dialog, 4165);  // encoder 3: a save exchange at once
}

TEST_F(ConfigProgramTest, FreshProfileOkThroughEveryDialogWritesTheWholeSectionOnly) {
  // A stand-in help program, to see that the help button starts it.
  QDir().mkpath(Path("host/PlugIns"));
  const QString helper = Path("host/PlugIns/QuilexHELP");
  WriteBytes(helper, "#!/bin/sh\ntouch \"" + Path("help-ran").toStdString() + "\"\n");
  QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner);

  QString caption;
  QStringList aboutCaptions;
  ModalScript script;
  script.On("CQuilexCfg_dlg", [&](QWidget* d) {
    caption = d->windowTitle();
    SaveScreenshot(d, "quilex-config.png");
    TypeInto(d, 4171, QStringLiteral("1500"));
    Click(d, 1057);
    TypeInto(d, 4181, QStringLiteral("2"));
    TypeInto(d, 4191, QStringLiteral("HELLO"));
    TypeInto(d, 4236, QStringLiteral("5"));
    Click(d, 4165);  // takes every edit, the direct settings at once
    Click(d, 4241);  // pendant: returns when its step below has pressed OK
    Click(d, 4247);  // LCD-PWM
    Click(d, 4029);
    Click(d, 4226);
    Click(d, 4227);
    Click(d, 4170);
    Click(d, 1);
  });
  script.On("QuilexPendantCfg_Dlg", [](QWidget* d) {
    SaveScreenshot(d, "quilex-config-pendant.png");
    Click(d, 4163);  // "Use QuilexPendant"
    Click(d, 4245);
    Click(d, 1);
  });
  script.On("LCDpwmSetting_Dlg", [](QWidget* d) {
    TypeInto(d, 4249, QStringLiteral("40"));
    Click(d, 4179);
    Click(d, 1);
  });
  for (const char* about : {"AboutAuthor_dlg", "AboutDeviceMaker_dlg", "AboutHostMaker_dlg"}) {
    script.On(about, [&](QWidget* d) {
      aboutCaptions << d->windowTitle();
      Click(d, 1);
    });
  }

  ASSERT_FALSE(QFile::exists(Path("p.xml")));
  EXPECT_EQ(Run(Options("p.xml"), script), 0) << errors;
  EXPECT_EQ(caption, QStringLiteral("Quilex Config vs.  7.6   Quilex Device \"1\""));
  EXPECT_EQ(aboutCaptions.size(), 3);
  for (const QString& c : aboutCaptions) EXPECT_TRUE(c.startsWith(QLatin1String("About ")));

  const pugi::xml_document doc = ParseFile(Path("p.xml"));
  EXPECT_STREQ(doc.document_element().name(), "profile");
  EXPECT_EQ(std::distance(doc.document_element().begin(), doc.document_element().end()), 1);
  const std::map<std::string, std::string> typed = {
      {"QuilexBaseLEDnum", "1500"}, {"QuilexUSELCD", "1"},        {"QuilexNumRows", "2"},
      {"QuilexMessage1", "HELLO"},  {"QuilexEnc3", "1"},          {"MapEncoder3", "5"},
      {"UseFOURaxes", "2"},         {"UsingAQuilexPendant", "1"}, {"SliderTextPWMval", "40"},
      {"UseLEDbackLight", "1"},
  };
  // All 86 keys in the table's order; what was not typed keeps its default.
  const auto section = SectionOf(doc, "Preferences1");
  ASSERT_EQ(section.size(), SettingsTable().size());
  for (size_t i = 0; i < section.size(); ++i) {
    const SettingField& f = SettingsTable()[i];
    EXPECT_EQ(section[i].first, f.key);
    const auto it = typed.find(f.key);
    EXPECT_EQ(section[i].second, it != typed.end() ? it->second : DefaultText(f)) << f.key;
  }

  for (int i = 0; i < 500 && !QFile::exists(Path("help-ran")); ++i) QTest::qWait(10);
  EXPECT_TRUE(QFile::exists(Path("help-ran"))) << "the help button started nothing";
  EXPECT_EQ(Entries(), (QStringList{"help-ran", "host", "p.xml"}));
}

// Cancel writes nothing, also after the encoder check box and the pendant's OK
// have changed settings in memory (which the plug-in would keep until its stop).
TEST_F(ConfigProgramTest, CancelWritesNothingAfterDirectChanges) {
  WriteBytes(Path("p.xml"),
             "<?xml version=\"1.0\"?>\n<profile><Preferences1><QuilexEnc1>0</QuilexEnc1>"
             "<QuilexMessage2></QuilexMessage2></Preferences1>\n  <Host a=\"1\"/></profile>");
  const std::string before = ReadBytes(Path("p.xml"));
  for (const char* profile : {"p.xml", "new.xml"}) {
    ModalScript script;
    script.On("CQuilexCfg_dlg", [](QWidget* d) {
      TypeInto(d, 4171, QStringLiteral("2000"));
      Click(d, 4163);
      Click(d, 4241);
      Click(d, 2);
    });
    script.On("QuilexPendantCfg_Dlg", [](QWidget* d) {
      Click(d, 4162);
      Click(d, 1);
    });
    // The changes are in memory only: Cancel asks, and Discard drops them.
    script.On(kUnsavedQuestionName, [](QWidget* w) {
      qobject_cast<QMessageBox*>(w)->button(QMessageBox::Discard)->click();
    });
    EXPECT_EQ(Run(Options(profile), script), 0) << errors;
  }
  EXPECT_EQ(ReadBytes(Path("p.xml")), before);
  EXPECT_EQ(Entries(), QStringList{"p.xml"});
}

// A host's profile: another root name, comments, instructions, attributes, the
// other instance's section, host keys inside the section. Instance 3 edits its
// own section only, and a refused value keeps the dialog open with the warning
// box owned by the dialog.
TEST_F(ConfigProgramTest, HostProfileKeepsEverythingOutsideTheSection) {
  WriteBytes(Path("p.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<?host-tool version=\"3\"?>\n"
             "<!-- written by the host -->\n"
             "<VexaProfile build=\"77\">\n"
             "  <Motors count=\"4\"><Motor id=\"0\"><Steps>200</Steps></Motor>"
             "<Note><![CDATA[a < b & c]]></Note><Blank></Blank></Motors>\n"
             "  <Preferences1><QuilexBaseLEDnum>1100</QuilexBaseLEDnum>"
             "<QuilexEnc2>1</QuilexEnc2></Preferences1>\n"
             "  <Preferences3><HostNote kept=\"yes\">3rd board</HostNote>"
             "<QuilexNumCols>16</QuilexNumCols><QuilexMessage1>OLD</QuilexMessage1>"
             "<QuilexMessage2></QuilexMessage2></Preferences3>\n"
             "  <Preferences3><QuilexNumCols>9</QuilexNumCols></Preferences3>\n"
             "</VexaProfile>\n");
  const pugi::xml_document before = ParseFile(Path("p.xml"));

  QString caption, warning, shownCols;
  QWidget* owner = nullptr;
  QWidget* config = nullptr;
  bool stayedOpen = false;
  ModalScript script;
  script.On("CQuilexCfg_dlg", [&](QWidget* d) {
    config = d;
    caption = d->windowTitle();
    shownCols = ControlAs<QLineEdit>(d, 4182)->text();
    TypeInto(d, 4171, QStringLiteral("999"));
    Click(d, 1);  // refused: the warning box below answers
    stayedOpen = d->isVisible();
    TypeInto(d, 4171, QStringLiteral("2256"));
    TypeInto(d, 4191, QStringLiteral("NEW"));
    Click(d, 1);
  });
  script.OnMessageBox(&warning, &owner);
  EXPECT_EQ(Run(Options("p.xml", 3), script), 0) << errors;

  EXPECT_EQ(caption, QStringLiteral("Quilex Config vs.  7.6   Quilex Device \"3\""));
  EXPECT_EQ(shownCols, QStringLiteral("16"));  // the first section of that name
  EXPECT_EQ(warning, QStringLiteral("Please enter an integer between 1000 and 2256."));
  EXPECT_EQ(owner, config);
  EXPECT_TRUE(stayedOpen);

  const pugi::xml_document after = ParseFile(Path("p.xml"));
  EXPECT_EQ(OutlineWithout(after, "Preferences3"), OutlineWithout(before, "Preferences3"));
  pugi::xml_node third = after.document_element().child("Preferences3");
  EXPECT_STREQ(third.child("HostNote").text().get(), "3rd board");
  EXPECT_STREQ(third.child("HostNote").attribute("kept").value(), "yes");
  EXPECT_STREQ(third.child("QuilexBaseLEDnum").text().get(), "2256");
  EXPECT_STREQ(third.child("QuilexNumCols").text().get(), "16");
  EXPECT_STREQ(third.child("QuilexMessage1").text().get(), "NEW");
  EXPECT_EQ(SectionOf(after, "Preferences3").size(), SettingsTable().size() + 1);
  // The second section of that name is the host's, and stays as it was.
  EXPECT_STREQ(third.next_sibling("Preferences3").child("QuilexNumCols").text().get(), "9");
  // The host's file as it was is kept beside it.
  EXPECT_EQ(Entries(), (QStringList{"p.xml", "p.xml.bak"}));
  EXPECT_EQ(OutlineWithout(ParseFile(Path("p.xml.bak")), ""), OutlineWithout(before, ""));
}

// The plug-in drops a failed save silently; a user who pressed OK is told.

// A profile that cannot be saved is found before the dialog opens, and the
// question says why in the system's words; the user goes on read-only (the
// dialog, and nothing written) or quits (no dialog).
TEST_F(ConfigProgramTest, UnsavableProfileIsFoundBeforeTheDialog) {
  const std::string profile = "<?xml version=\"1.0\"?>\n<profile><Host>data</Host></profile>\n";
  WriteBytes(Path("readonly.xml"), profile);
  ASSERT_TRUE(QFile::setPermissions(Path("readonly.xml"), QFileDevice::ReadOwner |
                                                              QFileDevice::ReadGroup |
                                                              QFileDevice::ReadOther));
  const struct {
    const char* profile;
    const char* reason;  // as the question and stderr give it
  } cases[] = {
      {"no/such/folder/p.xml",
       "its folder '%d/no/such/folder' cannot be used: "
       "No such file or directory"},
      // Root may write any file; a file without a write bit stays read-only all the same.
      {"readonly.xml", geteuid() == 0 ? "it has no write permission (mode 0444)"
                                      : "it cannot be written: Permission denied (mode 0444)"},
  };
  const QStringList entries = Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string reason =
        QString::fromLatin1(c.reason).replace(QStringLiteral("%d"), dir.path()).toStdString();
    {
      ModalScript script;
      QString question;
      script.On("profileUnsavable", [&question](QWidget* w) {
        question = qobject_cast<QMessageBox*>(w)->text();
        Press("Quit")(w);
      });
      EXPECT_EQ(Run(Options(c.profile), script), 0) << errors;
      EXPECT_TRUE(question.contains(QString::fromStdString(reason))) << question.toStdString();
      EXPECT_NE(errors.find("' cannot be saved: " + reason), std::string::npos) << errors;
    }
    {
      ModalScript script;
      bool dialogShown = false;
      script.On("profileUnsavable", Press("Read-only"));
      script.On("CQuilexCfg_dlg", [&dialogShown](QWidget* d) {
        dialogShown = true;
        TypeInto(d, 4171, QStringLiteral("1500"));
        Click(d, 1);
      });
      EXPECT_EQ(Run(Options(c.profile), script), 0) << errors;
      EXPECT_TRUE(dialogShown);
      EXPECT_NE(errors.find("opened read-only: the settings were not saved"), std::string::npos)
          << errors;
    }
    EXPECT_EQ(Entries(), entries);
  }
  EXPECT_EQ(ReadBytes(Path("readonly.xml")), profile);
}

// A profile made read-only while the dialog was open: the save fails, and
// the message gives the reason rather than a guess.
TEST_F(ConfigProgramTest, FailedSaveSaysWhy) {
  const std::string profile = "<?xml version=\"1.0\"?>\n<profile><Host>data</Host></profile>\n";
  WriteBytes(Path("p.xml"), profile);
  ModalScript script;
  script.On("CQuilexCfg_dlg", [this](QWidget* d) {
    QFile::setPermissions(Path("p.xml"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    TypeInto(d, 4171, QStringLiteral("1500"));
    Click(d, 1);
  });
  EXPECT_EQ(Run(Options("p.xml"), script), 1);
  EXPECT_NE(errors.find("could not write the profile '" + Path("p.xml").toStdString() + "': "),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("(mode 0440)"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("writable?"), std::string::npos) << errors;
  EXPECT_EQ(ReadBytes(Path("p.xml")), profile);
}

// Another program's save holds the profile's lock past the wait: OK reports
// the settings as not saved (exit 1) and leaves the file as that program has it.
TEST_F(ConfigProgramTest, ASaveThatCannotHaveTheLockIsReported) {
  const std::string profile =
      "<?xml version=\"1.0\"?>\n<profile>\n  <Host>data</Host>\n</profile>\n";
  WriteBytes(Path("p.xml"), profile);
  const int fd = ::open(Path("p.xml").toLocal8Bit().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // the open file's own lock, as another save's
  ModalScript script;
  script.On("CQuilexCfg_dlg", [](QWidget* d) { Click(d, 1); });
  EXPECT_EQ(Run(Options("p.xml"), script), 1);
  ::close(fd);
  EXPECT_NE(errors.find("another program kept the profile '" + Path("p.xml").toStdString() +
                        "' locked while it saved; the settings were not saved"),
            std::string::npos)
      << errors;
  EXPECT_EQ(ReadBytes(Path("p.xml")), profile);
}

TEST_F(ConfigProgramTest, DesktopLaunchAsksForTheProfile) {
  ConfigOptions o = Options("unused");
  o.profile.clear();
  o.chooseProfile = true;
  ModalScript script;
  // Without --instance the board is asked first.
  script.On("chooseBoard", [](QWidget* d) {
    SaveScreenshot(d, "quilex-config-board.png");
    d->findChild<QRadioButton*>(QStringLiteral("board1"))->click();
    qobject_cast<QDialog*>(d)->accept();
  });
  script.On("chooseProfile", [&](QWidget* d) {
    // A new name typed into the chooser's name field, then Enter.
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, Path("picked.xml"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  QString caption;
  script.On("CQuilexCfg_dlg", [&](QWidget* d) {
    caption = d->windowTitle();
    Click(d, 1);
  });
  EXPECT_EQ(Run(o, script), 0) << errors;
  EXPECT_FALSE(caption.isEmpty());
  EXPECT_EQ(SectionOf(ParseFile(Path("picked.xml")), "Preferences1").size(),
            SettingsTable().size());
}

// The same profile and the same typing, once in quilex-config and once in the
// plug-in's own dialog in the module (saved at StopPlug): the two files are the
// same bytes. Then vexa-sim loads the result with the module, which must see
// those settings: it claims the MPG that encoder 3 was mapped to, and saves the
// same settings back at its stop (its load drops the empty message elements
// and its save appends them again, so the order in the file may change).
class ConfigAgainstPluginTest : public quilextest::ModuleFixture {};

TEST_F(ConfigAgainstPluginTest, SavesWhatThePluginSavesForTheSameTyping) {
  qApp->removeEventFilter(&answerer);  // these dialogs are answered by the script
  const std::string profile =
      "<?xml version=\"1.0\"?>\n<profile>\n"
      "  <Machine><Axis name=\"X\">1</Axis><Empty></Empty></Machine>\n"
      "  <Preferences3><QuilexNumCols>20</QuilexNumCols></Preferences3>\n"
      "  <Preferences1><QuilexNumCols>16</QuilexNumCols><UseMatrixKB>1</UseMatrixKB>"
      "<NumOfRows>4</NumOfRows><NumOfColumns>3</NumOfColumns></Preferences1>\n"
      "</profile>\n";
  WriteBytes(Path("config.xml"), profile);
  WriteBytes(Path("plugin.xml"), profile);

  {
    ModalScript script;
    script.On("CQuilexCfg_dlg", [](QWidget* d) {
      TypeTheCommonEdits(d);
      Click(d, 1);
    });
    // The profile's keyboard of 4 x 3 keys has no pins: a conflict.
    script.On(kConflictQuestionName, Press("Save anyway"));
    ConfigOptions o;
    o.profile = Path("config.xml").toStdString();
    std::ostringstream err;
    EXPECT_EQ(RunConfig(o, err), 0) << err.str();
    EXPECT_TRUE(script.Done());
  }
  {
    const auto& module = Load(QUILEX1_PATH, "Quilex1.so");
    Start(module, Path("plugin.xml"));
    ModalScript script;
    script.On("CQuilexCfg_dlg", [](QWidget* d) {
      TypeTheCommonEdits(d);
      Click(d, 1);
    });
    module.Notify(2001);  // "Quilex1 Cfg.."
    EXPECT_TRUE(script.Done());
    module.StopPlug();
  }

  const std::string saved = ReadBytes(Path("config.xml"));
  EXPECT_EQ(saved, ReadBytes(Path("plugin.xml")));
  // Not the same by doing nothing: the typing is in both.
  const pugi::xml_document doc = ParseFile(Path("config.xml"));
  pugi::xml_node first = doc.document_element().child("Preferences1");
  EXPECT_STREQ(first.child("QuilexBaseLEDnum").text().get(), "1500");
  EXPECT_STREQ(first.child("QuilexMessage1").text().get(), "Spindle \xc3\xa9t\xc3\xa9");
  EXPECT_STREQ(first.child("QuilexEnc3").text().get(), "1");
  EXPECT_STREQ(first.child("MapEncoder3").text().get(), "5");
  EXPECT_STREQ(first.child("UledsMatrixIN").text().get(), "12");  // counted at opening

  QProcess host;
  host.setProgram(QStringLiteral(VEXA_SIM_PATH));
  host.setArguments({"--headless", "--quiet", "--plugin", QStringLiteral(QUILEX1_PATH), "--profile",
                     Path("config.xml"), "--passes", "2", "--state-json", Path("state.json")});
  host.start();
  ASSERT_TRUE(host.waitForFinished(30000));
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
  using Section = std::map<std::string, std::string>;
  const auto sectionOf = [](const pugi::xml_document& d) {
    const auto keys = SectionOf(d, "Preferences1");
    return Section(keys.begin(), keys.end());
  };
  EXPECT_EQ(sectionOf(ParseFile(Path("config.xml"))), sectionOf(doc));
  QFile stateFile(Path("state.json"));
  ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
  const QJsonArray encoders =
      QJsonDocument::fromJson(stateFile.readAll()).object().value("encoders").toArray();
  ASSERT_EQ(encoders.size(), 7);
  for (const QJsonValue& e : encoders) {
    const QJsonObject entry = e.toObject();
    const bool claimed = entry.value("index").toInt() == 5;
    EXPECT_EQ(entry.value("enabled").toInt(), claimed ? 1 : 0) << entry.value("index").toInt();
    if (claimed) {
      EXPECT_EQ(entry.value("port").toInt(), 10);
    }
  }
}

// A host that has the profile loaded writes its settings back when it stops:
// quilex-config says so before its dialog opens, and offers read-only or quit.
// Once the host has stopped there is no question.
TEST_F(ConfigAgainstPluginTest, AProfileAHostHoldsIsOfferedReadOnlyOrQuit) {
  qApp->removeEventFilter(&answerer);  // these dialogs are answered by the script
  const std::string profile =
      "<?xml version=\"1.0\"?>\n<profile>\n  <Host>data</Host>\n</profile>\n";
  WriteBytes(Path("p.xml"), profile);
  ConfigOptions o;
  o.profile = Path("p.xml").toStdString();
  const auto press = [](const char* caption) {
    return [caption](QWidget* w) {
      for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons()) {
        if (b->text() == QString::fromLatin1(caption)) b->click();
      }
    };
  };
  const auto& module = Load(QUILEX1_PATH, "Quilex1.so");
  Start(module, Path("p.xml"));
  const std::string before = ReadBytes(Path("p.xml"));
  EXPECT_TRUE(ProfileInUse(o.profile));
  {
    ModalScript script;
    QString question;
    script.On("profileInUse", [&question, press](QWidget* w) {
      question = qobject_cast<QMessageBox*>(w)->text();
      press("Read-only")(w);
    });
    script.On("CQuilexCfg_dlg", [](QWidget* d) {
      TypeInto(d, 4171, QStringLiteral("1500"));  // Uled base
      Click(d, 1);
    });
    std::ostringstream err;
    EXPECT_EQ(RunConfig(o, err), 0) << err.str();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(question.contains(QStringLiteral("a host is using the profile")))
        << question.toStdString();
    EXPECT_TRUE(
        question.contains(QStringLiteral("will write its own settings into it when it stops")));
    EXPECT_NE(err.str().find("opened read-only: the settings were not saved"), std::string::npos)
        << err.str();
    EXPECT_EQ(ReadBytes(Path("p.xml")), before);
  }
  {
    ModalScript script;  // Quit: the dialog never opens
    script.On("profileInUse", press("Quit"));
    std::ostringstream err;
    EXPECT_EQ(RunConfig(o, err), 0) << err.str();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(ReadBytes(Path("p.xml")), before);
  }
  module.StopPlug();
  EXPECT_FALSE(ProfileInUse(o.profile));
  {
    ModalScript script;
    script.On("CQuilexCfg_dlg", [](QWidget* d) {
      TypeInto(d, 4171, QStringLiteral("1500"));
      Click(d, 1);
    });
    std::ostringstream err;
    EXPECT_EQ(RunConfig(o, err), 0) << err.str();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(err.str(), "");
  }
  const pugi::xml_document doc = ParseFile(Path("p.xml"));
  EXPECT_STREQ(doc.document_element().child("Preferences1").child("QuilexBaseLEDnum").text().get(),
               "1500");
  EXPECT_STREQ(doc.document_element().child("Host").text().get(), "data");
}

// The program itself: what it refuses, and that it leaves the file alone.
struct Refusal {
  const char* what;
  QStringList args;     // "%p" stands for the profile's path
  const char* content;  // the profile's bytes; null: no file; "/": a folder
  int status;
  const char* message;  // part of what stderr says
};

class ConfigRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ConfigRefusalTest, ExitsWithAMessageAndLeavesTheProfileAlone) {
  const Refusal& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.xml"));
  const std::string content = c.content == nullptr ? "" : std::string(c.content);
  if (content == "/") {
    QDir().mkpath(path);
  } else if (c.content != nullptr) {
    WriteBytes(path, content);
  }
  QStringList args;
  for (const QString& a : c.args) args << QString(a).replace(QLatin1String("%p"), path);

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (std::string_view(c.what) == "no display")
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QUILEX_CONFIG_PATH), args);
  ASSERT_TRUE(program.waitForFinished(20000)) << c.what;
  const std::string err = program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.what;
  EXPECT_EQ(program.exitCode(), c.status) << c.what << ": " << err;
  EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  if (c.status == 2) {
    EXPECT_NE(err.find("Usage: quilex-config"), std::string::npos) << c.what;
  }
  if (content == "/") {
    EXPECT_TRUE(QFileInfo(path).isDir());
  } else if (c.content != nullptr) {
    EXPECT_EQ(ReadBytes(path), content) << c.what;
  }
  const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, c.content == nullptr ? QStringList{} : QStringList{"p.xml"}) << c.what;
}

const char kUnclosed[] = "<?xml version=\"1.0\"?>\n<profile>\n<Preferences1><QuilexEnc1>1";
const char kCrossed[] = "<profile><Preferences1><QuilexEnc1>1</Preferences1></QuilexEnc1>";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRefusalTest,
    ::testing::Values(
        Refusal{"unclosed", {"--profile", "%p"}, kUnclosed, 1, "p.xml' is not a well-formed XML"},
        Refusal{"crossed",
                {"--profile", "%p", "--instance", "3"},
                kCrossed,
                1,
                "p.xml' is not a well-formed XML document (Start-end tags mismatch, line 1)"},
        Refusal{"only a comment", {"--profile", "%p"}, "<!-- nothing -->", 1, "p.xml'"},
        Refusal{"a folder", {"--profile", "%p"}, "/", 1, "p.xml' is not a regular file"},
        Refusal{"no display", {"--profile", "%p"}, nullptr, 1, "no display"},
        Refusal{"no display, bad file", {"--profile", "%p"}, kUnclosed, 1, "not a well-formed"},
        Refusal{"no profile", {"--instance", "3"}, nullptr, 2, "--profile FILE is required"},
        Refusal{"instance 2",
                {"--profile", "%p", "--instance", "2"},
                nullptr,
                2,
                "--instance must be 1 or 3, not '2'"},
        Refusal{"no value", {"--profile"}, nullptr, 2, "--profile needs a value (FILE)"},
        Refusal{"empty value", {"--profile="}, nullptr, 2, "--profile needs a file name"},
        Refusal{
            "unknown", {"--profile", "%p", "--verbose"}, nullptr, 2, "unknown option '--verbose'"},
        Refusal{"stray", {"--profile", "%p", "extra"}, nullptr, 2, "unexpected argument 'extra'"},
        Refusal{
            "flag value", {"--profile", "%p", "--help=yes"}, nullptr, 2, "--help takes no value"}),
    [](const ::testing::TestParamInfo<Refusal>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST(ConfigProgram, HelpNamesEveryOptionAndWhatStandsInForTheHost) {
  QProcess program;
  program.start(QStringLiteral(QUILEX_CONFIG_PATH), {"--help"});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::string out = program.readAllStandardOutput().toStdString();
  for (const char* part : {"--profile FILE", "--instance 1|3", "(default 1)",
                           "--install-folder DIR", "DIR/PlugIns/QuilexHELP", "--choose-profile",
                           "--help", "in place of a host", "no owner window"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
}

// The real program on the offscreen platform waits in its dialog and writes
// nothing before OK: stopped there, it leaves no file behind.
TEST(ConfigProgram, StartsOffscreenAndWritesNothingBeforeOk) {
  QTemporaryDir dir;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QUILEX_CONFIG_PATH),
                {"--profile", dir.filePath(QStringLiteral("new.xml"))});
  ASSERT_TRUE(program.waitForStarted());
  EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace
}  // namespace quilex::config
