// SPDX-License-Identifier: GPL-2.0-or-later
// A signed 32-bit number as decimal text in a stack buffer: the same text as
// "%i", without the cost of the printf machinery on every pass.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quilex {

class IntText {
 public:
  explicit IntText(int32_t value) {
    m_size =
        static_cast<std::size_t>(std::to_chars(m_text, m_text + sizeof m_text, value).ptr - m_text);
  }
  std::string_view View() const { return {m_text, m_size}; }

 private:
  char m_text[12];  // "-2147483648"
  std::size_t m_size;
};

}  // namespace quilex
