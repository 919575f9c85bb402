// The host's XML profile document: read and write integer and string values
// by section and key; the whole document is loaded at open and saved at close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quilex {

class ProfileStore {
 public:
  // Loads the document at path. A missing file gives an empty document with
  // the root "profile", created at close. A file that exists but cannot be
  // read or parsed also gives that empty document, but is never overwritten:
  // the close leaves it as it was. An empty path loads and saves nothing.
  explicit ProfileStore(std::string path);
  ~ProfileStore();  // closes (saves) when Close() was not called
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  int32_t ReadInt(const std::string& section, const std::string& key, int32_t defaultValue);
  // Texts are 8-bit strings in the host's code page (Windows-1252), converted
  // to and from the document's Unicode text here.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue);
  bool WriteInt(const std::string& section, const std::string& key, int32_t value);
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Saves the document back to its path and releases it; every close saves.
  // The file is replaced atomically: a failed save leaves the old file whole.
  // Later calls do nothing. Returns whether the file was written (the plug-in
  // ignores it; a program run by a user reports a lost save).
  bool Close();
  // Releases the document without saving: a program that shows the settings
  // and may be cancelled loads through a store it then discards.
  void Discard();
  // Whether a close will write the file: false for an empty path and for a
  // file that exists but could not be read or parsed (it is left as it was).
  bool WillSave() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quilex
