// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reads and saves on Windows. With profile_in_use_windows.cpp this
// is where the settings layer makes Windows calls; whole_file.cpp is the
// Linux side of the same interface.
//
// Paths are UTF-8 here as everywhere in the settings layer; they become
// Windows' wide paths at the calls. A save replaces the file with ReplaceFileW,
// which keeps what Windows lets a replacement keep (attributes, the ACL, the
// creation time, alternate streams); a new file is moved into place with
// MoveFileExW and write-through. A file with a second hard link, which a
// replacement would cut off from the new content, is written in place after a
// complete copy of the new content stands beside it, as on Linux.
//
// The save's lock is not on the file itself: a file that some handle holds
// open cannot be replaced on Windows (its name stays taken until the last
// handle closes), so a save could find the old content gone and the new one
// unable to take its name. The lock is a named mutex that stands for the
// file's final path instead; the save and every read of ours hold it, and
// the save closes its own handles before the file is replaced. Windows gives
// a mutex whose holder died to the next waiter, so a crashed save leaves no
// lock behind.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "settings/whole_file.h"
#include "settings/whole_file_read.h"
#include "settings/windows_files.h"

namespace quilex {
namespace windows {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring ObjectNameFor(const wchar_t* kind, const std::wstring& finalPath) {
  std::wstring folded = finalPath;
  if (!folded.empty()) {
    ::CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  }
  // FNV-1a over the UTF-16 units.
  uint64_t h = 14695981039346656037ull;
  for (const wchar_t c : folded) {
    h ^= static_cast<uint16_t>(c);
    h *= 1099511628211ull;
  }
  wchar_t hex[17];
  ::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(h));
  return std::wstring(L"Local\\") + kind + L"-" + hex;
}

}  // namespace windows

namespace {
using windows::FinalPath;
using windows::Utf8;
using windows::Wide;

// Every handle lets the others read, write, rename and delete: a reader must
// never keep a save from replacing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : m_h(other.m_h) { other.m_h = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      m_h = other.m_h;
      other.m_h = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  HANDLE get() const { return m_h; }
  bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  bool Close() {
    if (!valid()) return true;
    const bool ok = ::CloseHandle(m_h) != 0;
    m_h = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE m_h;
};

// FileReading's error is an errno value on every platform (the store shows
// it with strerror): Windows' error codes are given as the nearest one.
int ErrnoOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring FolderOf(const std::wstring& file) {
  size_t cut = file.size();
  while (cut > 0 && !IsSeparator(file[cut - 1])) --cut;
  if (cut == 0) return L".";
  // "C:\" keeps its separator; "C:\a\" loses it.
  if (cut == 1 || (cut == 3 && file[1] == L':')) return file.substr(0, cut);
  return file.substr(0, cut - 1);
}

std::wstring NameOf(const std::wstring& file) {
  size_t cut = file.size();
  while (cut > 0 && !IsSeparator(file[cut - 1])) --cut;
  return file.substr(cut);
}

FileType TypeOf(DWORD attributes, HANDLE h) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileType::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileType::Device;
  if (h != INVALID_HANDLE_VALUE) {
    switch (::GetFileType(h)) {
      case FILE_TYPE_DISK:
        return FileType::Regular;
      case FILE_TYPE_PIPE:
        return FileType::Fifo;
      case FILE_TYPE_CHAR:
        return FileType::Device;
      default:
        return FileType::Other;
    }
  }
  return FileType::Regular;
}

