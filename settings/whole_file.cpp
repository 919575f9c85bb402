// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reads and saves. With profile_in_use.cpp this is where the
// settings layer makes operating-system calls: owner, group, mode, extended
// attributes, locks and link count decide how a file may be saved, and
// std::filesystem has no calls for owners, locks or flushing to disk.
#include "settings/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "settings/whole_file_read.h"

namespace quilex {
namespace fs = std::filesystem;

namespace {

// As many hops as the kernel itself follows before it gives up on a loop.
constexpr int kMaxLinkHops = 40;
constexpr mode_t kNewFileMode = 0666;  // under the umask, as any new file
// How often a lock held by someone else is tried again.
constexpr std::chrono::milliseconds kLockRetry{5};

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // The result of close matters after a write: a delayed write error shows here.
  bool Close() {
    if (m_fd < 0) return true;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
  }

 private:
  int m_fd;
};

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A link in a sticky folder that others may write (/tmp) may have been put
// there by anyone; as the kernel does with fs.protected_symlinks, it is
// followed only when it belongs to us or to the folder's owner.
bool MayFollow(const fs::path& link, const struct stat& linkStat) {
  struct stat folder {};
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
  const bool open = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !open || linkStat.st_uid == folder.st_uid || linkStat.st_uid == ::geteuid();
}

// The final name that the path's symbolic links lead to; false for a loop, a
// link that cannot be read, or one that must not be followed.
bool FollowLinks(fs::path path, fs::path& target) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = path;  // the final name, whether it exists or not
      return true;
    }
    if (!MayFollow(path, st)) return false;
    std::error_code ec;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return false;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return false;
}

// The folder a save works in, held open, and the file's name in it. The path
// is resolved one step at a time, each step opened relative to the folder
// before it and never through a link it has not looked at (O_NOFOLLOW), so
// nothing renamed or planted between a look and an open can lead the save
// elsewhere. The save then names the file through the open folder
// (/proc/self/fd/N/name); `shown` is the path as a user would write it.
struct Target {
  Descriptor folder;
  fs::path path;   // what the save's calls use
  fs::path shown;  // for messages
};

bool MayFollowAt(int folder, const struct stat& linkStat) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  const bool open = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !open || linkStat.st_uid == st.st_uid || linkStat.st_uid == ::geteuid();
}

