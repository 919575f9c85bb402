// The host's XML profile document: read and write integer and string values
// by section and key; the whole document is loaded at open and saved at close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quilex {

class ProfileStore {
 public:
  // Loads the document at path (missing or malformed: an empty document with
  // the root "profile").
  explicit ProfileStore(std::string path);
  ~ProfileStore();  // closes (saves) when Close() was not called
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  int32_t ReadInt(const std::string& section, const std::string& key, int32_t defaultValue);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue);
  bool WriteInt(const std::string& section, const std::string& key, int32_t value);
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Saves the document back to its path and releases it; every close saves.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quilex
