// SPDX-License-Identifier: GPL-2.0-or-later
// The program around the plug-in's configuration dialog. The profile is read
// and written only through ProfileStore and the settings table, exactly as the
// plug-in does at start and at stop; the only thing added here is the report
// of a profile that the store refuses, which the plug-in keeps silent.
#include "config/config_app.h"

#include <pugixml.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "settings/plugin_settings.h"
#include "settings/profile_store.h"
#include "ui/ui_api.h"

namespace quilex::config {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "quilex-config";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Why the store refused the file. The store decides; this only finds words
// for it, so a second parse here may be less strict and still name the fault.
std::string WhyRefused(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return "cannot be examined: " + ec.message();
  if (!fs::is_regular_file(st)) return "is not a regular file";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string("cannot be read: ") + std::strerror(errno);
  std::string bytes;
  char buffer[8192];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) return "cannot be read";

  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size());
  if (result) return "cannot be parsed as a profile";
  std::string where;
  // The offset counts bytes of the text as parsed; only for UTF-8 are those
  // the file's own bytes, so only there is a line number honest.
  if (result.encoding == pugi::encoding_utf8 && result.offset >= 0 &&
      static_cast<size_t>(result.offset) <= bytes.size()) {
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(result.offset);
    where = ", line " + std::to_string(1 + std::count(bytes.begin(), end, '\n'));
  }
  return std::string("is not a well-formed XML document (") + result.description() + where + ")";
}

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

std::string InstallFolderFor(const ConfigOptions& options) {
  if (options.installFolder) return *options.installFolder;
  // The program sits in <prefix>/bin; the prefix plays the host's folder.
  const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..");
  return QFile::encodeName(dir).toStdString();
}

// The desktop menu has no file to pass: the user picks one, or names a new one
// (created on OK of the configuration dialog, as with --profile).
bool ChooseProfile(std::string& path) {
  QFileDialog dialog(nullptr, QStringLiteral("quilex-config: the profile to edit"),
                     QDir::homePath(), QStringLiteral("Profiles (*.xml);;All files (*)"));
  dialog.setObjectName(QStringLiteral("chooseProfile"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
  return true;
}

}  // namespace

bool LoadProfileSettings(const ConfigOptions& options, PluginSettings& settings,
                         std::string& problem) {
  ProfileStore store(options.profile);
  if (!store.WillSave()) {
    problem = "the profile " + Quoted(options.profile) + " " + WhyRefused(options.profile) +
              "; it was left unchanged";
    return false;
  }
  // No host: no encoder entries to claim.
  LoadSettings(settings, store, options.instanceNumber, nullptr);
  // The load may have dropped empty elements in memory; the file keeps them
  // until an OK writes the section.
  store.Discard();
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
  if (options.profile.empty() && (!options.chooseProfile || !ChooseProfile(options.profile)))
    return 0;
  PluginSettings settings;
  std::string problem;
  if (!LoadProfileSettings(options, settings, problem)) return Report(err, problem);

  UiContext context;
  context.instanceNumber = options.instanceNumber;
  context.installFolder = InstallFolderFor(options);
  if (!ShowConfigDialog(settings, context)) return 0;

  // A fresh store at OK, as the plug-in writes at its stop: whatever the host
  // wrote to the file while the dialog was open is kept.
  ProfileStore store(options.profile);
  if (!store.WillSave()) {
    return Report(err, "the profile " + Quoted(options.profile) + " " +
                           WhyRefused(options.profile) +
                           " now; the settings were not saved and the file was left unchanged");
  }
  SaveSettings(settings, store, options.instanceNumber);
  if (!store.Close()) {
    return Report(err, "could not write the profile " + Quoted(options.profile) +
                           " (is its folder writable?); the settings were not saved and the "
                           "file was left as it was");
  }
  return 0;
}

}  // namespace quilex::config
