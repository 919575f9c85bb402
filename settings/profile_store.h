// SPDX-License-Identifier: GPL-2.0-or-later
// The host's XML profile document: read and write integer and string values
// by section and key; the whole document is loaded at open and saved at close.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

class ProfileStore {
 public:
  // Loads the document at path, read once. A missing file gives an empty
  // document with the root "profile", created at close; so does a file that
  // holds no element and nothing else that could be lost (no bytes, only white
  // space, a byte-order mark or an XML declaration). A file that exists but
  // cannot be read or parsed also gives that empty document, but is never
  // overwritten: the close leaves it as it was. Unparsable includes a declared
  // encoding the store cannot decode and nesting deeper than
  // kMaxNestingDepth. An empty path loads and saves nothing.
  explicit ProfileStore(std::string path) noexcept;

  // A store over a document held in memory: the same parse and the same save
  // as over a file, without the file. After Close(), SavedBytes() holds what
  // the close saved.
  static ProfileStore InMemory(std::string_view bytes) noexcept;

  ~ProfileStore();  // closes (saves) when Close() was not called
  ProfileStore(ProfileStore&&) noexcept;
  ProfileStore& operator=(ProfileStore&&) = delete;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Texts are 8-bit strings in the host's code page (Windows-1252); the
  // document holds them in its own encoding. Nothing here throws: a value
  // that cannot be read for want of memory is its default, a write that
  // cannot be made is dropped, and the writes still answer true.
  int32_t ReadInt(const std::string& section, const std::string& key,
                  int32_t defaultValue) noexcept;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) noexcept;
  bool WriteInt(const std::string& section, const std::string& key, int32_t value) noexcept;
  bool WriteString(const std::string& section, const std::string& key,
                   const std::string& value) noexcept;

  // Saves the document back to its path and releases it; every close saves.
  // The host's own layout is kept, elements the store adds are indented, and
  // the document keeps its encoding. The file itself is saved as
  // SaveWholeFile does (settings/whole_file.h). Later calls do nothing.
  // Returns whether the file was written, in place or replaced (in memory:
  // whether SavedBytes() holds the save); the plug-in ignores it, a program
  // run by a user reports a lost save.
  bool Close() noexcept;
  // Releases the document without saving: a program that shows the settings
  // and may be cancelled loads through a store it then discards.
  void Discard() noexcept;
  // Whether a close will write the file: false for an empty path and for a
  // file that exists but could not be read or parsed (it is left as it was).
  bool WillSave() const noexcept;

  // In memory, after Close(): the bytes the close saved, or none when it saved
  // nothing (a document it could not parse). A store on a file has none.
  const std::optional<std::string>& SavedBytes() const { return m_saved; }

  // Deeper element nesting than any profile needs makes a document
  // unparsable, so that nothing working on it recurses without bound.
  static constexpr std::size_t kMaxNestingDepth = 1000;

 private:
  struct Impl;
  ProfileStore() noexcept;
  std::unique_ptr<Impl> m_impl;
  std::optional<std::string> m_saved;
};

}  // namespace quilex
