// SPDX-License-Identifier: GPL-2.0-or-later
// Whole files read in one go and saved over an old one without breaking what
// the old one was: its owner, group, mode, ACL and extended attributes, its
// other hard links, the symbolic link that names it, and its content when the
// save fails or the process dies half-way. The profile document and the
// type-library registry are both saved through it.
//
// Every save holds an advisory lock (flock, exclusive) on the file from the
// read inside the save to the moment the new content is in place, so two
// programs saving one file at once each see the other's complete save. A
// read holds the same lock shared, so it never sees an in-place write half
// done. The kernel drops the lock of a process that dies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

enum class FileSave : uint8_t {
  // A complete new file, flushed to disk, was renamed into place: a crash or
  // a full disk at any point leaves the old content or the new, never a mix.
  Replaced,
  // The old file was overwritten through its own inode and flushed, because
  // a replacement would have broken it (see SaveWholeFile). Space for the new
  // content was reserved first and a complete copy of it written beside the
  // file (see kCopySuffix), so a crash or a full disk loses nothing.
  WrittenInPlace,
  // The file is not writable by us, it is no regular file, its folder does
  // not let us create it, the lock could not be had in time, or the write
  // failed. Nothing was changed.
  NotWritten,
};

enum class FileRead : uint8_t {
  Read,        // `bytes` holds the whole file
  Missing,     // no file of that name (a dangling symbolic link included)
  NotRegular,  // there is something, but no regular file (`type` says what)
  TooLarge,    // larger than the limit the reader was given
  Unreadable,  // a regular file that could not be opened or read (`error`)
};

enum class FileType : uint8_t { Regular, Folder, Fifo, Device, Socket, Other };

struct FileReading {
  FileRead state = FileRead::Missing;
  FileType type = FileType::Regular;
  int error = 0;  // errno of a failed open or read
  std::string bytes;
  // A complete copy that an interrupted in-place write left (kCopySuffix),
  // when one stands beside the file (or, for a folder we may not write, in
  // the user's state folder). Used only by a reader that finds the file
  // itself broken.
  std::optional<std::string> copy;
  std::string copyPath;
};

// Larger than any profile, small enough that nothing grows without bound.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t{64} << 20;
// How long a save waits for another save of the same file to finish.
inline constexpr std::chrono::milliseconds kSaveLockWait{1500};

// The whole content of a regular file, read once through one descriptor
// under a shared lock. Anything else (a folder, a device, a pipe) is not
// read; a file larger than `limit` is not read either.
FileReading ReadWholeFile(const std::string& path, std::size_t limit = kMaxWholeFileBytes);

// What a save makes of the file's current content. `fromCopy` says that the
// content was taken from the complete copy because the file itself was
// broken: the broken bytes are then kept aside (kBrokenSuffix).
struct NewContent {
  std::string bytes;
  bool fromCopy = false;
};
// Given what the file holds now (read under the save's lock), the new
// content, or none to leave the file as it is.
using Rewrite = std::function<std::optional<NewContent>(const FileReading& current)>;

struct SaveOptions {
  std::chrono::milliseconds lockWait = kSaveLockWait;
  bool* busy = nullptr;  // set when the save failed for want of the lock
  // When not empty: before a save changes an existing file, its content as
  // read under the save's lock is kept beside it as <file><backupSuffix>, one
  // generation (see UpdateWholeFile).
  std::string_view backupSuffix;
  // With backupSuffix: whether the backup was written (false also when there
  // was nothing to keep: a new file, or content the save did not change).
  bool* backupKept = nullptr;
};

// Reads the file at `path` under the save's lock, asks `rewrite` for the new
// content and writes it, all before the lock is released.
//
// A symbolic link is followed to its final target, which is created when
// missing; the links stay as they are. A link in a sticky folder that others
// may write is followed only when it belongs to us or to the folder's owner.
// A new file gets the default mode under the umask.
//
// An existing file is replaced atomically (new inode) when that keeps it
// whole: we may write it and its folder, it has a single link, and the new
// file can be given its owner, group, mode, ACL and extended attributes.
// Otherwise it is written in place, or not at all when the file itself is not
// writable by us. Its mode decides that, also for root: a file without any
// write permission bit was made read-only on purpose and is left alone.
//
// A backup (options.backupSuffix) is written as the complete copy is: a file
// of its own beside the target, given the target's owner, group and mode,
// flushed and renamed over the old backup, so it is never cut short and a
// symbolic link planted under its name is replaced, not followed. It is made
// only beside the target (never in the state folder), only of content that
// was read whole, and not when the save would write the same bytes again, so
// that saving twice keeps the generation before. A backup that cannot be
// written does not stop the save (backupKept says so).
FileSave UpdateWholeFile(const std::string& path, const Rewrite& rewrite,
                         const SaveOptions& options = {});

// UpdateWholeFile with content that does not depend on the old one.
inline FileSave SaveWholeFile(const std::string& path, std::string_view bytes) {
  return UpdateWholeFile(path, [bytes](const FileReading&) {
    return std::optional<NewContent>(NewContent{std::string(bytes), false});
  });
}

// The folder and name of the file that `path` names once its symbolic links
// are followed as a save follows them; false when a save would not follow.
bool SplitFinalTarget(const std::string& path, std::string& folder, std::string& name);

// Beside the target while a save runs: the temporary file, given a unique
// ending (left by a crash, it is removed by the next save); the complete copy
// of an in-place write; the broken content a recovery replaced.
inline constexpr std::string_view kTemporarySuffix = ".quilex-tmp";
inline constexpr std::string_view kCopySuffix = ".quilex-copy";
inline constexpr std::string_view kBrokenSuffix = ".quilex-broken";

}  // namespace quilex
