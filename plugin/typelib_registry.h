// SPDX-License-Identifier: GPL-2.0-or-later
// The user's type-library registry: a small text file in which self-
// registering modules record their type library, one line per library
// (LIBID, version, locale, name, module path, separated by tabs).
#pragma once

#include <string>
#include <vector>

namespace quilex {

struct TypeLibEntry {
  std::string libid;  // "{0C9FB259-...}"
  int major = 1;
  int minor = 0;
  int lcid = 0;
  std::string name;
  std::string path;
  bool operator==(const TypeLibEntry&) const = default;
};

// $XDG_DATA_HOME (or ~/.local/share) followed by "/vexa/typelib-registry";
// empty when neither XDG_DATA_HOME nor HOME is set.
std::string TypeLibRegistryPath();

// The entries in the file; a missing file has none, malformed lines are skipped.
std::vector<TypeLibEntry> ReadTypeLibRegistry(const std::string& file);

// Adds or replaces the entry with the same LIBID, version and locale. The file
// and its folder are created when missing; the file is saved whole, as
// SaveWholeFile does (settings/whole_file.h). False when it cannot be written.
bool RegisterTypeLib(const std::string& file, const TypeLibEntry& entry);

// Removes the entry with that LIBID, version and locale. True when the file
// no longer holds it (also when it never did); false when it cannot be written.
bool UnregisterTypeLib(const std::string& file, const std::string& libid, int major, int minor,
                       int lcid);

}  // namespace quilex