// The save lock of one file, held from construction (when Held()) to
// destruction.
class SaveLock {
 public:
  SaveLock(const std::wstring& finalPath, std::chrono::milliseconds wait) {
    m_mutex =
        ::CreateMutexW(nullptr, FALSE, windows::ObjectNameFor(L"quilex-save", finalPath).c_str());
    // Without a mutex (the system out of handles) the save goes on as it did
    // before locks.
    if (m_mutex == nullptr) {
      m_held = true;
      return;
    }
    const DWORD ms = static_cast<DWORD>(std::clamp<long long>(wait.count(), 0, 0x7FFFFFFF));
    const DWORD got = ::WaitForSingleObject(m_mutex, ms);
    // WAIT_ABANDONED: the holder died; its save left the old content or the new.
    m_held = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
    m_owned = m_held;
  }
  ~SaveLock() {
    if (m_owned) ::ReleaseMutex(m_mutex);
    if (m_mutex != nullptr) ::CloseHandle(m_mutex);
  }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  bool Held() const { return m_held; }

 private:
  HANDLE m_mutex = nullptr;
  bool m_held = false;
  bool m_owned = false;
};

bool WriteAll(HANDLE h, std::string_view bytes, uint64_t at) {
  while (!bytes.empty()) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (::WriteFile(h, bytes.data(), chunk, &n, &where) == 0 || n == 0) return false;
    bytes.remove_prefix(n);
    at += n;
  }
  return true;
}

bool Truncate(HANDLE h, uint64_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(h) != 0;
}

// Reads the file open at h from its start, at most `limit` bytes.
void ReadOpenFile(HANDLE h, std::size_t limit, FileReading& out) {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h, &size) == 0) {
    out.error = ErrnoOf(::GetLastError());
    out.bytes.clear();
    out.state = FileRead::Unreadable;
    return;
  }
  ReadWholeOpenFile(static_cast<uint64_t>(size.QuadPart), limit, out,
                    [&](char* data, size_t count, uint64_t at) -> std::optional<size_t> {
                      OVERLAPPED where{};
                      where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
                      where.OffsetHigh = static_cast<DWORD>(at >> 32);
                      DWORD n = 0;
                      const DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
                      if (::ReadFile(h, data, want, &n, &where) != 0) return n;
                      const DWORD e = ::GetLastError();
                      if (e == ERROR_HANDLE_EOF) return 0;
                      out.error = ErrnoOf(e);
                      return std::nullopt;
                    });
}

