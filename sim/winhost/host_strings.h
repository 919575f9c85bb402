// SPDX-License-Identifier: GPL-2.0-or-later
// The test host's side of the host string: a string manager that makes
// blocks in the assumed layout (sdk/vexa_host_assumptions.h), counts the
// blocks alive, and can tell whether a plug-in released what it was given.
#pragma once

#include <string>
#include <string_view>

#include "sdk/vexa_plugin32.h"

namespace winhost {

class TestStringManager final : public vexa::HostStringManager {
 public:
  TestStringManager();
  ~TestStringManager();
  TestStringManager(const TestStringManager&) = delete;
  TestStringManager& operator=(const TestStringManager&) = delete;

  void* Allocate(int chars, int charSize) override;
  void Free(void* header) override;
  void* Reallocate(void* header, int chars, int charSize) override;
  void* GetNilString() override;  // adds a reference
  vexa::HostStringManager* Clone() override { return this; }

  // A string object holding `text` in a block of its own (count 1), or the
  // shared empty block for an empty text.
  vexa::HostString Make(std::string_view text);
  // The copy the host's compiler makes for a by-value argument: the same
  // block, its count raised.
  static vexa::HostString Copy(const vexa::HostString& s);

  int LiveBlocks() const { return m_live; }
  int32_t NilRefs() const;

 private:
  unsigned char* m_nil;  // the shared empty block, never freed
  int m_live = 0;
};

}  // namespace winhost
