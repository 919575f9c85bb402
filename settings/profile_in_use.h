// SPDX-License-Identifier: GPL-2.0-or-later
// A mark that a host holds on a profile while it has the profile loaded (from
// the module's SetProName to its StopPlug): the host writes its settings back
// when it stops, so a program that edits the profile meanwhile warns its user.
// The mark is a shared lock that the kernel drops when the holder dies, so a
// crashed host leaves none behind. It sits on the profile's folder, at a
// place of the file's own name, so that it outlives every save that replaces
// the file.
#pragma once

#include <string>

namespace quilex {

class ProfileInUseMark {
 public:
  ProfileInUseMark() = default;
  // Marks the profile at path (its symbolic links followed); a profile whose
  // folder cannot be opened gets no mark and says nothing.
  explicit ProfileInUseMark(const std::string& path) noexcept;
  ~ProfileInUseMark() { Release(); }
  ProfileInUseMark(ProfileInUseMark&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  ProfileInUseMark& operator=(ProfileInUseMark&& other) noexcept {
    if (this != &other) {
      Release();
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  ProfileInUseMark(const ProfileInUseMark&) = delete;
  ProfileInUseMark& operator=(const ProfileInUseMark&) = delete;

  bool Held() const noexcept { return m_fd >= 0; }
  void Release() noexcept;

 private:
  int m_fd = -1;
};

// Whether some host (another process, or another module of this one) holds
// the mark on the profile at path.
bool ProfileInUse(const std::string& path) noexcept;

}  // namespace quilex
