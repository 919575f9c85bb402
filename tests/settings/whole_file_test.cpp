// SPDX-License-Identifier: GPL-2.0-or-later
// SaveWholeFile against real files with real owners: when the old file is
// replaced, written in place or left alone, and that its owner, group, mode,
// links and content come out right. The save runs in a child process as an
// unprivileged user (or as root where the case says so); cases that need a
// second user can only be set up by root and are skipped otherwise.
#include "settings/whole_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "settings/profile_store.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Numeric ids need no entry in the user database.
constexpr uid_t kUs = 4242;  // the unprivileged user who saves
constexpr gid_t kOurGroup = 4242;
constexpr uid_t kOther = 4343;
constexpr gid_t kOtherGroup = 4344;  // we are no member of it

enum class Who : uint8_t { Us, Other, Root };
enum class Node : uint8_t {
  File,           // the path is the file
  Missing,        // nothing at the path
  HardLinked,     // the file has a second name in the folder
  DanglingLink,   // the path is a symbolic link to a missing file beside it
  LinkElsewhere,  // the path is a link to a file in a second folder, set up like the first
};

struct SaveCase {
  const char* name;
  Who saver;  // Us or Root
  Node node;
  mode_t folderMode;
  Who folderOwner;
  mode_t fileMode;
  Who fileOwner;
  gid_t fileGroup;
  FileSave expected;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SaveCase kCases[] = {
  {"OwnFileOwnFolder",          Who::Us,   Node::File,          0755, Who::Us,    0640, Who::Us,    kOurGroup,   FileSave::Replaced},
  {"PrivateFileOwnFolder",      Who::Us,   Node::File,          0700, Who::Us,    0600, Who::Us,    kOurGroup,   FileSave::Replaced},
  {"FolderNotWritable",         Who::Us,   Node::File,          0555, Who::Us,    0644, Who::Us,    kOurGroup,   FileSave::WrittenInPlace},
  {"FolderOfRootNotWritable",   Who::Us,   Node::File,          0755, Who::Root,  0644, Who::Us,    kOurGroup,   FileSave::WrittenInPlace},
  {"ReadOnlyFile",              Who::Us,   Node::File,          0755, Who::Us,    0444, Who::Us,    kOurGroup,   FileSave::NotWritten},
  {"ReadOnlyFileSavedByRoot",   Who::Root, Node::File,          0755, Who::Us,    0444, Who::Us,    kOurGroup,   FileSave::NotWritten},
  {"OtherUsersFileSavedByRoot", Who::Root, Node::File,          0755, Who::Other, 0600, Who::Other, kOtherGroup, FileSave::Replaced},
  {"OtherUsersFileNotWritable", Who::Us,   Node::File,          0777, Who::Other, 0644, Who::Other, kOtherGroup, FileSave::NotWritten},
  {"OtherUsersFileWritable",    Who::Us,   Node::File,          0777, Who::Other, 0666, Who::Other, kOtherGroup, FileSave::WrittenInPlace},
  {"OwnFileForeignGroup",       Who::Us,   Node::File,          0755, Who::Us,    0664, Who::Us,    kOtherGroup, FileSave::WrittenInPlace},
  {"OwnFileInStickyFolder",     Who::Us,   Node::File,          01777, Who::Root, 0644, Who::Us,    kOurGroup,   FileSave::Replaced},
  {"SecondHardLink",            Who::Us,   Node::HardLinked,    0755, Who::Us,    0644, Who::Us,    kOurGroup,   FileSave::WrittenInPlace},
  {"DanglingSymlink",           Who::Us,   Node::DanglingLink,  0755, Who::Us,    0644, Who::Us,    kOurGroup,   FileSave::Replaced},
  {"LinkIntoReadOnlyFolder",    Who::Us,   Node::LinkElsewhere, 0555, Who::Us,    0644, Who::Us,    kOurGroup,   FileSave::WrittenInPlace},
  {"MissingFileWritableFolder", Who::Us,   Node::Missing,       0755, Who::Us,    0644, Who::Us,    kOurGroup,   FileSave::Replaced},
  {"MissingFileReadOnlyFolder", Who::Us,   Node::Missing,       0555, Who::Us,    0644, Who::Us,    kOurGroup,   FileSave::NotWritten},
};
// clang-format on

const char* const kOld = "old content, longer than the new one";
const char* const kNew = "new content";

bool AsRoot() { return ::geteuid() == 0; }

uid_t UidOf(Who who) {
  if (!AsRoot()) return ::geteuid();  // every "us" of a case set up without root
  return who == Who::Us ? kUs : who == Who::Other ? kOther : 0;
}

struct FileState {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  ino_t inode;
};

FileState StateOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), st.st_ino};
}

