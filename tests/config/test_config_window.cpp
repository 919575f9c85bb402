// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config's window as a user meets it: the title with the profile, the
// board and the unsaved mark; the question on closing with unsaved changes;
// the pin map following the dialog's typing; the question on OK with
// conflicts; the backup a save keeps. Driven in-process through RunConfig.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "config/config_app.h"
#include "config/config_window.h"
#include "config/pin_map_page.h"
#include "tests/config/modal_script.h"
#include "tests/config/profile_files.h"

namespace quilex::config {
namespace {

using testing::Click;
using testing::ModalScript;
using testing::ReadBytes;
using testing::SaveScreenshot;
using testing::TypeInto;
using testing::WriteBytes;

// The window that holds the dialog page d.
ConfigWindow* WindowOf(QWidget* d) { return qobject_cast<ConfigWindow*>(d->window()); }

QMessageBox* Box(QWidget* w) { return qobject_cast<QMessageBox*>(w); }

class ConfigWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(dir.isValid());
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  ConfigOptions Options(const char* name, int instance = 1) {
    ConfigOptions o;
    o.profile = Path(name).toStdString();
    o.instanceNumber = instance;
    o.instanceGiven = true;
    o.installFolder = Path("host").toStdString();
    return o;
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

TEST_F(ConfigWindowTest, TitleNamesProfileAndBoardAndMarksUnsavedChanges) {
  WriteBytes(Path("mill.xml"), "<profile/>");
  QString before, after, afterUndo;
  bool modifiedBefore = true, modifiedAfter = false, modifiedAfterUndo = true;
  ModalScript script;
  script.On("CQuilexCfg_dlg", [&](QWidget* d) {
    ConfigWindow* w = WindowOf(d);
    before = w->windowTitle();
    modifiedBefore = w->isWindowModified();
    TypeInto(d, 4171, QStringLiteral("1500"));
    modifiedAfter = w->isWindowModified();
    after = w->windowTitle();
    TypeInto(d, 4171, QStringLiteral("2256"));  // back to what the file has
    modifiedAfterUndo = w->isWindowModified();
    afterUndo = w->windowTitle();
    Click(d, 2);  // nothing to ask: nothing changed
  });
  EXPECT_EQ(Run(Options("mill.xml", 3), script), 0) << errors;
  EXPECT_TRUE(before.startsWith(QStringLiteral("mill.xml[*] (") + dir.path()));
  EXPECT_TRUE(before.contains(QStringLiteral("Quilex3"))) << before.toStdString();
  EXPECT_FALSE(modifiedBefore);
  EXPECT_TRUE(modifiedAfter);
  EXPECT_FALSE(modifiedAfterUndo);
  EXPECT_EQ(ConfigWindow::TitleFor(QStringLiteral("/p/a.xml"), 1, true),
            QStringLiteral("a.xml[*] (/p) - Quilex1 - read-only - quilex-config"));
}

// Closing with unsaved changes asks: Cancel stays, Discard closes without a
// save, Save goes through the dialog's OK (its checks included).
TEST_F(ConfigWindowTest, ClosingWithUnsavedChangesAsks) {
  const std::string original = "<profile><Preferences1/></profile>";
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    bool saved;
  };
  for (const Case& c : {Case{"discard.xml", QMessageBox::Discard, false},
                        Case{"save.xml", QMessageBox::Save, true}}) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path(c.name), original);
    bool stayed = false;
    ModalScript script;
    script.On("CQuilexCfg_dlg", [&](QWidget* d) {
      TypeInto(d, 4171, QStringLiteral("1500"));
      WindowOf(d)->close();  // the close box: asks; Cancel below keeps the window
      stayed = WindowOf(d)->isVisible();
      WindowOf(d)->close();  // asks again
    });
    script.On(kUnsavedQuestionName, [](QWidget* w) {
      SaveScreenshot(w, "quilex-config-unsaved.png");
      Box(w)->button(QMessageBox::Cancel)->click();
    });
    script.On(kUnsavedQuestionName, [&c](QWidget* w) { Box(w)->button(c.answer)->click(); });
    EXPECT_EQ(Run(Options(c.name), script), 0) << errors;
    EXPECT_TRUE(stayed);
    const std::string now = ReadBytes(Path(c.name));
    if (c.saved) {
      EXPECT_NE(now.find("<QuilexBaseLEDnum>1500</QuilexBaseLEDnum>"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, original);
    }
  }
}

// The pin map follows the typing before anything is taken, and OK with a
// conflict asks: "Back to the settings" keeps the window open on the pin map,
// "Save anyway" saves.
TEST_F(ConfigWindowTest, PinMapFollowsTheDialogAndOkWithConflictsAsks) {
  WriteBytes(Path("p.xml"), "<profile/>");
  QString pin24Before, pin24After, conflictText;
  QStringList listed;
  int tabAfterBack = -1;
  bool openAfterBack = false;
  ModalScript script;
  script.On("CQuilexCfg_dlg", [&](QWidget* d) {
    ConfigWindow* w = WindowOf(d);
    auto* pins = w->findChild<QTableWidget*>(QStringLiteral("pins"));
    pin24Before = pins->item(23, 1)->text();
    Click(d, 4177);  // use output range 1 ...
    TypeInto(d, 4174, QStringLiteral("20"));
    TypeInto(d, 4175, QStringLiteral("31"));
    Click(d, 1057);  // ... over the LCD's pins
    pin24After = pins->item(23, 1)->text();
    auto* list = w->findChild<QListWidget*>(QStringLiteral("conflicts"));
    for (int k = 0; k < list->count(); ++k) listed << list->item(k)->text();
    w->Pages().setCurrentIndex(1);
    pins->scrollToItem(pins->item(17, 0), QAbstractItemView::PositionAtTop);
    SaveScreenshot(w, "quilex-config-pinmap.png");
    w->Pages().setCurrentIndex(0);
    SaveScreenshot(w, "quilex-config-window.png");
    Click(d, 1);  // asks; "Back to the settings"
    tabAfterBack = w->Pages().currentIndex();
    openAfterBack = w->isVisible() && !d->isHidden();  // on its page, behind the pin map
    w->Pages().setCurrentIndex(0);
    Click(d, 1);  // asks again; "Save anyway"
  });
  script.On(kConflictQuestionName, [&](QWidget* w) {
    SaveScreenshot(w, "quilex-config-conflicts.png");
    conflictText = Box(w)->informativeText();
    for (QAbstractButton* b : Box(w)->buttons())
      if (b->text() == QStringLiteral("Back to the settings")) b->click();
  });
  script.On(kConflictQuestionName, [](QWidget* w) {
    for (QAbstractButton* b : Box(w)->buttons())
      if (b->text() == QStringLiteral("Save anyway")) b->click();
  });
  EXPECT_EQ(Run(Options("p.xml"), script), 0) << errors;
  EXPECT_EQ(pin24Before, QStringLiteral("free"));
  EXPECT_EQ(pin24After, QStringLiteral("output range 1, LCD"));
  ASSERT_EQ(listed.size(), 7);  // pins 23-26 and 28-30
  EXPECT_EQ(listed[0], QStringLiteral("pin 23 has two jobs: output range 1, LCD"));
  EXPECT_TRUE(conflictText.contains(QStringLiteral("pin 30 has two jobs")))
      << conflictText.toStdString();
  EXPECT_EQ(tabAfterBack, 1);
  EXPECT_TRUE(openAfterBack);
  const std::string saved = ReadBytes(Path("p.xml"));
  EXPECT_NE(saved.find("<QuilexEndULEDrangeOutput>31</QuilexEndULEDrangeOutput>"),
            std::string::npos);
}

// Each save keeps the profile as it was before it as <profile>.bak: one
// generation, the content of the previous save; a save of a new file has no
// backup; a link planted under the backup's name is replaced, not followed.
TEST_F(ConfigWindowTest, SaveKeepsThePreviousProfileAsBackup) {
  const auto saveWithBase = [this](const char* base) {
    ModalScript script;
    script.On("CQuilexCfg_dlg", [base](QWidget* d) {
      TypeInto(d, 4171, QString::fromLatin1(base));
      Click(d, 1);
    });
    EXPECT_EQ(Run(Options("p.xml"), script), 0) << errors;
  };
  saveWithBase("1100");  // a new file: nothing to keep
  EXPECT_FALSE(QFile::exists(Path("p.xml.bak")));
  const std::string first = ReadBytes(Path("p.xml"));
  saveWithBase("1200");
  EXPECT_EQ(ReadBytes(Path("p.xml.bak")), first);
  const std::string second = ReadBytes(Path("p.xml"));
  // A link planted where the backup goes: the next save replaces the link.
  WriteBytes(Path("victim"), "keep me");
  ASSERT_TRUE(QFile::remove(Path("p.xml.bak")));
  ASSERT_TRUE(QFile::link(Path("victim"), Path("p.xml.bak")));
  saveWithBase("1300");
  EXPECT_EQ(ReadBytes(Path("victim")), "keep me");
  EXPECT_FALSE(QFileInfo(Path("p.xml.bak")).isSymLink());
  EXPECT_EQ(ReadBytes(Path("p.xml.bak")), second);
  EXPECT_NE(second.find("<QuilexBaseLEDnum>1200</QuilexBaseLEDnum>"), std::string::npos);
  // OK without a change writes the same bytes: the generation before stays.
  saveWithBase("1300");
  EXPECT_EQ(ReadBytes(Path("p.xml.bak")), second);
}

// The children of this process that run the program at `exe`.
std::vector<pid_t> ChildrenRunning(const std::string& exe) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold blanks, so read after its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) continue;
    std::error_code ec;
    bool runs = std::filesystem::read_symlink(entry.path() / "exe", ec).string() == exe;
    // Under a user-mode emulator the process's image is the emulator; the
    // program it runs is among its arguments.
    std::ifstream cmdline(entry.path() / "cmdline");
    for (std::string arg; !runs && std::getline(cmdline, arg, '\0');)
      runs = std::filesystem::weakly_canonical(arg, ec).string() == exe;
    if (runs) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// "Quilex Help Me" in quilex-config starts the help program the build made,
