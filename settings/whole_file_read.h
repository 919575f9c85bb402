// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-file read that both platforms' saves share (whole_file.cpp,
// whole_file_windows.cpp): a file read from its start up to a limit, the
// buffer grown past the size the file had when it was looked at, so that a
// file that grew meanwhile is read whole or found too large. The platform
// gives the positioned read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "settings/whole_file.h"

namespace quilex {

// `size` is the file's size as its metadata says; `readAt(data, count,
// offset)` reads at most count bytes at offset and gives how many (0 at the
// end), or none when the read failed (it then leaves the system's error code
// in out.error).
template <typename ReadAt>
void ReadWholeOpenFile(uint64_t size, std::size_t limit, FileReading& out, ReadAt readAt) {
  out.bytes.clear();
  if (size > limit) {
    out.state = FileRead::TooLarge;
    return;
  }
  out.bytes.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  for (;;) {
    // One more byte than the size asked for shows a file that grew meanwhile.
    if (have == out.bytes.size()) {
      if (have > limit) {
        out.bytes.clear();
        out.state = FileRead::TooLarge;
        return;
      }
      out.bytes.resize(std::min(limit + 1, out.bytes.size() + out.bytes.size() / 2 + 4096));
    }
    const std::optional<std::size_t> n =
        readAt(out.bytes.data() + have, out.bytes.size() - have, static_cast<uint64_t>(have));
    if (!n) {
      out.bytes.clear();
      out.state = FileRead::Unreadable;
      return;
    }
    if (*n == 0) break;
    have += *n;
  }
  if (have > limit) {
    out.bytes.clear();
    out.state = FileRead::TooLarge;
    return;
  }
  out.bytes.resize(have);
  out.state = FileRead::Read;
}

}  // namespace quilex