void Own(const fs::path& p, Who owner, gid_t group, mode_t mode) {
  if (AsRoot()) {
    ASSERT_EQ(::lchown(p.c_str(), UidOf(owner), owner == Who::Root ? 0 : group), 0) << p;
  }
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// Runs the save in a child process: as the unprivileged user when we are
// root and the case says so. The child's exit status is the result.
FileSave SaveInChild(const SaveCase& c, const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (AsRoot() && c.saver == Who::Us) {
      const gid_t groups[] = {kOurGroup};
      if (::setgroups(1, groups) != 0 || ::setgid(kOurGroup) != 0 || ::setuid(kUs) != 0) {
        ::_exit(100);
      }
    }
    ::_exit(static_cast<int>(SaveWholeFile(path, kNew)));
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 100) << "could not become the unprivileged user";
  return static_cast<FileSave>(WEXITSTATUS(status));
}

class SaveWholeFileCase : public ::testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    // The unprivileged saver must be able to reach the case's folders.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  }
  void TearDown() override {
    for (const fs::path& f : folders) fs::permissions(f, fs::perms::owner_all);
  }

  fs::path Folder(const char* name) {
    fs::path f = dir.path() / name;
    fs::create_directory(f);
    folders.push_back(f);
    return f;
  }

  TempDir dir;
  std::vector<fs::path> folders;
};

TEST_P(SaveWholeFileCase, KeepsWhatTheFileIs) {
  const SaveCase& c = GetParam();
  const bool needsRoot = c.saver == Who::Root || c.folderOwner != Who::Us ||
                         c.fileOwner != Who::Us || c.fileGroup != kOurGroup;
  if (needsRoot && !AsRoot()) GTEST_SKIP() << "needs root to set up files of a second user";

  const fs::path folder = Folder("case");
  fs::path file = folder / "profile.xml";
  fs::path path = file;
  fs::path other;  // the hard link's second name
  if (c.node == Node::LinkElsewhere) {
    const fs::path elsewhere = Folder("elsewhere");
    file = elsewhere / "profile.xml";
    fs::create_symlink(file, path);
  } else if (c.node == Node::DanglingLink) {
    file = folder / "target.xml";
    fs::create_symlink("target.xml", path);  // relative, as users make them
  }
  if (c.node != Node::Missing && c.node != Node::DanglingLink) {
    WriteBytes(file, kOld);
    Own(file, c.fileOwner, c.fileGroup, c.fileMode);
  }
  if (c.node == Node::HardLinked) {
    other = folder / "second-name.xml";
    fs::create_hard_link(file, other);
  }
  for (const fs::path& f : folders) Own(f, c.folderOwner, kOurGroup, c.folderMode);

  const bool existed = fs::exists(file);
  const FileState before = existed ? StateOf(file) : FileState{};
  std::set<std::string> entriesBefore;
  for (const auto& e : fs::directory_iterator(folder)) entriesBefore.insert(e.path().filename());

  EXPECT_EQ(SaveInChild(c, path.string()), c.expected);

  const bool written = c.expected != FileSave::NotWritten;
  if (written || existed) {
    EXPECT_EQ(ReadBytes(file.string()), written ? kNew : kOld);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
  if (existed) {
    const FileState after = StateOf(file);
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    EXPECT_EQ(after.mode, before.mode);
    // Written in place: the same inode, so every name of it sees the new content.
    EXPECT_EQ(after.inode == before.inode, c.expected != FileSave::Replaced);
  }
  if (!other.empty()) {
    EXPECT_EQ(ReadBytes(other.string()), written ? kNew : kOld);
  }
  if (path != file) {
    EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
  }
  // No temporary file is left behind, and nothing else appears.
  std::set<std::string> entriesAfter;
  for (const auto& e : fs::directory_iterator(folder)) entriesAfter.insert(e.path().filename());
  if (c.node == Node::Missing && written) entriesBefore.insert("profile.xml");
  if (c.node == Node::DanglingLink && written) entriesBefore.insert("target.xml");
  EXPECT_EQ(entriesAfter, entriesBefore);
}

std::string CaseName(const ::testing::TestParamInfo<SaveCase>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, SaveWholeFileCase, ::testing::ValuesIn(kCases), CaseName);

TEST(SaveWholeFile, NoRegularFileAndNoPathAreNotWritten) {
  TempDir dir;
  EXPECT_EQ(SaveWholeFile("", kNew), FileSave::NotWritten);
  EXPECT_EQ(SaveWholeFile(dir.path().string(), kNew), FileSave::NotWritten);
  const std::string loop = dir.File("loop");
  fs::create_symlink(loop, loop);
  EXPECT_EQ(SaveWholeFile(loop, kNew), FileSave::NotWritten);
  EXPECT_TRUE(fs::is_symlink(loop));
}

// A crash in the middle of the write (here the file size limit's signal,
// whose default kills the process) leaves the temporary file as it was made:
// a private file's temporary copy is private from its first byte.
TEST(SaveWholeFile, TemporaryFileHasTheFinalModeFromTheStart) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, kOld);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::umask(022);
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit small{4096, 4096};
    const rlimit noCore{0, 0};  // the signal's default also dumps core
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0) {
      ::_exit(100);
    }
    (void)SaveWholeFile(path, std::string(64 * 1024, 'x'));
    ::_exit(101);  // not reached: the signal ends the save
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
  std::string temp;
  for (const std::string& name : dir.Entries()) {
    if (name.starts_with("profile.xml" + std::string(kTemporarySuffix) + "-"))
      temp = dir.File(name);
  }
  ASSERT_FALSE(temp.empty()) << "the save's temporary file is left by the kill";
  EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(path), kOld);
}

}  // namespace
}  // namespace quilex

