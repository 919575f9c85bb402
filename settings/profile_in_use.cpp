// SPDX-License-Identifier: GPL-2.0-or-later
// The in-use mark: an open-file-description read lock on one byte of the
// profile's folder, at an offset taken from the file's name. Locks of that
// kind belong to the open folder, not to the process, so two modules of one
// host each hold their own, and a test from a third descriptor sees them.
#include "settings/profile_in_use.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "settings/whole_file.h"

namespace quilex {
namespace {

// FNV-1a of the file's name, kept well inside the range of a lock's offset.
off_t OffsetOf(const std::string& name) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<off_t>(h >> 2);
}

struct Place {
  int folder = -1;
  off_t offset = 0;
};

Place PlaceOf(const std::string& path) {
  Place place;
  std::string folder;
  std::string name;
  if (!SplitFinalTarget(path, folder, name)) return place;
  place.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  place.offset = OffsetOf(name);
  return place;
}

struct flock Range(short type, off_t offset) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = 1;
  return range;
}

}  // namespace

ProfileInUseMark::ProfileInUseMark(const std::string& path) noexcept {
  const Place place = PlaceOf(path);
  if (place.folder < 0) return;
  struct flock range = Range(F_RDLCK, place.offset);
  if (::fcntl(place.folder, F_OFD_SETLK, &range) != 0) {
    ::close(place.folder);
    return;
  }
  m_fd = place.folder;
}

void ProfileInUseMark::Release() noexcept {
  if (m_fd >= 0) ::close(m_fd);  // closing the folder drops its lock
  m_fd = -1;
}

bool ProfileInUse(const std::string& path) noexcept {
  const Place place = PlaceOf(path);
  if (place.folder < 0) return false;
  struct flock range = Range(F_WRLCK, place.offset);
  const bool held = ::fcntl(place.folder, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  ::close(place.folder);
  return held;
}

}  // namespace quilex