// from the folder quilex-config finds by itself (lib/vexa/PlugIns beside
// its own folder, as installed); twice pressed, two of them.
TEST_F(ConfigWindowTest, HelpButtonStartsTheShippedHelpProgram) {
#ifdef QUILEX_UNDER_EMULATION
  GTEST_SKIP() << "the help program is built for the emulated machine, and a child of the "
                  "emulated test cannot run it here";
#endif
  const std::string help = std::filesystem::canonical(QUILEX_HELP_PATH).string();
  ASSERT_TRUE(ChildrenRunning(help).empty());
  std::vector<pid_t> started;
  ModalScript script;
  script.On("CQuilexCfg_dlg", [&](QWidget* d) {
    Click(d, 4170);
    Click(d, 4170);
    QElapsedTimer waited;
    waited.start();
    while (ChildrenRunning(help).size() < 2 && waited.elapsed() < 10000) QTest::qWait(20);
    started = ChildrenRunning(help);
    Click(d, 2);
  });
  ConfigOptions o = Options("p.xml");
  o.installFolder.reset();  // quilex-config's own default
  EXPECT_EQ(Run(o, script), 0) << errors;
  EXPECT_EQ(started.size(), 2U);
  for (pid_t pid : started) ::kill(pid, SIGTERM);
}

TEST(ProfileChooser, StartsInTheLastFolderElseLinuxCncConfigs) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quilex"),
            QStringLiteral("quilex-config"))
      .remove(QStringLiteral("lastProfileFolder"));
  EXPECT_EQ(ProfileChooserFolder(), home.path());
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("linuxcnc/configs")));
  EXPECT_EQ(ProfileChooserFolder(), home.path() + QStringLiteral("/linuxcnc/configs"));
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("mill")));
  {
    ModalScript script;
    script.On("CQuilexCfg_dlg", [](QWidget* d) { Click(d, 2); });
    ConfigOptions o;
    o.profile = (home.path() + QStringLiteral("/mill/m.xml")).toStdString();
    o.instanceGiven = true;
    std::ostringstream err;
    EXPECT_EQ(RunConfig(o, err), 0) << err.str();
  }
  EXPECT_EQ(ProfileChooserFolder(), home.path() + QStringLiteral("/mill"));
  qputenv("HOME", oldHome);
}

}  // namespace
}  // namespace quilex::config
