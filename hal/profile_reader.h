// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the plug-in's settings for one instance from a profile document
// without ever writing that document. A profile that is missing, unreadable or
// not well-formed is refused with a message, so the component never runs on
// defaults that the user did not choose.
#pragma once

#include <optional>
#include <string>

#include "settings/plugin_settings.h"

namespace quilex::hal {

struct ProfileReading {
  std::optional<PluginSettings> settings;  // set on success
  std::string error;                       // on failure: one line naming the file and the fault
  std::string warning;  // on success: worth telling (e.g. the section is missing)
};

ProfileReading ReadProfileSettings(const std::string& path, int instanceNumber);

}  // namespace quilex::hal
