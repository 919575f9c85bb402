// SPDX-License-Identifier: GPL-2.0-or-later
// The profile is read once, into memory, and handed to ProfileStore as an
// in-memory document that is discarded after the load: the user's file is
// never opened for writing.
#include "hal/profile_reader.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "settings/profile_store.h"

namespace quilex::hal {
namespace fs = std::filesystem;
namespace {

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    error = "profile '" + path + "' does not exist";
    return false;
  }
  if (!ec && fs::is_directory(status)) {
    error = "profile '" + path + "' is a folder, not a file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read profile '" + path + "': " + std::strerror(errno);
    return false;
  }
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (failed) {
    error = "cannot read profile '" + path + "': " + std::strerror(readErrno);
    return false;
  }
  return true;
}

}  // namespace

ProfileReading ReadProfileSettings(const std::string& path, int instanceNumber) {
  ProfileReading reading;
  std::string bytes;
  if (!ReadWhole(path, bytes, reading.error)) return reading;

  // ProfileStore reads a document it cannot parse as an empty one; here that
  // would mean running on defaults, so such a document is refused. The store
  // is held in memory and discarded: nothing is ever saved.
  ProfileStore store = ProfileStore::InMemory(bytes);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed) {
    reading.error = "profile '" + path +
                    "' is not a well-formed XML document: " + parsed.description() + " at byte " +
                    std::to_string(parsed.offset);
    return reading;
  }
  if (!store.WillSave()) {
    reading.error = "profile '" + path + "' cannot be read as a profile (an encoding it does not " +
                    "know, or elements nested deeper than " +
                    std::to_string(ProfileStore::kMaxNestingDepth) + ")";
    return reading;
  }
  if (!document.document_element()) {
    reading.error = "profile '" + path + "' holds no settings: it has no element";
    return reading;
  }
  const std::string section = SettingsSection(instanceNumber);
  if (!document.document_element().child(section.c_str())) {
    reading.warning =
        "profile '" + path + "' has no section " + section + ": every setting keeps its default";
  }

  PluginSettings settings;
  // No host: the component has no host encoder table to claim entries in.
  LoadSettings(settings, store, instanceNumber, nullptr);
  store.Discard();
  reading.settings = std::move(settings);
  return reading;
}

}  // namespace quilex::hal
