// SPDX-License-Identifier: GPL-2.0-or-later
// The in-use mark on Windows: a named event in the session's namespace that
// stands for the profile's final path. Each mark is a handle of its own, so
// two modules of one host each hold theirs; the event exists while any handle
// is open and Windows closes a dead process's handles, so a crashed host
// leaves no mark. Replacing the file changes nothing about it.
#include <windows.h>

#include "settings/profile_in_use.h"
#include "settings/windows_files.h"

namespace quilex {
namespace {

constexpr const wchar_t* kKind = L"quilex-profile-in-use";

std::wstring NameOf(const std::string& path) {
  if (path.empty()) return {};
  const std::wstring target = windows::FinalPath(windows::Wide(path));
  if (target.empty()) return {};
  return windows::ObjectNameFor(kKind, target);
}

}  // namespace

// The event's handle is kept in the descriptor's place. Handles are small
// positive values that fit 32 bits (Windows keeps them so that 32-bit and
// 64-bit programs can share them), so an int holds one.
ProfileInUseMark::ProfileInUseMark(const std::string& path) noexcept {
  const std::wstring name = NameOf(path);
  if (name.empty()) return;
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (event == nullptr) return;
  m_fd = static_cast<int>(reinterpret_cast<intptr_t>(event));
}

void ProfileInUseMark::Release() noexcept {
  if (m_fd >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(m_fd)));
  m_fd = -1;
}

bool ProfileInUse(const std::string& path) noexcept {
  const std::wstring name = NameOf(path);
  if (name.empty()) return false;
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  ::CloseHandle(event);
  return true;
}

}  // namespace quilex
