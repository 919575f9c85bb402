// SPDX-License-Identifier: GPL-2.0-or-later
// The version and type-library records of a module, read from the file's ELF
// section headers without loading it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexasim {

struct ModuleRecord {
  std::string section;  // ".vexa_version" or ".vexa_typelib"
  std::string text;     // "Key=Value" lines, up to the first NUL
};

// The records present, in section order; nullopt with the reason when the
// file cannot be read or is not a 64-bit little-endian ELF file.
std::optional<std::vector<ModuleRecord>> ReadModuleRecords(const std::string& path,
                                                           std::string* error);

// The value of `key` in a record's text, or nullopt.
std::optional<std::string> RecordValue(const std::string& text, const std::string& key);

}  // namespace vexasim
