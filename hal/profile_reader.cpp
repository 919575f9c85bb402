// The profile is read once, into memory. ProfileStore saves its document when
// it closes (and drops empty keys while reading), so it is given a private
// copy of the bytes in a fresh temporary folder, never the user's file.
#include "hal/profile_reader.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "settings/profile_store.h"

namespace quilex::hal {
namespace fs = std::filesystem;
namespace {

// A folder of our own that is removed with everything in it when we are done.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quilex-hal-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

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
  // would mean running on defaults, so the document is checked first.
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed || !document.document_element()) {
    reading.error = "profile '" + path + "' is not a well-formed XML document: " +
                    (parsed ? std::string("it holds no element") : parsed.description()) +
                    " at byte " + std::to_string(parsed.offset);
    return reading;
  }
  const std::string section = SettingsSection(instanceNumber);
  if (!document.document_element().child(section.c_str())) {
    reading.warning =
        "profile '" + path + "' has no section " + section + ": every setting keeps its default";
  }

  PrivateFolder folder;
  if (folder.Path().empty()) {
    reading.error = std::string("cannot make a temporary folder to read the profile in: ") +
                    std::strerror(errno);
    return reading;
  }
  const std::string copy = folder.Path() + "/profile.xml";
  {
    std::ofstream out(copy, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      reading.error = "cannot copy the profile into " + folder.Path();
      return reading;
    }
  }
  PluginSettings settings;
  {
    ProfileStore store(copy);
    // No host: the component has no host encoder table to claim entries in.
    LoadSettings(settings, store, instanceNumber, nullptr);
    store.Close();
  }
  reading.settings = std::move(settings);
  return reading;
}

}  // namespace quilex::hal
