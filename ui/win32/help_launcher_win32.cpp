// SPDX-License-Identifier: GPL-2.0-or-later
// The help launch on Windows: CreateProcess with the program named as the
// module to run (no command line to parse, no shell, no search of the path),
// nothing inherited, a new console titled "Help"; the handles are closed at
// once and nothing waits for the program.
#include <windows.h>

#include "ui/dialog_texts.h"
#include "ui/help_launcher.h"

namespace quilex {

bool LaunchHelp(const std::string& installFolder) {
  const std::string path = HelpProgramPath(installFolder);
  char title[] = "Help";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.lpTitle = title;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWDEFAULT;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace quilex
