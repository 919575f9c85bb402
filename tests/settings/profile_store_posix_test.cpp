// SPDX-License-Identifier: GPL-2.0-or-later
// ProfileStore against real files where Linux's own file system decides:
// a write cut by the file size limit, modes and symbolic links kept, a named
// pipe and a device refused, a file the user may not read.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "settings/profile_store.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

namespace fs = std::filesystem;
using testing::LoadXml;
using testing::ReadBytes;
using testing::WriteBytes;

using ProfileStoreTest = testing::ProfileFileTest;
using testing::Profile;

// A write that fails half-way (here: the file size limit, which also binds
// root) must leave the old profile whole and no temporary file behind.
TEST_F(ProfileStoreTest, FailedSaveLeavesOldProfileWhole) {
  WriteBytes(path, Profile("<S><K>1</K></S>"));
  const std::string before = ReadBytes(path);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  {
    ProfileStore store(path);
    store.WriteString("S", "Big", std::string(64 * 1024, 'x'));
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    store.Close();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  }
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

TEST_F(ProfileStoreTest, SaveKeepsPermissionBitsAndSymbolicLink) {
  WriteBytes(path, Profile(""));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string link = dir.File("link.xml");
  fs::create_symlink(path, link);
  {
    ProfileStore store(link);
    store.WriteInt("S", "K", 9);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_STREQ(LoadXml(path).child("profile").child("S").child("K").text().get(), "9");
  EXPECT_EQ(dir.Entries().size(), 2u);
}

TEST_F(ProfileStoreTest, ReadOnlyLoadRefusesWhatIsNoRegularFileAtOnce) {
  const std::string fifo = dir.File("fifo.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.File("big.xml");
  WriteBytes(big, "<profile>");
  fs::resize_file(big, (std::uintmax_t{64} << 20) + 1);  // sparse: no disk used
  struct Case {
    std::string path;
    ProfileFault fault;
    const char* reason;
  };
  const Case cases[] = {
      {dir.File("missing.xml"), ProfileFault::Missing, "does not exist"},
      {dir.path().string(), ProfileFault::NotRegularFile, "is not a regular file: it is a folder"},
      {fifo, ProfileFault::NotRegularFile, "is not a regular file: it is a named pipe"},
      {"/dev/zero", ProfileFault::NotRegularFile, "is not a regular file: it is a device"},
      {big, ProfileFault::TooLarge, "is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    // A pipe nobody writes and a device that never ends must not hold the
    // load up; the case would hang here if they did.
    ProfileStore store = ProfileStore::ReadOnly(c.path);
    EXPECT_EQ(store.load().fault, c.fault) << c.path;
    EXPECT_NE(store.load().message.find(c.reason), std::string::npos) << store.load().message;
    EXPECT_NE(store.load().message.find(c.path), std::string::npos) << store.load().message;
  }
  EXPECT_FALSE(fs::exists(dir.File("missing.xml")));
}

TEST_F(ProfileStoreTest, ReadOnlyLoadGivesTheSystemsReasonForAnUnreadableFile) {
  if (::geteuid() == 0) {
    // Root reads every file; the case runs as a user without the right.
    WriteBytes(path, Profile(""));
    ::chmod(path.c_str(), 0200);
    ::chmod(dir.path().c_str(), 0755);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(100);
      ::chown(path.c_str(), 0, 0);
      const ProfileStore store = ProfileStore::ReadOnly(path);
      const bool ok =
          store.load().fault == ProfileFault::Unreadable &&
          store.load().message.find("cannot be read: Permission denied") != std::string::npos;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return;
  }
  WriteBytes(path, Profile(""));
  ::chmod(path.c_str(), 0200);
  const ProfileStore store = ProfileStore::ReadOnly(path);
  EXPECT_EQ(store.load().fault, ProfileFault::Unreadable);
  EXPECT_NE(store.load().message.find("cannot be read: Permission denied"), std::string::npos)
      << store.load().message;
}

}  // namespace
}  // namespace quilex
