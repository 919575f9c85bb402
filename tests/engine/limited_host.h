// SPDX-License-Identifier: GPL-2.0-or-later
// A fake host whose user-label table is shorter than the default, to show
// that label numbers past its end are neither read nor written.
#pragma once

#include <stdexcept>

#include "tests/fakes/fake_host.h"

namespace quilex::testing {

class LimitedHost : public FakeHost {
 public:
  explicit LimitedHost(int labelCount) : m_labelCount(labelCount) {}
  int LabelCount() const override { return m_labelCount; }
  std::string_view Label(int n) const override {
    if (!HasLabel(n)) throw std::out_of_range("label read past the host's table");
    return FakeHost::Label(n);
  }
  void SetLabel(int n, std::string_view text) override {
    if (!HasLabel(n)) throw std::out_of_range("label written past the host's table");
    FakeHost::SetLabel(n, text);
  }

 private:
  int m_labelCount;
};

}  // namespace quilex::testing