// A name beside the target that no other save uses at the same time.
std::wstring TemporaryName(const std::wstring& target) {
  static unsigned counter = 0;
  const unsigned long long stamp =
      (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
      (static_cast<unsigned long long>(::GetTickCount()) << 8) ^ ++counter;
  wchar_t tail[24];
  ::swprintf(tail, 24, L"-%06llx", stamp & 0xFFFFFFull);
  return target + Wide(std::string(kTemporarySuffix)) + tail;
}

// A new file of a name of its own, written and flushed; the caller moves it.
bool WriteNewFile(const std::wstring& name, std::string_view bytes) {
  Handle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  if (!WriteAll(file.get(), bytes, 0) || ::FlushFileBuffers(file.get()) == 0 || !file.Close()) {
    file.Close();
    ::DeleteFileW(name.c_str());
    return false;
  }
  return true;
}

bool MoveIntoPlace(const std::wstring& from, const std::wstring& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::wstring AsideName(const std::wstring& target, std::string_view suffix) {
  return target + Wide(std::string(suffix));
}

bool ReadAside(const std::wstring& name, FileReading& out) {
  Handle h(::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h.get(), &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  FileReading copy;
  ReadOpenFile(h.get(), kMaxWholeFileBytes, copy);
  if (copy.state != FileRead::Read) return false;
  out.copy = std::move(copy.bytes);
  out.copyPath = Utf8(name);
  return true;
}

void FindCopy(const std::wstring& target, FileReading& out) {
  (void)ReadAside(AsideName(target, kCopySuffix), out);
}

// The bytes written beside the target under `suffix`, whole: written under a
// name of its own and moved over any earlier one.
bool WriteAside(const std::wstring& target, std::string_view suffix, std::string_view bytes) {
  const std::wstring temp = TemporaryName(target);
  if (!WriteNewFile(temp, bytes)) return false;
  if (!MoveIntoPlace(temp, AsideName(target, suffix))) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

// Removes the temporary files that saves of this file left when they died: we
// hold the file's lock, so no save of it is running.
void RemoveStaleTemporaries(const std::wstring& target) {
  // The fixed name of older saves.
  ::DeleteFileW((target + Wide(std::string(kTemporarySuffix))).c_str());
  const std::wstring prefix = NameOf(target) + Wide(std::string(kTemporarySuffix)) + L"-";
  const std::wstring folder = FolderOf(target);
  WIN32_FIND_DATAW found{};
  // A search handle is closed by FindClose, not CloseHandle.
  HANDLE search = ::FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name.size() == prefix.size() + 6 &&
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      ::DeleteFileW((folder + L"\\" + name).c_str());
    }
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
}

enum class Replace : uint8_t { Done, CannotKeep, Failed };

// The new content in a file of its own beside the target, put in the
// target's place by ReplaceFileW, which gives it the old file's attributes,
// ACL and streams. Whatever ReplaceFileW leaves after a failure is mended so
// that the name holds the old content or the new, whole.
// The attributes a file's user sets and a replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file that another program holds open (a reader that takes no lock of
// ours, a virus scanner) cannot be replaced for that while: the call is tried
// again for a little while before the save takes another way.
constexpr int kBusyTries = 20;
constexpr DWORD kBusyRetryMs = 10;

template <typename Call>
bool RetryWhileInUse(Call call) {
  for (int attempt = 1;; ++attempt) {
    if (call()) return true;
    const DWORD e = ::GetLastError();
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || attempt == kBusyTries) {
      ::SetLastError(e);
      return false;
    }
    ::Sleep(kBusyRetryMs);
  }
}

Replace ReplaceWhole(const std::wstring& target, std::string_view bytes, bool created,
                     DWORD attributes) {
  const std::wstring temp = TemporaryName(target);
  if (!WriteNewFile(temp, bytes)) {
    const DWORD e = ::GetLastError();
    return e == ERROR_ACCESS_DENIED ? Replace::CannotKeep : Replace::Failed;
  }
  if (created) {
    // Nothing to keep of an empty file this save made; one that stays in use
    // is written in place.
    if (RetryWhileInUse([&] { return MoveIntoPlace(temp, target); })) return Replace::Done;
    ::DeleteFileW(temp.c_str());
    return Replace::CannotKeep;
  }
  // ReplaceFileW gives the new file the old one's attributes, but not every
  // implementation does (Wine's does not): they are set beforehand too.
  if ((attributes & kKeptAttributes) != 0) {
    (void)::SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes);
  }
  if (RetryWhileInUse([&] {
        return ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
      })) {
    return Replace::Done;
  }
  switch (::GetLastError()) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      // The old file is gone and the new one still has its temporary name.
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      // The old file was moved aside; the new one has its attributes. The
      // new content goes to the file's name; if it cannot, it stays whole
      // under its temporary name rather than being lost.
      if (RetryWhileInUse([&] { return MoveIntoPlace(temp, target); })) return Replace::Done;
      return Replace::Failed;
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // Nothing changed: the old file stays, written in place instead.
      ::DeleteFileW(temp.c_str());
      return Replace::CannotKeep;
    default:
      ::DeleteFileW(temp.c_str());
      return Replace::Failed;
  }
}

