// SPDX-License-Identifier: GPL-2.0-or-later
// The host's XML profile document: read and write integer and string values
// by section and key; the whole document is loaded at open and saved at close.
// The save reads the file again under the save's lock and makes this store's
// writes on what it finds, so a save by another program in between is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

// Why a load gave no document of the file.
enum class ProfileFault : uint8_t {
  None,
  Missing,             // no file of that name
  NotRegularFile,      // a folder, a pipe, a device
  TooLarge,            // larger than kMaxWholeFileBytes
  Unreadable,          // the system refused to open or read it
  NotWellFormed,       // not an XML document (plain text, cut short, binary)
  Empty,               // nothing but blanks, a byte-order mark or a declaration
  Encoding,            // a declared encoding the store cannot decode
  TooDeep,             // elements nested deeper than kMaxNestingDepth
  UnsupportedDtd,      // entity declarations or references to entities
  ForbiddenCharacter,  // a character XML 1.0 does not allow
};

struct ProfileLoad {
  ProfileFault fault = ProfileFault::None;
  // One line naming the file and the fault, empty without one.
  std::string message;
  // The file was left broken by an interrupted save and the document was
  // taken from the complete copy beside it; says so, naming both.
  std::string recovered;
};

class ProfileStore {
 public:
  // Loads the document at path, read once. A missing file gives an empty
  // document with the root "profile", created at close; so does a file that
  // holds no element and nothing else that could be lost (no bytes, only white
  // space, a byte-order mark or an XML declaration). A file that exists but
  // cannot be read or parsed also gives that empty document, but is never
  // overwritten: the close leaves it as it was. Unparsable includes a declared
  // encoding the store cannot decode, nesting deeper than kMaxNestingDepth,
  // and what the store could not write back as it stands: entity declarations
  // or references, and characters that XML 1.0 forbids. A file broken by an
  // interrupted in-place save is read from the complete copy that save left,
  // and the close writes it back (see load()). An empty path loads and saves
  // nothing.
  explicit ProfileStore(std::string path) noexcept;

  // Loads the document for reading only: never saved, and nothing is created,
  // locked for long, tidied or written. load() says why it gave no document.
  static ProfileStore ReadOnly(const std::string& path) noexcept;

  // A store over a document held in memory: the same parse and the same save
  // as over a file, without the file. After Close(), SavedBytes() holds what
  // the close saved.
  static ProfileStore InMemory(std::string_view bytes) noexcept;

  ~ProfileStore();  // closes (saves) when Close() was not called
  ProfileStore(ProfileStore&&) noexcept;
  ProfileStore& operator=(ProfileStore&&) = delete;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Texts are 8-bit strings in the host's code page (HostCodePage: Windows-1252, or ISO-8859-1 when
  // Windows runs in it); the
  // document holds them in its own encoding. Nothing here throws: a value
  // that cannot be read for want of memory is its default, a write that
  // cannot be made is dropped, and the writes still answer true. Reads change
  // nothing; an empty element reads as missing.
  int32_t ReadInt(const std::string& section, const std::string& key,
                  int32_t defaultValue) const noexcept;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const noexcept;
  // A string write of the text the element already reads as leaves the text
  // as the document has it (a character the code page has not got stays); a
  // number is written in the form it reads in. Control
  // characters other than tab and line ends have no place in XML 1.0 and are
  // dropped from a string.
  bool WriteInt(const std::string& section, const std::string& key, int32_t value) noexcept;
  bool WriteString(const std::string& section, const std::string& key,
                   const std::string& value) noexcept;
  // Whether the document element has a child element of that name.
  bool HasSection(const std::string& section) const noexcept;
  // Removes the element when it holds nothing: the tidying the plug-in does
  // on every key it loads.
  void RemoveIfEmpty(const std::string& section, const std::string& key) noexcept;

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
  // Whether a close will write the file: false for an empty path, for a
  // read-only store, and for a file that exists but could not be read or
  // parsed (it is left as it was).
  bool WillSave() const noexcept;
  // What the load found: the fault, or none (a missing file is a fault only
  // for a read-only store), and whether it recovered from a copy.
  const ProfileLoad& load() const noexcept { return m_load; }
  // After Close(): the close failed because another program's save of the
  // file held its lock longer than the store waits.
  bool SaveWasBusy() const noexcept { return m_busy; }
  // Before Close(): the close keeps the file's previous content as
  // <path><suffix> when it changes the file (UpdateWholeFile's backup). After
  // Close(): whether it did.
  void KeepBackup(std::string suffix) { m_backupSuffix = std::move(suffix); }
  bool BackupKept() const noexcept { return m_backupKept; }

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
  ProfileLoad m_load;
  bool m_busy = false;
  std::string m_backupSuffix;
  bool m_backupKept = false;
};

}  // namespace quilex
