// SPDX-License-Identifier: GPL-2.0-or-later
// Starts the help program that the host keeps in its plug-in folder.
#pragma once

#include <string>

namespace quilex {

// Starts HelpProgramPath(installFolder) with no arguments and no shell, and
// does not wait for it. On Linux a thread of its own reaps it when it ends; on
// Windows it gets a new console titled "Help", inherits no handles, and its
// handles are closed at once. Returns whether the process started (the dialog
// ignores it: a missing program shows nothing).
bool LaunchHelp(const std::string& installFolder);

}  // namespace quilex
