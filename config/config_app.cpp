// SPDX-License-Identifier: GPL-2.0-or-later
// The program around the plug-in's configuration dialog. The profile is read
// and written only through ProfileStore and the settings table, exactly as the
// plug-in does at start and at stop; the only things added here are the
// reports the plug-in keeps silent: a profile that the store refuses, one
// that cannot be saved (found before the dialog opens) and one a host uses.
#include "config/config_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QString>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "config/config_window.h"
#include "config/live_board_page.h"
#include "settings/plugin_settings.h"
#include "settings/profile_in_use.h"
#include "settings/profile_store.h"
#include "ui/ui_api.h"

namespace quilex::config {
namespace {

constexpr const char* kProgram = "quilex-config";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool OnScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int Report(std::ostream& err, const std::string& problem) {
  err << kProgram << ": " << problem << "\n";
  // Nobody sees a box on the offscreen platform, and it would wait forever.
  if (OnScreen()) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kProgram),
                    QString::fromLocal8Bit(problem.c_str()), QMessageBox::Ok);
    box.exec();
  }
  return 1;
}

// Why a save of the profile cannot succeed, in the system's words, or none.
// The store's own rules: an existing file must be writable by us and have a
// write permission bit (root too leaves a read-only file alone); a new one
// needs a folder that exists and lets us create it.
std::optional<std::string> WhyUnsavable(const std::string& path) {
  const auto mode = [](const struct stat& st) {
    char text[16];
    std::snprintf(text, sizeof text, "mode %04o", unsigned(st.st_mode & 07777));
    return std::string(text);
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;  // refused when it was read
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
      return std::string("it cannot be written: ") + std::strerror(errno) + " (" + mode(st) + ")";
    if ((st.st_mode & 0222) == 0)
      return "it has no write permission (" + mode(st) + "), so it is left as it is";
    return std::nullopt;
  }
  if (errno != ENOENT) return std::string("it cannot be examined: ") + std::strerror(errno);
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    return "its folder " + Quoted(folder) + " cannot be used: " + std::strerror(errno);
  if (!S_ISDIR(dir.st_mode)) return "its folder " + Quoted(folder) + " is not a folder";
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "it cannot be created in " + Quoted(folder) + ": " + std::strerror(errno);
  return std::nullopt;
}

// Asked before the dialog opens: true to go on read-only, false to quit.
bool AskReadOnly(const char* objectName, const std::string& warning, const char* advice) {
  QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kProgram),
                  QString::fromLocal8Bit((warning + ".").c_str()));
  box.setObjectName(QString::fromLatin1(objectName));
  box.setInformativeText(QString::fromLatin1(advice));
  QPushButton* readOnly = box.addButton(QStringLiteral("Read-only"), QMessageBox::AcceptRole);
  QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
  box.setDefaultButton(quit);
  box.setEscapeButton(quit);
  box.exec();
  return box.clickedButton() == readOnly;
}

std::string InstallFolderFor(const ConfigOptions& options) {
  if (options.installFolder) return *options.installFolder;
  // The program sits in <prefix>/bin; <prefix>/lib/vexa plays the host's
  // folder, whose PlugIns holds the help program (in the build tree too).
  const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                      QStringLiteral("/../" QUILEX_HOST_FOLDER));
  return QFile::encodeName(dir).toStdString();
}

// The desktop menu has no file to pass: the user picks one, or names a new one
// (created on OK of the configuration dialog, as with --profile).
bool ChooseProfile(std::string& path) {
  QFileDialog dialog(nullptr, QStringLiteral("quilex-config: the profile to edit"),
                     ProfileChooserFolder(), QStringLiteral("Profiles (*.xml);;All files (*)"));
  dialog.setObjectName(QStringLiteral("chooseProfile"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
  return true;
}

constexpr const char* kLastFolderKey = "lastProfileFolder";
constexpr const char* kLastBoardKey = "lastBoard";

QSettings Remembered() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quilex"),
                   QStringLiteral("quilex-config"));
}

