// SPDX-License-Identifier: GPL-2.0-or-later
// A save killed at a random moment, hundreds of times in each save path (a
// plain file and a symbolic link, replaced; a second hard link, another
// user's file and a folder we may not write, written in place), and saves on a
// full file system: the next load always finds the old profile or the new,
// never one cut short or mixed, and never runs on defaults.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "settings/profile_store.h"
#include "settings/whole_file.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr uid_t kUs = 4242;  // the unprivileged saver, when we are root
constexpr gid_t kOurGroup = 4242;
constexpr uid_t kOther = 4343;

bool AsRoot() { return ::geteuid() == 0; }

// A profile of about `size` bytes of host data, and the round it was saved in.
std::string Profile(int round, std::size_t size) {
  std::string host;
  for (int i = 0; host.size() < size; ++i) {
    host += "    <V" + std::to_string(i) + ">host value " + std::to_string(i) + "</V" +
            std::to_string(i) + ">\n";
  }
  return "<?xml version=\"1.0\"?>\n<profile>\n  <Host>\n" + host +
         "  </Host>\n  <Preferences1>\n    <Round>" + std::to_string(round) +
         "</Round>\n  </Preferences1>\n</profile>\n";
}

enum class Path : uint8_t { Plain, Symlink, HardLink, OtherOwner, UnwritableFolder };

struct KillCase {
  const char* name;
  Path path;
  FileSave how;  // the save path the case takes
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// What the next program reads: the round, or -1 when the profile is lost.
int RoundOnLoad(const std::string& path, bool& recovered) {
  const ProfileStore store = ProfileStore::ReadOnly(path);
  recovered = !store.load().recovered.empty();
  if (store.load().fault != ProfileFault::None) return -1;
  if (store.ReadString("Host", "V0", "") != "host value 0") return -1;  // the host's data
  return store.ReadInt("Preferences1", "Round", -1);
}

class KillDuringSave : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillDuringSave, TheNextLoadFindsTheOldProfileOrTheNew) {
  const KillCase& c = GetParam();
  const bool needsOtherUser = c.path == Path::OtherOwner;
  if (needsOtherUser && !AsRoot()) GTEST_SKIP() << "needs root to set up another user's file";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path folder = dir.path() / "profiles";
  const fs::path home = dir.path() / "home";
  fs::create_directory(folder);
  fs::create_directory(home);
  fs::path file = folder / "profile.xml";
  std::string path = file.string();
  constexpr std::size_t kSize = 3u << 20;  // 3 MB
  WriteBytes(file, Profile(0, kSize));
  const uid_t saver = AsRoot() ? kUs : ::geteuid();
  if (AsRoot()) {
    ASSERT_EQ(::chown(home.c_str(), kUs, kOurGroup), 0);
    ASSERT_EQ(::chown(folder.c_str(), kUs, kOurGroup), 0);
    ASSERT_EQ(::chown(file.c_str(), kUs, kOurGroup), 0);
  }
  switch (c.path) {
    case Path::Plain:
      break;
    case Path::Symlink:
      path = (folder / "link.xml").string();
      fs::create_symlink("profile.xml", path);
      if (AsRoot()) {
        ASSERT_EQ(::lchown(path.c_str(), kUs, kOurGroup), 0);
      }
      break;
    case Path::HardLink:
      fs::create_hard_link(file, folder / "second.xml");
      break;
    case Path::OtherOwner:
      ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
      ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
      break;
    case Path::UnwritableFolder:
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
      break;
  }

  // One save as the saver; the child's exit status is the save's result. The
  // kill comes `killAfter` after the save itself (the close) has begun.
  std::chrono::microseconds closeTook{};
  const auto saveInChild = [&](int round, std::chrono::microseconds killAfter, bool kill) {
    int started[2];
    if (::pipe(started) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(started[0]);
      if (AsRoot()) {
        const gid_t groups[] = {kOurGroup};
        if (::setgroups(1, groups) != 0 || ::setgid(kOurGroup) != 0 || ::setuid(saver) != 0) {
          ::_exit(100);
        }
      }
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_STATE_HOME");
      ProfileStore store(path);
      store.WriteInt("Preferences1", "Round", round);
      (void)!::write(started[1], "s", 1);
      ::_exit(store.Close() ? 0 : 1);
    }
    ::close(started[1]);
    char byte = 0;
    const bool began = ::read(started[0], &byte, 1) == 1;
    ::close(started[0]);
    const auto closeStart = std::chrono::steady_clock::now();
    if (kill && began) {
      std::this_thread::sleep_for(killAfter);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    closeTook = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - closeStart);
    return status;
  };