namespace quilex {
namespace {

// An access ACL as the kernel stores it (system.posix_acl_access): version 2,
// then entries of tag, permissions and id, in tag order.
std::string AclBlob(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string blob;
  auto put = [&blob](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return blob;
}

std::optional<std::string> Xattr(const std::string& path, const char* name) {
  const ssize_t n = ::getxattr(path.c_str(), name, nullptr, 0);
  if (n < 0) return std::nullopt;
  std::string value(static_cast<size_t>(n), '\0');
  if (::getxattr(path.c_str(), name, value.data(), value.size()) != n) return std::nullopt;
  return value;
}

// A replacement keeps the file's ACL and its extended attributes, so the
// group bits (the ACL's mask) give no one more than before.
TEST(SaveWholeFile, ReplacementKeepsTheAclAndExtendedAttributes) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  constexpr uint32_t kNoId = 0xFFFFFFFF;
  // user::rw- user:4343:rw- group::--- mask::rw- other::---
  const std::string acl = AclBlob(
      {{0x01, 6, kNoId}, {0x02, 6, 4343}, {0x04, 0, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(path.c_str(), "user.quilex.origin", "host", 4, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACL or user attribute: " << std::strerror(errno);
  }
  const auto aclBefore = Xattr(path, "system.posix_acl_access");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  EXPECT_NE(SaveWholeFile(path, kNew), FileSave::NotWritten);
  EXPECT_EQ(ReadBytes(path), kNew);
  EXPECT_EQ(Xattr(path, "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(Xattr(path, "user.quilex.origin"), std::optional<std::string>("host"));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

// A member of the saver's own group who is no member of the file's group
// tries to open the temporary file at every step of the save that changes
// its owner, attributes or mode (the saver is stopped there by ptrace): it
// must never get it, since the file is private until it has the file's group.
TEST(SaveWholeFile, TheTemporaryFileIsNeverOpenToTheSaversGroup) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the system call stops are read with x86-64 registers";
#else
  if (!AsRoot()) GTEST_SKIP() << "needs root to set up a saver and a group member";
  constexpr gid_t kFileGroup = 4545;
  constexpr uid_t kRacer = 4646;
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path folder = dir.path() / "f";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), kUs, kOurGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const std::string path = (folder / "profile.xml").string();
  WriteBytes(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), kUs, kFileGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  // Whether the group member can open some temporary file now.
  const auto racerOpens = [&folder] {
    const pid_t racer = ::fork();
    if (racer == 0) {
      const gid_t groups[] = {kOurGroup};
      if (::setgroups(1, groups) != 0 || ::setgid(kOurGroup) != 0 || ::setuid(kRacer) != 0) {
        ::_exit(100);
      }
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().find(".quilex-tmp") == std::string::npos) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(racer, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  };

  const pid_t saver = ::fork();
  if (saver == 0) {
    const gid_t groups[] = {kOurGroup, kFileGroup};
    if (::setgroups(2, groups) != 0 || ::setgid(kOurGroup) != 0 || ::setuid(kUs) != 0) {
      ::_exit(100);
    }
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::_exit(SaveWholeFile(path, kNew) == FileSave::Replaced ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(saver, &status, 0), saver);
  ASSERT_TRUE(WIFSTOPPED(status));
  ::ptrace(PTRACE_SETOPTIONS, saver, nullptr, PTRACE_O_TRACESYSGOOD);
  int looks = 0;
  int opened = 0;
  bool entry = true;
  for (;;) {
    ASSERT_EQ(::ptrace(PTRACE_SYSCALL, saver, nullptr, nullptr), 0);
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    if (WIFEXITED(status)) break;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    if (entry) {
      user_regs_struct regs{};
      ::ptrace(PTRACE_GETREGS, saver, nullptr, &regs);
      const auto call = static_cast<long>(regs.orig_rax);
      if (call == SYS_fchown || call == SYS_fchmod || call == SYS_fsetxattr || call == SYS_write ||
          call == SYS_pwrite64 || call == SYS_rename) {
        ++looks;
        const int r = racerOpens();
        ASSERT_NE(r, 100);
        opened += r;
      }
    }
    entry = !entry;
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";
  EXPECT_GE(looks, 3) << "the save's steps were not seen";
  EXPECT_EQ(opened, 0) << "steps at which the group member could open the temporary file";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kFileGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

// A link another user planted in a sticky folder that everyone may write
// (/tmp) is not followed by a save, so root's save creates nothing where the
// link points; a link of the saver's own, or of the folder's owner, is.
TEST(SaveWholeFile, ALinkPlantedInAStickyFolderIsNotFollowed) {
  if (!AsRoot()) GTEST_SKIP() << "needs root to plant a link as another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path sticky = dir.path() / "tmp";
  const fs::path rootOnly = dir.path() / "root-only";
  fs::create_directory(sticky);
  fs::create_directory(rootOnly);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(rootOnly.c_str(), 0700), 0);
  const fs::path planted = sticky / "profile.xml";
  fs::create_symlink(rootOnly / "profile.xml", planted);
  ASSERT_EQ(::lchown(planted.c_str(), kOther, kOtherGroup), 0);

  EXPECT_EQ(SaveWholeFile(planted.string(), kNew), FileSave::NotWritten);
  EXPECT_FALSE(fs::exists(rootOnly / "profile.xml"));
  EXPECT_TRUE(fs::is_symlink(planted));
  ProfileStore store(planted.string());
  store.WriteInt("S", "K", 1);
  EXPECT_FALSE(store.Close());
  EXPECT_FALSE(fs::exists(rootOnly / "profile.xml"));

  // Nor is a planted link to a folder, as a step on the way to the file.
  const fs::path plantedFolder = sticky / "configs";
  fs::create_symlink(rootOnly, plantedFolder);
  ASSERT_EQ(::lchown(plantedFolder.c_str(), kOther, kOtherGroup), 0);
  EXPECT_EQ(SaveWholeFile((plantedFolder / "step.xml").string(), kNew), FileSave::NotWritten);
  EXPECT_FALSE(fs::exists(rootOnly / "step.xml"));

  // Root's own link in the same folder is followed.
  const fs::path own = sticky / "own.xml";
  fs::create_symlink(rootOnly / "own.xml", own);
  EXPECT_EQ(SaveWholeFile(own.string(), kNew), FileSave::Replaced);
  EXPECT_EQ(ReadBytes((rootOnly / "own.xml").string()), kNew);
  // So is the link of the user who saves, in a folder without the sticky bit.
  const fs::path open = dir.path() / "open";
  fs::create_directory(open);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const fs::path theirs = open / "theirs.xml";
  fs::create_symlink(rootOnly / "theirs.xml", theirs);
  ASSERT_EQ(::lchown(theirs.c_str(), kOther, kOtherGroup), 0);
  EXPECT_EQ(SaveWholeFile(theirs.string(), kNew), FileSave::Replaced);
}

}  // namespace
}  // namespace quilex