// Overwrites the file through its own handle, so its links and everything
// else about it stay. Before its first byte changes a complete copy of the
// new content is flushed beside it; the first byte is then made a NUL, so that
// until the write is complete the file is no XML document that a reader could
// take for the profile. The copy goes once the file is flushed.
bool WriteInPlace(const std::wstring& target, std::string_view bytes,
                  const BY_HANDLE_FILE_INFORMATION& old) {
  Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  // Still the file that was looked at, not one put there since.
  if (::GetFileInformationByHandle(file.get(), &now) == 0 ||
      now.dwVolumeSerialNumber != old.dwVolumeSerialNumber ||
      now.nFileIndexHigh != old.nFileIndexHigh || now.nFileIndexLow != old.nFileIndexLow) {
    return false;
  }
  // The space first: a full disk fails here, before the file is touched.
  const uint64_t oldSize = (static_cast<uint64_t>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
  if (bytes.size() > oldSize &&
      (!Truncate(file.get(), bytes.size()) || !Truncate(file.get(), oldSize))) {
    return false;
  }
  if (!WriteAside(target, kCopySuffix, bytes)) return false;
  const std::wstring copy = AsideName(target, kCopySuffix);
  bool ok = false;
  if (bytes.empty()) {
    ok = Truncate(file.get(), 0) && ::FlushFileBuffers(file.get()) != 0;
  } else {
    ok = WriteAll(file.get(), std::string_view("\0", 1), 0) &&
         ::FlushFileBuffers(file.get()) != 0 && WriteAll(file.get(), bytes.substr(1), 1) &&
         Truncate(file.get(), bytes.size()) && ::FlushFileBuffers(file.get()) != 0 &&
         WriteAll(file.get(), bytes.substr(0, 1), 0) && ::FlushFileBuffers(file.get()) != 0;
  }
  ok = file.Close() && ok;
  // A failed write keeps its copy: the next load recovers from it.
  if (ok) ::DeleteFileW(copy.c_str());
  return ok;
}

// What a save found at the target, under its lock. Every handle of the
// file is closed again before the save writes.
struct Found {
  BY_HANDLE_FILE_INFORMATION info{};
  bool created = false;  // there was no file: this save made it, empty
};

// Opens the target (made empty when missing, so that a save's read and its
// NotWritten leave the same as before) and reads it. False when it is no
// regular file or cannot be opened.
bool OpenForSave(const std::wstring& target, Found& found, FileReading& current) {
  Handle h(::CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid() && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    h = Handle(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    found.created = h.valid();
  }
  if (!h.valid()) return false;
  if (::GetFileInformationByHandle(h.get(), &found.info) == 0 ||
      (found.info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          0 ||
      ::GetFileType(h.get()) != FILE_TYPE_DISK) {
    return false;
  }
  if (!found.created) {
    ReadOpenFile(h.get(), kMaxWholeFileBytes, current);
    if (current.state == FileRead::Read) FindCopy(target, current);
  }
  return true;
}

FileSave Write(const std::wstring& target, std::string_view bytes, const Found& locked) {
  // A read-only file was made so on purpose and is left alone.
  if ((locked.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return FileSave::NotWritten;
  // A second link would keep the old content under its other name.
  if (locked.info.nNumberOfLinks <= 1) {
    switch (ReplaceWhole(target, bytes, locked.created, locked.info.dwFileAttributes)) {
      case Replace::Done:
        return FileSave::Replaced;
      case Replace::Failed:
        return FileSave::NotWritten;
      case Replace::CannotKeep:
        break;
    }
  }
  return WriteInPlace(target, bytes, locked.info) ? FileSave::WrittenInPlace : FileSave::NotWritten;
}

}  // namespace

namespace windows {

std::wstring FinalPath(const std::wstring& path) {
  auto finalOf = [](const std::wstring& p, DWORD flags) -> std::wstring {
    Handle h(::CreateFileW(p.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid()) return {};
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n =
          ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), 0);
      if (n == 0) return {};
      if (n < out.size()) {
        out.resize(n);
        break;
      }
      out.resize(n + 1);
    }
    // "\\?\C:\x" is "C:\x" to a user; "\\?\UNC\host\share" stays as it is.
    if (out.rfind(L"\\\\?\\", 0) == 0 && out.size() > 6 && out[5] == L':') out.erase(0, 4);
    return out;
  };
  // An existing file's links are followed to its final name; a new one's
  // folder is. Either way the result is the folder's final path and the name
  // in it, so that a file names itself the same before and after it exists
  // (its save lock and in-use mark go by that name). Only a link is opened to
  // be followed: opening the file itself would keep a save that runs
  // meanwhile from replacing it.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  std::wstring named = path;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    named = finalOf(path, FILE_ATTRIBUTE_NORMAL);
    if (named.empty()) return {};
  }
  const std::wstring folder = finalOf(FolderOf(named), FILE_FLAG_BACKUP_SEMANTICS);
  const std::wstring name = NameOf(named);
  if (folder.empty() || name.empty() || name == L"." || name == L"..") return {};
  return IsSeparator(folder.back()) ? folder + name : folder + L"\\" + name;
}

}  // namespace windows

FileReading ReadWholeFile(const std::string& path, std::size_t limit) {
  FileReading out;
  // What the system's error says of the file: there is none, or it cannot be read.
  auto failed = [&out](DWORD e) {
    out.error = ErrnoOf(e);
    out.state = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                       : FileRead::Unreadable;
    return out;
  };
  const std::wstring wide = Wide(path);
  if (wide.empty()) return failed(ERROR_FILE_NOT_FOUND);
  // Looked at before it is opened: opening a device or a pipe may do things.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed(::GetLastError());
  out.type = TypeOf(attributes, INVALID_HANDLE_VALUE);
  if (out.type != FileType::Regular) {
    out.state = FileRead::NotRegular;
    return out;
  }
  // An in-place save in progress ends within the wait; past it the file is
  // read as it is (a save that died has released its lock). The lock comes
  // before the open: no save replaces a file that we hold open.
  const std::wstring target = FinalPath(wide);
  const SaveLock lock(target.empty() ? wide : target, kSaveLockWait);
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return failed(::GetLastError());
  out.type = TypeOf(attributes, file.get());
  if (out.type != FileType::Regular) {
    out.state = FileRead::NotRegular;
    return out;
  }
  ReadOpenFile(file.get(), limit, out);
  file.Close();
  if (out.state == FileRead::Read && !target.empty()) FindCopy(target, out);
  return out;
}

FileSave UpdateWholeFile(const std::string& path, const Rewrite& rewrite,
                         const SaveOptions& options) {
  if (options.busy != nullptr) *options.busy = false;
  if (path.empty()) return FileSave::NotWritten;
  const std::wstring target = FinalPath(Wide(path));
  if (target.empty()) return FileSave::NotWritten;
  const SaveLock lock(target, options.lockWait);
  if (!lock.Held()) {
    if (options.busy != nullptr) *options.busy = true;
    return FileSave::NotWritten;
  }
  Found locked;
  FileReading current;
  if (!OpenForSave(target, locked, current)) {
    if (locked.created) ::DeleteFileW(target.c_str());
    return FileSave::NotWritten;
  }
  const std::wstring copyToRemove = Wide(current.copyPath);
  std::optional<NewContent> next;
  try {
    next = rewrite(current);
  } catch (...) {
    next.reset();
  }
  auto undoCreate = [&] {
    if (locked.created) ::DeleteFileW(target.c_str());
  };
  if (!next) {
    undoCreate();
    return FileSave::NotWritten;
  }
  RemoveStaleTemporaries(target);
  if (next->fromCopy && !current.bytes.empty() &&
      !WriteAside(target, kBrokenSuffix, current.bytes)) {
    // What the recovery replaces is kept, or the recovery waits.
    return FileSave::NotWritten;
  }
  const FileSave result = Write(target, next->bytes, locked);
  if (result == FileSave::NotWritten) {
    undoCreate();
  } else if (!copyToRemove.empty()) {
    // The copy an earlier interrupted write left is now superseded.
    ::DeleteFileW(copyToRemove.c_str());
  }
  return result;
}

bool SplitFinalTarget(const std::string& path, std::string& folder, std::string& name) {
  if (path.empty()) return false;
  const std::wstring target = FinalPath(Wide(path));
  if (target.empty()) return false;
  folder = Utf8(FolderOf(target));
  name = Utf8(NameOf(target));
  return !name.empty();
}

}  // namespace quilex