  // What the saver's next load finds (the same user: a copy of a file in a
  // folder that user may not write stands in the user's own state folder).
  const auto loadAsSaver = [&](bool& recovered) {
    int answer[2];
    if (::pipe(answer) != 0) return -2;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(answer[0]);
      if (AsRoot() && (::setgid(kOurGroup) != 0 || ::setuid(saver) != 0)) ::_exit(100);
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_STATE_HOME");
      bool fromCopy = false;
      const int result[2] = {RoundOnLoad(path, fromCopy), fromCopy ? 1 : 0};
      (void)!::write(answer[1], result, sizeof result);
      ::_exit(0);
    }
    ::close(answer[1]);
    int result[2] = {-2, 0};
    if (::read(answer[0], result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
      result[0] = -2;
    }
    ::close(answer[0]);
    ::waitpid(pid, nullptr, 0);
    recovered = result[1] != 0;
    return result[0];
  };

  // One save left alone: it must take the path the case is about, and it
  // gives the time a save takes here.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(saveInChild(1, {}, false), 0);
  const auto took = closeTook;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino != before.st_ino, c.how == FileSave::Replaced) << "not the case's save path";
  bool recovered = false;
  ASSERT_EQ(loadAsSaver(recovered), 1);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUILEX_UNDER_EMULATION)
  // An instrumented or emulated build is many times slower; the figures come
  // from the plain native build.
  constexpr int kKills = 60;
#else
  constexpr int kKills = 300;
#endif
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay(0, took.count() * 2);
  int lastSaved = 1;
  int lost = 0;
  int recoveries = 0;
  int completed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const int round = lastSaved + 1;
    const int status = saveInChild(round, std::chrono::microseconds(delay(random)), true);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++completed;
    const int found = loadAsSaver(recovered);
    if (recovered) ++recoveries;
    if (found != lastSaved && found != round) {
      ++lost;
      ADD_FAILURE() << "kill " << kill << ": the load found round " << found << ", not "
                    << lastSaved << " or " << round;
      WriteBytes(file, Profile(lastSaved, kSize));  // go on from a whole profile
      continue;
    }
    lastSaved = found;
  }
  // The hard link's other name sees the same profile.
  if (c.path == Path::HardLink) {
    EXPECT_EQ(ReadBytes((folder / "second.xml").string()), ReadBytes(file.string()));
  }
  std::printf(
      "%s: %d kills during a save of a 3 MB profile (the save in the close takes %ld us): %d lost "
      "or "
      "cut, %d loads recovered from the copy, %d saves finished before the kill\n",
      c.name, kKills, static_cast<long>(took.count()), lost, recoveries, completed);
  EXPECT_EQ(lost, 0);
  // A save that runs to its end leaves nothing behind but what it kept.
  ASSERT_EQ(saveInChild(lastSaved + 1, {}, false), 0);
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "profile.xml" || name == "link.xml" || name == "second.xml" ||
                name == "profile.xml.quilex-broken")
        << name;
  }
  fs::permissions(folder, fs::perms::owner_all);
}

// clang-format off
const KillCase kKillCases[] = {
    {"Plain",            Path::Plain,            FileSave::Replaced},
    {"Symlink",          Path::Symlink,          FileSave::Replaced},
    {"HardLink",         Path::HardLink,         FileSave::WrittenInPlace},
    {"OtherOwner",       Path::OtherOwner,       FileSave::WrittenInPlace},
    {"UnwritableFolder", Path::UnwritableFolder, FileSave::WrittenInPlace},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Paths, KillDuringSave, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& p) { return p.param.name; });

// The in-place path's order, seen from the file: space is reserved and a
// complete copy flushed beside the file before its first byte changes, and a
// load that finds the file broken while the copy stands recovers from it,
// says so, and the next save keeps the broken bytes aside.
TEST(InPlaceRecovery, ABrokenFileWithACompleteCopyBesideItIsRecovered) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  const std::string copy = path + std::string(kCopySuffix);
  const std::string whole = Profile(7, 1000);
  const std::string cut = std::string("\0", 1) + whole.substr(1, whole.size() / 2);
  WriteBytes(path, cut);
  WriteBytes(copy, whole);
  {
    const ProfileStore store = ProfileStore::ReadOnly(path);
    EXPECT_EQ(store.load().fault, ProfileFault::None) << store.load().message;
    EXPECT_NE(store.load().recovered.find("was left broken by an interrupted save"),
              std::string::npos);
    EXPECT_NE(store.load().recovered.find(copy), std::string::npos) << store.load().recovered;
    EXPECT_EQ(store.ReadInt("Preferences1", "Round", -1), 7);
  }
  EXPECT_EQ(ReadBytes(path), cut);  // a read-only load mends nothing
  {
    ProfileStore store(path);
    EXPECT_FALSE(store.load().recovered.empty());
    store.WriteInt("Preferences1", "Round", 8);
    EXPECT_TRUE(store.Close());
  }
  EXPECT_EQ(ReadBytes(path), Profile(8, 1000));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadBytes(path + std::string(kBrokenSuffix)), cut);
  // A copy beside a sound file is stale: the file wins, the next save drops it.
  WriteBytes(copy, Profile(3, 1000));
  {
    ProfileStore store(path);
    EXPECT_TRUE(store.load().recovered.empty());
    EXPECT_EQ(store.ReadInt("Preferences1", "Round", -1), 8);
  }
  EXPECT_FALSE(fs::exists(copy));
}

