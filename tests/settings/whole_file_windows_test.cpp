// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file saves and the in-use mark with Windows' own file calls: what a
// replacement keeps, what is written in place or not at all, the save lock
// between threads, recovery copies, and the mark's lifetime.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/profile_in_use.h"
#include "settings/whole_file.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::wstring W(const std::string& s) { return std::filesystem::path(s).wstring(); }

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(W(path).c_str()); }

std::optional<NewContent> Content(std::string bytes) { return NewContent{std::move(bytes), false}; }

TEST(WholeFileWindows, ANewFileIsMadeWholeAndReadBack) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  EXPECT_EQ(SaveWholeFile(path, "<a/>"), FileSave::Replaced);
  const FileReading r = ReadWholeFile(path);
  EXPECT_EQ(r.state, FileRead::Read);
  EXPECT_EQ(r.bytes, "<a/>");
  EXPECT_FALSE(r.copy.has_value());
  // Nothing but the file is left in the folder.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

TEST(WholeFileWindows, AReplacementKeepsTheFilesAttributes) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "old");
  ASSERT_NE(::SetFileAttributesW(W(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            0);
  EXPECT_EQ(SaveWholeFile(path, "new content"), FileSave::Replaced);
  EXPECT_EQ(ReadBytes(path), "new content");
  EXPECT_NE(AttributesOf(path) & FILE_ATTRIBUTE_HIDDEN, 0u) << std::hex << AttributesOf(path);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

TEST(WholeFileWindows, AReadOnlyFileIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "kept");
  ASSERT_NE(::SetFileAttributesW(W(path).c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(SaveWholeFile(path, "lost"), FileSave::NotWritten);
  EXPECT_EQ(ReadBytes(path), "kept");
  ::SetFileAttributesW(W(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

// A replacement would leave the old content under the other name: the file
// is written through its own handle, so both names show the new content.
TEST(WholeFileWindows, AHardLinkedFileIsWrittenInPlaceUnderBothNames) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  const std::string other = dir.File("other.xml");
  WriteBytes(path, "a longer old content than the new one");
  ASSERT_NE(::CreateHardLinkW(W(other).c_str(), W(path).c_str(), nullptr), 0) << ::GetLastError();
  for (const std::string bytes : {"short", "and now a content longer than any before it", ""}) {
    EXPECT_EQ(SaveWholeFile(path, bytes), FileSave::WrittenInPlace);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(ReadBytes(other), bytes);
  }
  // The copy that stood beside during the write is gone.
  EXPECT_EQ(dir.Entries().size(), 2u);
}

// A program that reads the profile without our lock holds it open: a file
// held open cannot be replaced, so the save is written in place instead of
// failing, and nothing is left beside it.
TEST(WholeFileWindows, AFileAnotherProgramHoldsOpenIsStillSaved) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "old");
  HANDLE reader = ::CreateFileW(W(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const FileSave result = SaveWholeFile(path, "new content");
  ::CloseHandle(reader);
  EXPECT_NE(result, FileSave::NotWritten);
  EXPECT_EQ(ReadBytes(path), "new content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"profile.xml"});
}

TEST(WholeFileWindows, WhatIsNoFileIsNotReadOrWritten) {
  TempDir dir;
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  const FileReading f = ReadWholeFile(folder);
  EXPECT_EQ(f.state, FileRead::NotRegular);
  EXPECT_EQ(f.type, FileType::Folder);
  EXPECT_EQ(SaveWholeFile(folder, "x"), FileSave::NotWritten);
  EXPECT_EQ(ReadWholeFile(dir.File("missing")).state, FileRead::Missing);
  EXPECT_EQ(ReadWholeFile(dir.File("no folder\\missing")).state, FileRead::Missing);
  EXPECT_EQ(SaveWholeFile(dir.File("no folder\\file.xml"), "x"), FileSave::NotWritten);
  EXPECT_EQ(SaveWholeFile("", "x"), FileSave::NotWritten);
  WriteBytes(dir.File("big"), std::string(100, 'x'));
  EXPECT_EQ(ReadWholeFile(dir.File("big"), 99).state, FileRead::TooLarge);
  EXPECT_EQ(ReadWholeFile(dir.File("big"), 100).state, FileRead::Read);
}

TEST(WholeFileWindows, ASaveThatWritesNothingCreatesNothing) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  bool asked = false;
  const FileSave result = UpdateWholeFile(path, [&](const FileReading& current) {
    asked = true;
    EXPECT_TRUE(current.bytes.empty());
    return std::optional<NewContent>();
  });
  EXPECT_TRUE(asked);
  EXPECT_EQ(result, FileSave::NotWritten);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(WholeFileWindows, StaleTemporariesOfDeadSavesAreRemoved) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "old");
  const std::string stale = path + std::string(kTemporarySuffix) + "-a1b2c3";
  const std::string notOurs = path + std::string(kTemporarySuffix) + "-longer-name";
  WriteBytes(stale, "half a save");
  WriteBytes(notOurs, "someone's file");
  EXPECT_EQ(SaveWholeFile(path, "new"), FileSave::Replaced);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(notOurs));
}

// A copy that an interrupted in-place write left is offered to the reader
// and to the next save, which removes it once the file is whole again.
TEST(WholeFileWindows, ACopyBesideTheFileIsOfferedAndThenSuperseded) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  const std::string copy = path + std::string(kCopySuffix);
  WriteBytes(path, std::string("\0broken", 7));
  WriteBytes(copy, "<whole/>");
  const FileReading r = ReadWholeFile(path);
  ASSERT_TRUE(r.copy.has_value());
  EXPECT_EQ(*r.copy, "<whole/>");
  EXPECT_EQ(std::filesystem::path(r.copyPath), std::filesystem::path(copy));
  const FileSave result = UpdateWholeFile(path, [](const FileReading& current) {
    EXPECT_TRUE(current.copy.has_value());
    return std::optional<NewContent>(NewContent{current.copy.value_or(""), true});
  });
  EXPECT_EQ(result, FileSave::Replaced);
  EXPECT_EQ(ReadBytes(path), "<whole/>");
  EXPECT_FALSE(std::filesystem::exists(copy));
  // What the recovery replaced is kept aside.
  EXPECT_EQ(ReadBytes(path + std::string(kBrokenSuffix)), std::string("\0broken", 7));
}

// While one save holds the lock (its rewrite waits), another gives up after
// its wait and says it was busy; the first save's content stands.
TEST(WholeFileWindows, ASecondSaveWaitsForTheFirstAndGivesUpBusy) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "old");
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread first([&] {
    UpdateWholeFile(path, [&](const FileReading&) {
      inside.set_value();
      released.wait();
      return Content("first");
    });
  });
  inside.get_future().wait();
  bool busy = false;
  SaveOptions options;
  options.lockWait = std::chrono::milliseconds(50);
  options.busy = &busy;
  EXPECT_EQ(UpdateWholeFile(
                path, [](const FileReading&) { return Content("second"); }, options),
            FileSave::NotWritten);
  EXPECT_TRUE(busy);
  release.set_value();
  first.join();
  EXPECT_EQ(ReadBytes(path), "first");
}

