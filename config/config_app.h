// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config's work once its command line is parsed: the profile's section
// read through the plug-in's own store, the plug-in's own dialog run on it, and
// the section written back through a fresh store on OK.
#pragma once

#include <QString>
#include <iosfwd>
#include <string>
#include <string_view>

#include "config/command_line.h"

namespace quilex {
struct PluginSettings;
}

namespace quilex::config {

// Reads the instance's section into settings through the store's read-only
// load, so the file is neither created nor rewritten here. False, with
// problem set to a message that names the file and the reason, when the
// profile exists but cannot be read or parsed; true with problem set when the
// settings came from the copy an interrupted save left.
bool LoadProfileSettings(const ConfigOptions& options, PluginSettings& settings,
                         std::string& problem);

// A save keeps the profile's previous content beside it under this ending.
inline constexpr std::string_view kBackupSuffix = ".bak";

// Where the profile chooser starts: the folder of the last profile opened,
// else LinuxCNC's ~/linuxcnc/configs where it exists, else the home folder.
QString ProfileChooserFolder();

// Whether the environment names a display or a Qt platform; without one Qt
// cannot start, and the program says so instead of aborting.
bool HaveDisplay();

// Loads, runs the dialog and saves on OK. A QApplication must exist. Returns
// the exit status; a problem goes to err and, on a display, to a message box.
int RunConfig(const ConfigOptions& options, std::ostream& err);

}  // namespace quilex::config
