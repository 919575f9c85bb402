// SPDX-License-Identifier: GPL-2.0-or-later
// The type-library registry file: read, edit and save whole.
#include "plugin/typelib_registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/options.h"
#include "settings/whole_file.h"

namespace quilex {

namespace {

// Name and path are left out of the key, so registering a library again from another path replaces
// its old entry.
bool SameKey(const TypeLibEntry& e, const std::string& libid, int major, int minor, int lcid) {
  return e.libid == libid && e.major == major && e.minor == minor && e.lcid == lcid;
}

// Fields are written without escaping, so a tab would shift the columns and a line break would
// split the entry.
bool Printable(const std::string& s) { return s.find_first_of("\t\n\r") == std::string::npos; }

// Empty fields are kept: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty field.
// The caller's field count relies on this.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The upper bound fits a 32-bit int, so the cast loses nothing. On failure out keeps its value.
bool ParseInt(const std::string& s, int& out) {
  const auto v = quilex::cli::ParseInt(s, 0, 999999999);
  if (!v) return false;
  out = static_cast<int>(*v);
  return true;
}

// Splits at the first dot, so "1.0" gives 1 and 0. major may already be set when the minor part
// fails; the reader then drops the whole entry.
bool ParseVersion(const std::string& s, int& major, int& minor) {
  const std::size_t dot = s.find('.');
  return dot != std::string::npos && ParseInt(s.substr(0, dot), major) &&
         ParseInt(s.substr(dot + 1), minor);
}

// Saved whole as the profile is: a reader never sees half a file, and the
// file keeps its owner, mode and links.
bool WriteRegistry(const std::string& file, const std::vector<TypeLibEntry>& entries) {
  namespace fs = std::filesystem;
  if (file.empty()) return false;
  std::error_code ec;
  const fs::path path(file);
  // A bare file name has no folder to create, and ec then stays clear.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return false;
  std::string text;
  for (const TypeLibEntry& e : entries) {
    // The field order must match the indexes in ReadTypeLibRegistry; version 1.0 with locale 0 is
    // written as "1.0", a tab, then "0".
    text += e.libid + '\t' + std::to_string(e.major) + '.' + std::to_string(e.minor) + '\t' +
            std::to_string(e.lcid) + '\t' + e.name + '\t' + e.path + '\n';
  }
  return SaveWholeFile(file, text) != FileSave::NotWritten;
}

}  // namespace

std::string TypeLibRegistryPath() {
  std::string base;
  // A variable that is set but empty counts as unset.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  return base + "/vexa/typelib-registry";
}

std::vector<TypeLibEntry> ReadTypeLibRegistry(const std::string& file) {
  std::vector<TypeLibEntry> entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    // Skipped lines are not kept in memory, so the next save leaves them out.
    if (f.size() != 5) continue;
    TypeLibEntry e;
    e.libid = f[0];
    if (!ParseVersion(f[1], e.major, e.minor) || !ParseInt(f[2], e.lcid)) continue;
    e.name = f[3];
    e.path = f[4];
    entries.push_back(std::move(e));
  }
  return entries;
}

bool RegisterTypeLib(const std::string& file, const TypeLibEntry& entry) {
  if (!Printable(entry.libid) || !Printable(entry.name) || !Printable(entry.path)) return false;
  std::vector<TypeLibEntry> entries = ReadTypeLibRegistry(file);
  // Erasing before appending keeps one entry per key; a replaced entry moves to the end.
  std::erase_if(entries, [&](const TypeLibEntry& e) {
    return SameKey(e, entry.libid, entry.major, entry.minor, entry.lcid);
  });
  entries.push_back(entry);
  return WriteRegistry(file, entries);
}

bool UnregisterTypeLib(const std::string& file, const std::string& libid, int major, int minor,
                       int lcid) {
  std::vector<TypeLibEntry> entries = ReadTypeLibRegistry(file);
  const std::size_t removed = std::erase_if(
      entries, [&](const TypeLibEntry& e) { return SameKey(e, libid, major, minor, lcid); });
  // With no match nothing is written, so a missing file is not created; only an empty path fails
  // here.
  if (removed == 0) return !file.empty();
  return WriteRegistry(file, entries);
}

}  // namespace quilex
