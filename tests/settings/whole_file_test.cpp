// SPDX-License-Identifier: GPL-2.0-or-later
// SaveWholeFile against real files with real owners: when the old file is
// replaced, written in place or left alone, and that its owner, group, mode,
// links and content come out right. The save runs in a child process as an
// unprivileged user (or as root where the case says so); cases that need a
// second user can only be set up by root and are skipped otherwise.
#include "settings/whole_file.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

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
