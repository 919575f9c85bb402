// SPDX-License-Identifier: GPL-2.0-or-later
// Saves of one profile by several processes at once, as two hosts (or a host
// and quilex-config) make them: each save's section and the host's own data
// survive every save, a save that cannot have the lock in time fails and
// says so, and a lock holder that died holds nothing.
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/profile_in_use.h"
#include "settings/profile_store.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

using testing::LoadXml;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// About 100 KB of the host's own data, as a real host profile holds.
std::string HostProfile() {
  std::string host = "<?xml version=\"1.0\"?>\n<profile>\n  <Host>\n";
  for (int i = 0; i < 2000; ++i) {
    host += "    <Value" + std::to_string(i) + ">host data " + std::to_string(i) + "</Value" +
            std::to_string(i) + ">\n";
  }
  return host + "  </Host>\n</profile>\n";
}

int HostValueCount(const pugi::xml_document& doc) {
  int n = 0;
  for (pugi::xml_node v : doc.child("profile").child("Host").children()) {
    if (v.type() == pugi::node_element &&
        std::string(v.text().get()) == "host data " + std::string(v.name()).substr(5)) {
      ++n;
    }
  }
  return n;
}

// Each child saves its own section `rounds` times, writing the round into
// it; its exit status counts the saves that reported failure.
pid_t StartSaver(const std::string& path, int id, int rounds) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int failed = 0;
  for (int round = 1; round <= rounds; ++round) {
    ProfileStore store(path);
    const std::string section = "Preferences" + std::to_string(id);
    // A read before the write, as a module's load before its save.
    (void)store.ReadInt(section, "Round", 0);
    store.WriteInt(section, "Round", round);
    store.WriteString(section, "Owner", "saver " + std::to_string(id));
    if (!store.Close()) ++failed;
  }
  ::_exit(failed > 250 ? 250 : failed);
}

TEST(ConcurrentSave, EverySectionAndTheHostDataSurviveEverySave) {
  constexpr int kRounds = 100;
  constexpr int kSavers = 3;
  constexpr int kRuns = 3;
  int lostSections = 0;
  int lostHostData = 0;
  int failedSaves = 0;
  for (int run = 0; run < kRuns; ++run) {
    TempDir dir;
    const std::string path = dir.File("profile.xml");
    WriteBytes(path, HostProfile());
    std::vector<pid_t> savers;
    for (int id = 1; id <= kSavers; ++id) savers.push_back(StartSaver(path, id, kRounds));
    for (pid_t pid : savers) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      failedSaves += WEXITSTATUS(status);
    }
    const pugi::xml_document doc = LoadXml(path);
    for (int id = 1; id <= kSavers; ++id) {
      const pugi::xml_node section =
          doc.child("profile").child(("Preferences" + std::to_string(id)).c_str());
      if (section.child("Round").text().as_int() != kRounds) ++lostSections;
    }
    if (HostValueCount(doc) != 2000) ++lostHostData;
    // No temporary file is left behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
  }
  std::printf(
      "concurrent saves: %d runs x %d savers x %d saves: %d failed, %d sections lost, "
      "host data lost %d times\n",
      kRuns, kSavers, kRounds, failedSaves, lostSections, lostHostData);
  EXPECT_EQ(failedSaves, 0);
  EXPECT_EQ(lostSections, 0);
  EXPECT_EQ(lostHostData, 0);
}

// A save that cannot have the lock within its wait is a failed save, and the
// file is left as the lock holder has it; once the holder is gone (here: a
// process killed while holding it) the next save goes through.
TEST(ConcurrentSave, LockHeldTooLongFailsTheSaveAndADeadHolderHoldsNothing) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "<profile><S><K>1</K></S></profile>");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.Close());
    EXPECT_TRUE(store.SaveWasBusy());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  EXPECT_EQ(ReadBytes(path), "<profile><S><K>1</K></S></profile>");

  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  ::close(ready[0]);
  ::close(ready[1]);
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 3);
    EXPECT_TRUE(store.Close());
    EXPECT_FALSE(store.SaveWasBusy());
  }
  EXPECT_STREQ(LoadXml(path).child("profile").child("S").child("K").text().get(), "3");
}

// The in-use mark of a host process: seen by every other process (through a
// symbolic link too), kept across saves that replace the file, gone when the
// host releases it or dies.
TEST(ProfileInUseMark, SeenByOthersKeptAcrossSavesGoneWithItsHolder) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  const std::string link = dir.File("link.xml");
  WriteBytes(path, "<profile/>");
  std::filesystem::create_symlink("profile.xml", link);
  EXPECT_FALSE(ProfileInUse(path));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t host = ::fork();
  if (host == 0) {
    ProfileInUseMark mark(link);
    (void)!::write(ready[1], mark.Held() ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(ProfileInUse(path));
  EXPECT_TRUE(ProfileInUse(link));
  EXPECT_FALSE(ProfileInUse(dir.File("other.xml")));
  {
    ProfileStore store(path);
    store.WriteInt("S", "K", 1);
    ASSERT_TRUE(store.Close());  // a new inode in place of the marked one
  }
  EXPECT_TRUE(ProfileInUse(path));
  ::kill(host, SIGKILL);
  ASSERT_EQ(::waitpid(host, nullptr, 0), host);
  EXPECT_FALSE(ProfileInUse(path));
  // Released by its holder, in this process.
  {
    ProfileInUseMark mark(path);
    ASSERT_TRUE(mark.Held());
    EXPECT_TRUE(ProfileInUse(path));
    mark.Release();
    EXPECT_FALSE(ProfileInUse(path));
  }
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace quilex
