// SPDX-License-Identifier: GPL-2.0-or-later
// What the Windows side of the store (whole_file_windows.cpp,
// profile_in_use_windows.cpp) shares: UTF-8 and Windows' wide paths, the
// final name of a file, and the names of the kernel objects that stand for a
// file (its save lock, its in-use mark). Windows builds only.
#pragma once

#include <string>

namespace quilex::windows {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The name the file goes by once its links (symbolic links, junctions) are
// followed: the final path of the existing file, or, for a new one, the final
// path of its folder with the name added. Empty when neither is there.
std::wstring FinalPath(const std::wstring& path);

// A name in the session's namespace ("Local\<kind>-<hash>") for a kernel
// object that stands for the file at `finalPath`; names differing in letter
// case only are one file, as Windows' file systems have it.
std::wstring ObjectNameFor(const wchar_t* kind, const std::wstring& finalPath);

}  // namespace quilex::windows