// An in-place save killed exactly while it writes (the file size limit's
// signal ends it once the file would grow past the limit): the next load
// finds the old profile or the new, and both names show the same one.
TEST(InPlaceRecovery, ASaveKilledInTheMiddleOfItsWriteLosesNothing) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  const std::string second = dir.File("second.xml");
  const std::string old = Profile(1, 1u << 20);
  WriteBytes(path, old);
  fs::create_hard_link(path, second);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit small{old.size() + 50000, old.size() + 50000};
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0) {
      ::_exit(100);
    }
    ProfileStore store(path);
    store.WriteString("Preferences1", "Grown", std::string(100000, 'g'));
    store.WriteInt("Preferences1", "Round", 2);
    ::_exit(store.Close() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 100);
  const ProfileStore store = ProfileStore::ReadOnly(path);
  EXPECT_EQ(store.load().fault, ProfileFault::None) << store.load().message;
  const int round = store.ReadInt("Preferences1", "Round", -1);
  EXPECT_TRUE(round == 1 || round == 2) << round;
  EXPECT_EQ(ReadBytes(second), ReadBytes(path));
}

// Saves on a small file system that is full: every save fails before it
// changes anything, in place (a hard-linked profile grown by 1 MB) and by
// replacement, and both names keep the whole old profile.
TEST(FullDisk, ASaveThatDoesNotFitChangesNothing) {
  // A mount namespace of its own, so that the mount goes with the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    char pattern[] = "/tmp/quilex-full-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) ::_exit(77);
    const std::string mnt = pattern;
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") != 0) ::_exit(77);
    int failures = 0;
    const auto check = [&failures](bool ok, const char* what) {
      if (!ok) {
        std::fprintf(stderr, "full disk: %s\n", what);
        ++failures;
      }
    };
    const std::string linked = mnt + "/linked.xml";
    const std::string plain = mnt + "/plain.xml";
    const std::string old = Profile(1, 1u << 20);
    WriteBytes(linked, old);
    ::link(linked.c_str(), (mnt + "/second.xml").c_str());
    WriteBytes(plain, Profile(1, 100000));
    // Fill the file system, then leave some 200 KB free: the grown profile
    // needs 1 MB more.
    {
      FILE* f = std::fopen((mnt + "/filler").c_str(), "wb");
      std::string block(4096, 'x');
      while (f != nullptr && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
             std::fflush(f) == 0) {
      }
      if (f != nullptr) std::fclose(f);
      std::error_code ec;
      const auto size = fs::file_size(mnt + "/filler", ec);
      fs::resize_file(mnt + "/filler", size > 200000 ? size - 200000 : 0, ec);
    }
    {
      ProfileStore store(linked);
      store.WriteString("Preferences1", "Big", std::string(1u << 20, 'y'));
      check(!store.Close(), "the grown hard-linked profile was reported saved");
    }
    check(ReadBytes(linked) == old, "the hard-linked profile changed");
    check(ReadBytes(mnt + "/second.xml") == old, "its second name changed");
    {
      ProfileStore store(plain);
      store.WriteString("Preferences1", "Big", std::string(1u << 20, 'y'));
      check(!store.Close(), "the grown plain profile was reported saved");
    }
    check(ReadBytes(plain) == Profile(1, 100000), "the plain profile changed");
    // With room for the new content and its copy, the save goes through.
    {
      std::error_code ec;
      const auto size = fs::file_size(mnt + "/filler", ec);
      fs::resize_file(mnt + "/filler", size > 1500000 ? size - 1500000 : 0, ec);
    }
    {
      ProfileStore store(linked);
      store.WriteInt("Preferences1", "Round", 2);
      check(store.Close(), "a save that fits failed");
    }
    check(ReadBytes(mnt + "/second.xml") == Profile(2, 1u << 20), "the fitting save is not there");
    for (const auto& e : fs::directory_iterator(mnt)) {
      const std::string name = e.path().filename().string();
      check(name == "linked.xml" || name == "second.xml" || name == "plain.xml" || name == "filler",
            "a file was left behind");
    }
    ::umount(mnt.c_str());
    ::rmdir(mnt.c_str());
    ::_exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root or a user namespace)";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the messages above";
}

}  // namespace
}  // namespace quilex
