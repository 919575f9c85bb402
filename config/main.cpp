// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config: the plug-in's configuration dialog on a profile, without a
// host. Arguments are checked before Qt starts, so a bad command line or a
// missing display gives a message instead of Qt's abort.
#include <QApplication>
#include <QIcon>
#include <iostream>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/config_app.h"
#include "settings/plugin_settings.h"

int main(int argc, char** argv) {
  using quilex::config::CommandLine;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = quilex::config::ParseCommandLine(args);
  switch (line.outcome) {
    case CommandLine::Outcome::Help:
      std::cout << quilex::config::UsageText();
      return 0;
    case CommandLine::Outcome::Error:
      std::cerr << "quilex-config: " << line.error << "\n" << quilex::config::UsageText();
      return 2;
    case CommandLine::Outcome::Run:
      break;
  }

  if (!quilex::config::HaveDisplay()) {
    // The profile's own fault is the more useful message when there is one.
    quilex::PluginSettings unused;
    std::string problem;
    if (!line.options.profile.empty() &&
        !quilex::config::LoadProfileSettings(line.options, unused, problem)) {
      std::cerr << "quilex-config: " << problem << "\n";
    } else {
      std::cerr << "quilex-config: no display: run it in an X11 or Wayland session, or set "
                   "QT_QPA_PLATFORM (offscreen for scripts)\n";
    }
    return 1;
  }

  // Qt sees no arguments of ours; its own settings come from the environment.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("quilex-config"));
  // Ties the window to the desktop entry (Wayland) and gives it the menu's icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("quilex-config"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quilex-config")));
  return quilex::config::RunConfig(line.options, std::cerr);
}
