// SPDX-License-Identifier: GPL-2.0-or-later
// The host string rules of the 32-bit build (sdk/vexa_plugin32.h) against the
// test host's string manager: text in place only when the block is ours alone
// and large enough, else a new block from the same manager with the old one
// released; releases that free exactly at the last reference; locked blocks
// never freed by us.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/vexa_plugin32.h"
#include "sim/winhost/host_strings.h"

namespace {

using vexa::HostString;
using winhost::TestStringManager;

std::string Text(const HostString& s) { return std::string(vexa::HostStringText(s)); }

TEST(HostString32, AssignmentKeepsOrReplacesTheBlockByShareAndSize) {
  struct Case {
    const char* name;
    const char* before;
    bool shared;  // another object holds the same block
    const char* after;
    bool sameBlock;
  };
  const Case cases[] = {
      {"unshared, shorter", "SPINDLE ON", false, "OFF", true},
      {"unshared, same length", "ABCD", false, "WXYZ", true},
      {"unshared, to empty", "ABCD", false, "", true},
      {"unshared, longer", "OFF", false, "SPINDLE ON", false},
      {"shared, shorter", "SPINDLE ON", true, "OFF", false},
      {"empty block", "", false, "X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStringManager strings;
    HostString s = strings.Make(c.before);
    HostString other;
    if (c.shared) other = TestStringManager::Copy(s);
    const char* oldText = s.text;
    const int liveBefore = strings.LiveBlocks();

    ASSERT_TRUE(vexa::AssignHostString(s, c.after));
    EXPECT_EQ(Text(s), c.after);
    EXPECT_EQ(s.text[std::strlen(c.after)], '\0');
    EXPECT_EQ(s.text == oldText, c.sameBlock);
    EXPECT_EQ(vexa::HostStringRefs(s), 1);
    EXPECT_EQ(vexa::HostStringManagerOf(s), &strings);
    if (c.shared) {
      // The other holder keeps its text, now alone in its block.
      EXPECT_EQ(Text(other), c.before);
      EXPECT_EQ(vexa::HostStringRefs(other), 1);
      EXPECT_EQ(strings.LiveBlocks(), liveBefore + 1);
      vexa::ReleaseHostString(other);
    } else if (!c.sameBlock && c.before[0] != '\0') {
      // The old block went back to the manager.
      EXPECT_EQ(strings.LiveBlocks(), liveBefore);
    }
    vexa::ReleaseHostString(s);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(strings.LiveBlocks(), 0);
    EXPECT_EQ(strings.NilRefs(), 2);
  }
}

TEST(HostString32, ReleaseFreesAtTheLastReferenceAndNeverALockedBlock) {
  TestStringManager strings;
  HostString a = strings.Make("C:\\Vexa3\\Profiles\\Mill.xml");
  HostString b = TestStringManager::Copy(a);  // as the host passes a by value
  EXPECT_EQ(vexa::HostStringRefs(a), 2);
  vexa::ReleaseHostString(b);
  EXPECT_EQ(vexa::HostStringRefs(a), 1);
  EXPECT_EQ(strings.LiveBlocks(), 1);
  EXPECT_EQ(Text(a), "C:\\Vexa3\\Profiles\\Mill.xml");
  vexa::ReleaseHostString(a);
  EXPECT_EQ(strings.LiveBlocks(), 0);

  // A locked block: written in place when the text fits, never released.
  HostString locked = strings.Make("LOCKED TEXT");
  unsigned char* refs =
      reinterpret_cast<unsigned char*>(locked.text) + vexa::assumed::kStringRefsField;
  vexa::StoreI32(refs, vexa::assumed::kStringLockedRefs);
  const char* block = locked.text;
  ASSERT_TRUE(vexa::AssignHostString(locked, "NEW"));
  EXPECT_EQ(locked.text, block);
  EXPECT_EQ(Text(locked), "NEW");
  HostString view = locked;
  vexa::ReleaseHostString(view);
  EXPECT_EQ(strings.LiveBlocks(), 1);
  EXPECT_EQ(vexa::LoadI32(refs), vexa::assumed::kStringLockedRefs);
  vexa::StoreI32(refs, 1);
  vexa::ReleaseHostString(locked);
  EXPECT_EQ(strings.LiveBlocks(), 0);
}

// A manager that has no memory left: the string keeps what it had.
class ExhaustedManager final : public vexa::HostStringManager {
 public:
  void* Allocate(int, int) override { return nullptr; }
  void Free(void*) override { ++frees; }
  void* Reallocate(void*, int, int) override { return nullptr; }
  void* GetNilString() override { return nullptr; }
  vexa::HostStringManager* Clone() override { return this; }
  int frees = 0;
};

TEST(HostString32, WithoutABlockOrMemoryTheStringKeepsItsText) {
  HostString none;
  EXPECT_FALSE(vexa::AssignHostString(none, "X"));
  EXPECT_EQ(Text(none), "");

  ExhaustedManager manager;
  unsigned char block[vexa::assumed::kStringHeaderSize + 4] = {};
  char* text = reinterpret_cast<char*>(block + vexa::assumed::kStringHeaderSize);
  vexa::StorePointer<vexa::HostStringManager>(
      reinterpret_cast<unsigned char*>(text) + vexa::assumed::kStringManagerField, &manager);
  vexa::StoreI32(reinterpret_cast<unsigned char*>(text) + vexa::assumed::kStringLengthField, 2);
  vexa::StoreI32(reinterpret_cast<unsigned char*>(text) + vexa::assumed::kStringAllocatedField, 2);
  vexa::StoreI32(reinterpret_cast<unsigned char*>(text) + vexa::assumed::kStringRefsField, 1);
  std::memcpy(text, "OK", 3);
  HostString s;
  s.text = text;
  EXPECT_FALSE(vexa::AssignHostString(s, "LONGER THAN TWO"));
  EXPECT_EQ(s.text, text);
  EXPECT_EQ(Text(s), "OK");
  EXPECT_EQ(manager.frees, 0);

  // A negative length, as a broken host block might hold, reads as empty.
  vexa::StoreI32(reinterpret_cast<unsigned char*>(text) + vexa::assumed::kStringLengthField, -5);
  EXPECT_EQ(Text(s), "");
}

}  // namespace
