// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reads and saves. This is the one file of the settings layer that
// makes operating-system calls: owner, group, mode and link count decide how
// a file may be saved, and std::filesystem has no calls for owners or for
// flushing to disk.
#include "settings/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quilex {
namespace fs = std::filesystem;

namespace {

// As many hops as the kernel itself follows before it gives up on a loop.
constexpr int kMaxLinkHops = 40;
constexpr mode_t kNewFileMode = 0666;  // under the umask, as any new file

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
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

// The final name that the path's symbolic links lead to; false for a loop or
// a link that cannot be read.
bool FollowLinks(fs::path path, fs::path& target) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = path;  // the final name, whether it exists or not
      return true;
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return false;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return false;
}

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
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

// A crash after the rename must not bring the old name back: the folder's
// entry is flushed too. A folder that cannot be opened or flushed (some file
// systems refuse) leaves the rename as it is.
void FlushFolder(const fs::path& file) {
  Descriptor folder(::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) (void)::fsync(folder.get());
}

enum class Replace : uint8_t { Done, CannotKeep, Failed };

// A new file beside the target, given the old file's owner, group and mode
// before any byte goes in (so a private file is never readable by others),
// flushed, and renamed over the target. `old` is null for a new file.
Replace ReplaceAtomically(const fs::path& target, std::string_view bytes, const struct stat* old) {
  fs::path temp = target;
  temp += kTemporarySuffix;
  // Left over from a crash; unlinks a link there, never what it points to.
  (void)::unlink(temp.c_str());
  const mode_t mode = old != nullptr ? (old->st_mode & 07777) : kNewFileMode;
  // O_EXCL with O_NOFOLLOW: never a file or link that appeared in between.
  Descriptor file(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
  if (!file.valid()) {
    // EEXIST: a temporary file of someone else's that we may not remove.
    const bool denied = errno == EACCES || errno == EPERM || errno == EEXIST;
    return old != nullptr && denied ? Replace::CannotKeep : Replace::Failed;
  }
  auto abandon = [&](Replace why) {
    file.Close();
    (void)::unlink(temp.c_str());
    return why;
  };
  if (old != nullptr) {
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) return abandon(Replace::Failed);
    // Owner and group first: a change of owner clears the set-id bits, which
    // the mode then puts back.
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(file.get(), old->st_uid, old->st_gid) != 0) {
      return abandon(Replace::CannotKeep);
    }
    if ((made.st_mode & 07777) != mode && ::fchmod(file.get(), mode) != 0) {
      return abandon(Replace::CannotKeep);
    }
  }
  if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.Close()) {
    return abandon(Replace::Failed);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // A sticky folder lets only the file's owner replace it.
    const bool denied = errno == EACCES || errno == EPERM;
    (void)::unlink(temp.c_str());
    return denied && old != nullptr ? Replace::CannotKeep : Replace::Failed;
  }
  FlushFolder(target);
  return Replace::Done;
}

// Overwrites the file through its own inode, so its links, owner, group and
// mode stay; then cuts it to the new length and flushes it.
bool WriteInPlace(const fs::path& target, std::string_view bytes, const struct stat& old) {
  Descriptor file(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat now {};
  // Still the file that was looked at, not one put there since.
  if (::fstat(file.get(), &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    return false;
  }
  return WriteAll(file.get(), bytes) &&
         ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 &&
         ::fsync(file.get()) == 0 && file.Close();
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::NotReadable;
  }
  if (!S_ISREG(st.st_mode)) return FileRead::NotReadable;
  // O_NONBLOCK: a pipe put there since the look above must not hang the host.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return FileRead::NotReadable;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  for (;;) {
    // One more byte than the size asked for shows a file that grew meanwhile.
    if (have == bytes.size()) bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
    const ssize_t n = ::read(file.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return FileRead::NotReadable;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return FileRead::Read;
}

FileSave SaveWholeFile(const std::string& path, std::string_view bytes) {
  fs::path target;
  if (path.empty() || !FollowLinks(path, target)) return FileSave::NotWritten;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return FileSave::NotWritten;
    return ReplaceAtomically(target, bytes, nullptr) == Replace::Done ? FileSave::Replaced
                                                                      : FileSave::NotWritten;
  }
  if (!S_ISREG(st.st_mode) || !WritableByUs(target, st)) return FileSave::NotWritten;
  // A second link would keep the old content under its other name.
  if (st.st_nlink == 1 && FolderWritableByUs(target)) {
    switch (ReplaceAtomically(target, bytes, &st)) {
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

}  // namespace quilex