bool ResolveTarget(const std::string& given, Target& out) {
  if (given.empty()) return false;
  std::vector<std::string> rest;  // components still to walk, last first
  auto push = [&rest](std::string_view p) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= p.size()) {
      const std::size_t slash = std::min(p.find('/', at), p.size());
      if (slash > at) parts.emplace_back(p.substr(at, slash - at));
      at = slash + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  Descriptor folder(::open(given.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  fs::path shown = given.front() == '/' ? fs::path("/") : fs::path();
  push(given);
  if (rest.empty()) return false;
  int hops = 0;
  while (folder.valid()) {
    const std::string step = rest.back();
    rest.pop_back();
    const bool last = rest.empty();
    if (step == ".") {
      if (last) return false;
      continue;
    }
    Descriptor node(::openat(folder.get(), step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!node.valid()) {
      // A missing last step is the new file's name; a missing folder ends it.
      if (!last || errno != ENOENT) return false;
    } else if (::fstat(node.get(), &st) != 0) {
      return false;
    }
    if (node.valid() && S_ISLNK(st.st_mode)) {
      if (++hops > kMaxLinkHops || !MayFollowAt(folder.get(), st)) return false;
      std::string link(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(node.get(), "", link.data(), link.size());
      if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
      link.resize(static_cast<size_t>(n));
      if (link.front() == '/') {
        folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        shown = "/";
      }
      push(link);
      if (rest.empty()) return false;
      continue;
    }
    if (last) {
      if (step == "..") return false;
      if (node.valid() && S_ISDIR(st.st_mode)) return false;  // a folder is no file
      // Through the open folder when /proc shows it, else by the path.
      const std::string proc = "/proc/self/fd/" + std::to_string(folder.get());
      struct stat viaProc {};
      struct stat held {};
      const bool useProc = ::stat(proc.c_str(), &viaProc) == 0 &&
                           ::fstat(folder.get(), &held) == 0 && viaProc.st_ino == held.st_ino &&
                           viaProc.st_dev == held.st_dev;
      out.shown = shown.empty() ? fs::path(step) : shown / step;
      out.path = useProc ? fs::path(proc) / step : out.shown;
      out.folder = std::move(folder);
      return true;
    }
    if (!node.valid() || !S_ISDIR(st.st_mode)) return false;
    folder = Descriptor(
        ::openat(folder.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    shown = step == ".." ? shown.parent_path() : shown / step;
  }
  return false;
}

bool WriteAll(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

// Writable by us: the system grants it, and, since root is granted every
// file, the mode has some write permission bit at all.
bool WritableByUs(const fs::path& file, const struct stat& st) {
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return false;
  return ::geteuid() != 0 || (st.st_mode & 0222) != 0;
}

bool FolderWritableByUs(const fs::path& file) {
  return ::faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A crash after a rename or a new name must not bring the old state back: the
// folder's entry is flushed too. A folder that cannot be opened or flushed
// (some file systems refuse) leaves the entry as it is.
void FlushFolder(const fs::path& file) {
  Descriptor folder(::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) (void)::fsync(folder.get());
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Folder;
  if (S_ISFIFO(mode)) return FileType::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileType::Device;
  if (S_ISSOCK(mode)) return FileType::Socket;
  return FileType::Other;
}

// Reads the regular file open at fd from its start, at most `limit` bytes.
void ReadOpenFile(int fd, const struct stat& st, std::size_t limit, FileReading& out) {
  ReadWholeOpenFile(static_cast<uint64_t>(st.st_size), limit, out,
                    [&](char* data, size_t count, uint64_t at) -> std::optional<size_t> {
                      for (;;) {
                        const ssize_t n = ::pread(fd, data, count, static_cast<off_t>(at));
                        if (n >= 0) return static_cast<size_t>(n);
                        if (errno == EINTR) continue;
                        out.error = errno;
                        return std::nullopt;
                      }
                    });
}

// Tries a lock until the deadline; false when it could not be had.
bool LockUntil(int fd, int operation, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without flock (some network mounts) gives no lock at all;
    // the save goes on as it did before locks.
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
}

// The user's state folder for what cannot stand beside the file: a copy of
// a file in a folder we may not write. Empty when there is none (made only
// when `create`).
fs::path StateFolder(bool create) {
  fs::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = fs::path(home) / ".local" / "state";
  } else {
    return {};
  }
  fs::path folder = base / "quilex";
  if (create) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return {};
  }
  return folder;
}

// Where the complete copy (or the kept broken content) of a file stands:
// beside it, or in the state folder under the file's device and inode.
fs::path AsidePath(const fs::path& target, const struct stat& st, std::string_view suffix,
                   bool beside, bool create) {
  if (beside) {
    fs::path p = target;
    p += suffix;
    return p;
  }
  const fs::path folder = StateFolder(create);
  if (folder.empty()) return {};
  return folder / (std::string(suffix.substr(1)) + "-" + std::to_string(st.st_dev) + "-" +
                   std::to_string(st.st_ino));
}

// A copy a reader may trust: a regular file, reached without following a
// link, of someone who could have written the file itself (its owner, root,
// us, or anyone its group or other write bits let in).
bool MayTrustCopy(const struct stat& copy, const struct stat& file) {
  return copy.st_uid == file.st_uid || copy.st_uid == 0 || copy.st_uid == ::geteuid() ||
         (file.st_mode & S_IWOTH) != 0 ||
         ((file.st_mode & S_IWGRP) != 0 && copy.st_gid == file.st_gid);
}

bool ReadAside(const fs::path& p, const struct stat& file, FileReading& out) {
  Descriptor fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!MayTrustCopy(st, file)) return false;
  FileReading copy;
  ReadOpenFile(fd.get(), st, kMaxWholeFileBytes, copy);
  if (copy.state != FileRead::Read) return false;
  out.copy = std::move(copy.bytes);
  out.copyPath = p.string();
  return true;
}

void FindCopy(const fs::path& target, const struct stat& st, FileReading& out) {
  if (ReadAside(AsidePath(target, st, kCopySuffix, true, false), st, out)) return;
  const fs::path state = AsidePath(target, st, kCopySuffix, false, false);
  if (!state.empty()) (void)ReadAside(state, st, out);
}

// Owner only from its creation; then the old file's owner and group, its
// extended attributes (the ACL among them), and last its mode, so that no one
// can open it who could not open the old file. False when some of it cannot
// be given (the caller then keeps the file another way).
bool GiveOldFilesMetadata(int fd, int oldFd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  // Owner and group first: a change of owner clears the set-id bits, which
  // the mode then puts back.
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  if (oldFd >= 0) {
    const ssize_t size = ::flistxattr(oldFd, nullptr, 0);
    if (size < 0 && errno != ENOTSUP) return false;
    if (size > 0) {
      std::vector<char> names(static_cast<size_t>(size));
      const ssize_t got = ::flistxattr(oldFd, names.data(), names.size());
      if (got < 0) return false;
      for (size_t at = 0; at < static_cast<size_t>(got);) {
        const char* name = names.data() + at;
        at += std::char_traits<char>::length(name) + 1;
        const ssize_t len = ::fgetxattr(oldFd, name, nullptr, 0);
        if (len < 0) return false;
        std::vector<char> value(static_cast<size_t>(len));
        if (len > 0 && ::fgetxattr(oldFd, name, value.data(), value.size()) != len) return false;
        if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return false;
      }
    }
  }
  // With an ACL the group bits are its mask, which the ACL just set as it was.
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// A file of its own beside (or in the state folder), given the old file's
// metadata as far as we may, holding `bytes`, flushed. None when it could not
// be written; an empty path when there is no place for it at all (a folder we
// may not write, and no home folder).
std::optional<fs::path> WriteAside(const fs::path& target, const struct stat& old,
                                   std::string_view suffix, std::string_view bytes) {
  const bool beside = FolderWritableByUs(target);
  const fs::path p = AsidePath(target, old, suffix, beside, true);
  if (p.empty()) return fs::path();
  // Written under a name of its own and renamed over the old one: a copy an
  // earlier interrupted save left stays whole until this one is.
  std::string temp =
      beside ? target.string() + std::string(kTemporarySuffix) + "-XXXXXX" : p.string() + "-XXXXXX";
  Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  // The owner of the file must be able to read it to recover; a copy of
  // another user's file that we cannot give to them keeps the file's mode.
  if (beside) {
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      (void)::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    (void)::fchmod(fd.get(), old.st_mode & 0666);
  }
  if (!WriteAll(fd.get(), bytes, 0) || ::fsync(fd.get()) != 0 || !fd.Close() ||
      ::rename(temp.c_str(), p.c_str()) != 0) {
    (void)::unlink(temp.c_str());
    return std::nullopt;
  }
  FlushFolder(p);
  return p;
}

enum class Replace : uint8_t { Done, CannotKeep, Failed };

// Removes the temporary files that saves of this file left when they died: we
// hold the file's lock, so no save of it is running.
void RemoveStaleTemporaries(const fs::path& target) {
  fs::path legacy = target;
  legacy += kTemporarySuffix;
  (void)::unlink(legacy.c_str());  // the fixed name of older saves
  const std::string prefix = target.filename().string() + std::string(kTemporarySuffix) + "-";
  DIR* folder = ::opendir(FolderOf(target).c_str());
  if (folder == nullptr) return;
  while (const dirent* e = ::readdir(folder)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      (void)::unlinkat(::dirfd(folder), e->d_name, 0);
    }
  }
  ::closedir(folder);
}

// A new file of its own name beside the target, given the old file's owner,
// group, attributes and mode before any byte goes in, flushed, and renamed
// over the target.
Replace ReplaceAtomically(const fs::path& target, std::string_view bytes, const struct stat& old,
                          int oldFd) {
  std::string temp = target.string() + std::string(kTemporarySuffix) + "-XXXXXX";
  // mkostemp makes it readable and writable by its owner alone.
  Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.valid()) {
    const bool denied = errno == EACCES || errno == EPERM;
    return denied ? Replace::CannotKeep : Replace::Failed;
  }
  auto abandon = [&](Replace why) {
    file.Close();
    (void)::unlink(temp.c_str());
    return why;
  };
  if (!GiveOldFilesMetadata(file.get(), oldFd, old)) return abandon(Replace::CannotKeep);
  if (!WriteAll(file.get(), bytes, 0) || ::fsync(file.get()) != 0 || !file.Close()) {
    return abandon(Replace::Failed);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // A sticky folder lets only the file's owner replace it.
    const bool denied = errno == EACCES || errno == EPERM;
    (void)::unlink(temp.c_str());
    return denied ? Replace::CannotKeep : Replace::Failed;
  }
  FlushFolder(target);
  return Replace::Done;
}

// Overwrites the file through its own inode, so its links, owner, group, mode
// and attributes stay. Before its first byte changes, the space for the new
// content is reserved and a complete copy of it is flushed beside the file;
// the first byte is then made a NUL, so that until the write is complete the
// file is no XML document that a reader could take for the profile. The copy
// goes once the file is flushed.
bool WriteInPlace(const fs::path& target, std::string_view bytes, const struct stat& old) {
  Descriptor file(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat now {};
  // Still the file that was looked at, not one put there since.
  if (::fstat(file.get(), &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    return false;
  }
  if (bytes.size() > static_cast<size_t>(now.st_size)) {
    const int e = ::posix_fallocate(file.get(), 0, static_cast<off_t>(bytes.size()));
    // Some file systems cannot reserve space; they still get the copy first.
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) return false;
  }
  // A copy that cannot be written (a full disk) fails the save before the file
  // is touched.
  const std::optional<fs::path> written = WriteAside(target, old, kCopySuffix, bytes);
  if (!written) return false;
  const fs::path& copy = *written;
  if (bytes.empty()) {
    return ::ftruncate(file.get(), 0) == 0 && ::fsync(file.get()) == 0 && file.Close();
  }
  const bool ok = WriteAll(file.get(), std::string_view("\0", 1), 0) &&
                  ::fdatasync(file.get()) == 0 && WriteAll(file.get(), bytes.substr(1), 1) &&
                  ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 &&
                  ::fsync(file.get()) == 0 && WriteAll(file.get(), bytes.substr(0, 1), 0) &&
                  ::fsync(file.get()) == 0 && file.Close();
  // A failed write keeps its copy: the next load recovers from it.
  if (ok && !copy.empty()) (void)::unlink(copy.c_str());
  return ok;
}

// The file at `target` open and locked for the save, or why not.
enum class Lock : uint8_t { Held, Busy, Failed };

struct LockedFile {
  Descriptor fd;
  struct stat st {};
  bool created = false;  // there was no file: this save made it, empty
};

Lock LockForSave(const fs::path& target, std::chrono::milliseconds wait, LockedFile& out) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool created = false;
    Descriptor fd(
        ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) {
      // A missing file is made empty, so that there is something to lock; an
      // empty file holds nothing a concurrent save could lose.
      fd = Descriptor(
          ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
      if (!fd.valid() && errno == EEXIST) continue;
      created = fd.valid();
    }
    if (!fd.valid()) return Lock::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Lock::Failed;
    if (!LockUntil(fd.get(), LOCK_EX, deadline)) return Lock::Busy;
    // Still the file of that name: a save that held the lock before us may
    // have renamed a new one into place.
    struct stat named {};
    if (::lstat(target.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
      continue;
    }
    if (::fstat(fd.get(), &out.st) != 0) return Lock::Failed;
    out.fd = std::move(fd);
    out.created = created;
    return Lock::Held;
  }
  return Lock::Busy;
}

FileSave Write(const fs::path& target, std::string_view bytes, const LockedFile& locked) {
  const struct stat& st = locked.st;
  if (!WritableByUs(target, st)) return FileSave::NotWritten;
  // A second link would keep the old content under its other name.
  if (st.st_nlink == 1 && FolderWritableByUs(target)) {
    // A file this save created has the default mode under the umask already.
    switch (ReplaceAtomically(target, bytes, st, locked.fd.get())) {
      case Replace::Done:
        return FileSave::Replaced;
      case Replace::Failed:
        return FileSave::NotWritten;
      case Replace::CannotKeep:
        break;
    }
  }
  return WriteInPlace(target, bytes, st) ? FileSave::WrittenInPlace : FileSave::NotWritten;
}

}  // namespace

FileReading ReadWholeFile(const std::string& path, std::size_t limit) {
  FileReading out;
  struct stat st {};
  // Looked at before it is opened: opening a device or a pipe may do things.
  if (::stat(path.c_str(), &st) != 0) {
    out.error = errno;
    out.state = errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
    return out;
  }
  out.type = TypeOf(st.st_mode);
  if (out.type != FileType::Regular) {
    out.state = FileRead::NotRegular;
    return out;
  }
  // O_NONBLOCK: a pipe put there since the look above must not hang the host.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    out.error = errno;
    out.state = FileRead::Unreadable;
    return out;
  }
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.type = TypeOf(st.st_mode);
    out.state = FileRead::NotRegular;
    return out;
  }
  // An in-place save in progress ends within the wait; past it the file is
  // read as it is (a save that died has released its lock).
  (void)LockUntil(file.get(), LOCK_SH, std::chrono::steady_clock::now() + kSaveLockWait);
  ReadOpenFile(file.get(), st, limit, out);
  fs::path target;
  if (out.state == FileRead::Read && FollowLinks(path, target)) FindCopy(target, st, out);
  return out;
}

FileSave UpdateWholeFile(const std::string& path, const Rewrite& rewrite,
                         const SaveOptions& options) {
  if (options.busy != nullptr) *options.busy = false;
  if (options.backupKept != nullptr) *options.backupKept = false;
  Target resolved;
  if (!ResolveTarget(path, resolved)) return FileSave::NotWritten;
  const fs::path& target = resolved.path;
  LockedFile locked;
  switch (LockForSave(target, options.lockWait, locked)) {
    case Lock::Held:
      break;
    case Lock::Busy:
      if (options.busy != nullptr) *options.busy = true;
      return FileSave::NotWritten;
    case Lock::Failed:
      return FileSave::NotWritten;
  }
  FileReading current;
  fs::path copyToRemove;
  if (!locked.created) {
    ReadOpenFile(locked.fd.get(), locked.st, kMaxWholeFileBytes, current);
    if (current.state == FileRead::Read) FindCopy(target, locked.st, current);
  }
  // Messages name the copy by the path a user knows.
  const std::string through = resolved.path.parent_path().string() + "/";
  if (current.copyPath.starts_with(through) && resolved.path != resolved.shown) {
    current.copyPath =
        (resolved.shown.parent_path() / current.copyPath.substr(through.size())).string();
    copyToRemove = resolved.path.parent_path() / fs::path(current.copyPath).filename();
  } else {
    copyToRemove = current.copyPath;
  }
  std::optional<NewContent> next;
  try {
    next = rewrite(current);
  } catch (...) {
    next.reset();
  }
  auto undoCreate = [&] {
    if (locked.created) (void)::unlink(target.c_str());
  };
  if (!next) {
    undoCreate();
    return FileSave::NotWritten;
  }
  RemoveStaleTemporaries(target);
  if (next->fromCopy && !current.bytes.empty() &&
      !WriteAside(target, locked.st, kBrokenSuffix, current.bytes)) {
    // What the recovery replaces is kept, or the recovery waits.
    return FileSave::NotWritten;
  }
  if (!options.backupSuffix.empty() && !locked.created && current.state == FileRead::Read &&
      !next->fromCopy && next->bytes != current.bytes && FolderWritableByUs(target)) {
    const std::optional<fs::path> kept =
        WriteAside(target, locked.st, options.backupSuffix, current.bytes);
    if (options.backupKept != nullptr) *options.backupKept = kept && !kept->empty();
  }
  const FileSave result = Write(target, next->bytes, locked);
  if (result == FileSave::NotWritten) {
    undoCreate();
  } else if (!copyToRemove.empty()) {
    // The copy an earlier interrupted write left is now superseded.
    (void)::unlink(copyToRemove.c_str());
  }
  return result;
}

bool SplitFinalTarget(const std::string& path, std::string& folder, std::string& name) {
  fs::path target;
  if (path.empty() || !FollowLinks(path, target)) return false;
  folder = FolderOf(target).string();
  name = target.filename().string();
  return !name.empty();
}

}  // namespace quilex