// The desktop menu cannot say which board: the user picks Quilex1 or
// Quilex3, the last choice first.
bool ChooseBoard(int& instanceNumber) {
  QDialog dialog(nullptr);
  dialog.setObjectName(QStringLiteral("chooseBoard"));
  dialog.setWindowTitle(QStringLiteral("quilex-config: the board to configure"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Which board's settings do you want to edit?")));
  auto* one = new QRadioButton(
      QStringLiteral("Quilex1: the board with device ID 1 (profile section Preferences1)"));
  one->setObjectName(QStringLiteral("board1"));
  auto* three = new QRadioButton(
      QStringLiteral("Quilex3: the board with device ID 3 (profile section Preferences3)"));
  three->setObjectName(QStringLiteral("board3"));
  layout->addWidget(one);
  layout->addWidget(three);
  const int last = Remembered().value(QString::fromLatin1(kLastBoardKey), 1).toInt();
  (last == 3 ? three : one)->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return false;
  instanceNumber = three->isChecked() ? 3 : 1;
  Remembered().setValue(QString::fromLatin1(kLastBoardKey), instanceNumber);
  return true;
}

void RememberProfileFolder(const std::string& profile) {
  const QFileInfo file(QFile::decodeName(profile.c_str()));
  Remembered().setValue(QString::fromLatin1(kLastFolderKey), file.absolutePath());
}

}  // namespace

QString ProfileChooserFolder() {
  const QString last = Remembered().value(QString::fromLatin1(kLastFolderKey)).toString();
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  // Where LinuxCNC keeps its machine configurations.
  const QString configs = QDir::homePath() + QStringLiteral("/linuxcnc/configs");
  if (QFileInfo(configs).isDir()) return configs;
  return QDir::homePath();
}

bool LoadProfileSettings(const ConfigOptions& options, PluginSettings& settings,
                         std::string& problem) {
  // Read-only: the file is neither created nor rewritten here. A missing file
  // is a new profile, created on OK.
  ProfileStore store = ProfileStore::ReadOnly(options.profile);
  const ProfileLoad& load = store.load();
  if (load.fault != ProfileFault::None && load.fault != ProfileFault::Missing &&
      load.fault != ProfileFault::Empty) {
    problem = "the " + load.message + "; it was left unchanged";
    return false;
  }
  if (!load.recovered.empty()) problem = load.recovered;
  LoadSettings(settings, store, options.instanceNumber);
  return true;
}

bool HaveDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int RunConfig(const ConfigOptions& given, std::ostream& err) {
  ConfigOptions options = given;
  if (options.profile.empty()) {
    if (!options.chooseProfile) return 0;
    if (!options.instanceGiven && !ChooseBoard(options.instanceNumber)) return 0;
    if (!ChooseProfile(options.profile)) return 0;
  }
  RememberProfileFolder(options.profile);
  PluginSettings settings;
  std::string problem;
  if (!LoadProfileSettings(options, settings, problem)) return Report(err, problem);
  if (!problem.empty()) err << kProgram << ": " << problem << "\n";  // recovered from a copy
  bool readOnly = false;
  // Found before any typing, so that nothing is typed for a save that must fail.
  if (const std::optional<std::string> why = WhyUnsavable(options.profile)) {
    const std::string warning =
        "the profile " + Quoted(options.profile) + " cannot be saved: " + *why;
    err << kProgram << ": " << warning << "\n";
    if (!AskReadOnly("profileUnsavable", warning,
                     "Go on read-only (the settings are shown, nothing is saved), or quit and "
                     "make the file writable or choose another one."))
      return 0;
    readOnly = true;
  }
  if (!readOnly && ProfileInUse(options.profile)) {
    const std::string warning = "a host is using the profile " + Quoted(options.profile) +
                                " and will write its own settings into it when it stops";
    err << kProgram << ": " << warning << "\n";
    if (!AskReadOnly("profileInUse", warning,
                     "What you save here would be overwritten then. Go on read-only (nothing is "
                     "saved), or quit and change the settings once the host has stopped."))
      return 0;
    readOnly = true;
  }

  UiContext context;
  context.instanceNumber = options.instanceNumber;
  context.installFolder = InstallFolderFor(options);
  {
    ConfigWindow window(settings, context, QFile::decodeName(options.profile.c_str()), readOnly);
    // Tests the settings as the dialog has them now on a connected board.
    window.AddPage(new LiveBoardPage([&window] { return window.Current(); }),
                   QStringLiteral("Board, live"));
    if (window.exec() != QDialog::Accepted) return 0;
  }
  if (readOnly) {
    err << kProgram << ": opened read-only: the settings were not saved\n";
    return 0;
  }

  // A fresh store at OK, as the plug-in writes at its stop: whatever the host
  // wrote to the file while the dialog was open is kept, and the save itself
  // reads the file again under its lock.
  ProfileStore store(options.profile);
  if (!store.WillSave()) {
    return Report(err, "the " + store.load().message +
                           " now; the settings were not saved and the file was left unchanged");
  }
  SaveSettings(settings, store, options.instanceNumber);
  store.KeepBackup(std::string(kBackupSuffix));
  if (!store.Close()) {
    if (store.SaveWasBusy()) {
      return Report(err, "another program kept the profile " + Quoted(options.profile) +
                             " locked while it saved; the settings were not saved and the file "
                             "was left as that program wrote it");
    }
    const std::optional<std::string> why = WhyUnsavable(options.profile);
    return Report(err, "could not write the profile " + Quoted(options.profile) +
                           (why ? ": " + *why : std::string()) +
                           "; the settings were not saved and the file was left as it was");
  }
  return 0;
}

}  // namespace quilex::config
