// SPDX-License-Identifier: GPL-2.0-or-later
// Whole files read in one go and saved over an old one without breaking what
// the old one was: its owner, group and mode, its other hard links, the
// symbolic link that names it, and its content when the save fails. The
// profile document and the type-library registry are both saved through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilex {

enum class FileSave : uint8_t {
  // A complete new file, flushed to disk, was renamed into place: a crash or
  // a full disk at any point leaves the old content or the new, never a mix.
  Replaced,
  // The old file was overwritten through its own inode and flushed, because
  // a replacement would have broken it (see SaveWholeFile).
  WrittenInPlace,
  // The file is not writable by us, it is no regular file, its folder does
  // not let us create it, or the write failed. Nothing was changed, except
  // after a failed in-place write, which may leave the file cut short.
  NotWritten,
};

// Writes `bytes` as the whole content of the file at `path`. A symbolic link
// is followed to its final target, which is created when missing; the links
// stay as they are. A new file gets the default mode under the umask.
//
// An existing file is replaced atomically (new inode) when that keeps it
// whole: we may write it and its folder, it has a single link, and the new
// file can be given its owner, group and mode from the start. Otherwise it is
// written in place, or not at all when the file itself is not writable by us.
// Its mode decides that, also for root: a file without any write permission
// bit was made read-only on purpose and is left alone.
FileSave SaveWholeFile(const std::string& path, std::string_view bytes);

enum class FileRead : uint8_t {
  Read,        // `bytes` holds the whole file
  Missing,     // no file of that name (a dangling symbolic link included)
  NotReadable  // there is something, but no regular file we can read
};

// The whole content of a regular file, read once through one descriptor.
// Anything else (a folder, a device, a pipe) is not opened for reading.
FileRead ReadWholeFile(const std::string& path, std::string& bytes);

// The suffix of the temporary file beside the target; one left by a crash is
// removed by the next save.
inline constexpr std::string_view kTemporarySuffix = ".quilex-tmp";

}  // namespace quilex