// Each save sees the one before it complete: no appended line is lost.
TEST(WholeFileWindows, SavesAtOnceEachSeeTheOthersWhole) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        SaveOptions options;
        options.lockWait = std::chrono::seconds(20);
        const FileSave r = UpdateWholeFile(
            path,
            [&](const FileReading& current) {
              return Content(current.bytes + std::to_string(t) + ":" + std::to_string(i) + "\n");
            },
            options);
        if (r == FileSave::NotWritten) ++failed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  const std::string all = ReadBytes(path);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string line = std::to_string(t) + ":" + std::to_string(i) + "\n";
      EXPECT_NE(all.find(line), std::string::npos) << line;
    }
  }
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kThreads * kRounds);
}

TEST(WholeFileWindows, SplitFinalTargetNamesTheFolderAndTheFile) {
  TempDir dir;
  std::string folder;
  std::string name;
  ASSERT_TRUE(SplitFinalTarget(dir.File("new.xml"), folder, name));
  EXPECT_EQ(name, "new.xml");
  EXPECT_TRUE(std::filesystem::equivalent(folder, dir.path()));
  EXPECT_FALSE(SplitFinalTarget(dir.File("no folder\\new.xml"), folder, name));
  EXPECT_FALSE(SplitFinalTarget("", folder, name));
}

TEST(ProfileInUseWindows, TheMarkLastsWhileAnyHolderHoldsIt) {
  TempDir dir;
  const std::string path = dir.File("profile.xml");
  WriteBytes(path, "<a/>");
  EXPECT_FALSE(ProfileInUse(path));
  {
    ProfileInUseMark first(path);
    ASSERT_TRUE(first.Held());
    EXPECT_TRUE(ProfileInUse(path));
    // Windows' names are one file in any letter case.
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ProfileInUse(upper));
    EXPECT_FALSE(ProfileInUse(dir.File("other.xml")));
    ProfileInUseMark second(path);
    ASSERT_TRUE(second.Held());
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(ProfileInUse(path));
    // A save replaces the file; the mark stays.
    EXPECT_EQ(SaveWholeFile(path, "<b/>"), FileSave::Replaced);
    EXPECT_TRUE(ProfileInUse(path));
    ProfileInUseMark moved = std::move(second);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(ProfileInUse(path));
  }
  EXPECT_FALSE(ProfileInUse(path));
  // A profile whose folder is not there gets no mark.
  EXPECT_FALSE(ProfileInUseMark(dir.File("no folder\\profile.xml")).Held());
}

}  // namespace
}  // namespace quilex
