// SPDX-License-Identifier: GPL-2.0-or-later
// The profile is read through the store's read-only load: the user's file is
// never opened for writing, and whatever the store refuses (with its reason)
// is refused here.
#include "hal/profile_reader.h"

#include "settings/profile_store.h"

namespace quilex::hal {

ProfileReading ReadProfileSettings(const std::string& path, int instanceNumber) {
  ProfileReading reading;
  ProfileStore store = ProfileStore::ReadOnly(path);
  if (store.load().fault != ProfileFault::None) {
    reading.error = store.load().message;
    return reading;
  }
  const std::string section = SettingsSection(instanceNumber);
  if (!store.HasSection(section)) {
    reading.warning =
        "profile '" + path + "' has no section " + section + ": every setting keeps its default";
  }
  if (!store.load().recovered.empty()) {
    reading.warning += (reading.warning.empty() ? "" : "; ") + store.load().recovered;
  }
  PluginSettings settings;
  LoadSettings(settings, store, instanceNumber);
  reading.settings = std::move(settings);
  return reading;
}

}  // namespace quilex::hal
