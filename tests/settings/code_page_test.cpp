// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows-1252 <-> UTF-8 conversion of the profile's texts, and the
// host's code page.
#include "settings/code_page.h"

#include <gtest/gtest.h>

namespace quilex {
namespace {

TEST(CodePage, EveryByteSurvivesARoundTrip) {
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Cp1252ToUtf8(byte);
    EXPECT_EQ(Utf8ToCp1252(utf8), byte) << b;
    EXPECT_EQ(utf8.size() == 1, b < 0x80) << b;
  }
}

TEST(CodePage, KnownCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xB0", "\xC2\xB0"},      // degree sign
      {"\xE9", "\xC3\xA9"},      // e acute
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x93", "\xE2\x80\x9C"},  // left double quotation mark
      {"\x9F", "\xC5\xB8"},      // Y diaeresis
      {"\x81", "\xC2\x81"},      // undefined byte: the control character of its number
      {"abc", "abc"},
  };
  for (const auto& [cp1252, utf8] : cases) {
    EXPECT_EQ(Cp1252ToUtf8(cp1252), utf8);
    EXPECT_EQ(Utf8ToCp1252(utf8), cp1252);
  }
}

TEST(CodePage, UnrepresentableAndMalformedBecomeQuestionMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xC4\x80", "?"},             // U+0100: no byte for it
      {"\xF0\x9F\x98\x80", "?"},     // beyond the basic plane
      {"\xC2\x80", "?"},             // U+0080: byte 0x80 is the euro sign
      {"a\xFFz", "a?z"},             // never valid
      {"\xC3", "?"},                 // cut sequence
      {"\xC3z", "?z"},               // continuation missing
      {"\xC0\xAF", "??"},            // over-long '/'
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
      {"\x80", "?"},                 // lone continuation
  };
  for (const auto& [utf8, cp1252] : cases) EXPECT_EQ(Utf8ToCp1252(utf8), cp1252) << utf8;
}

// The ANSI code page decides the host's page only where it has a table of
// its own that differs from Windows-1252; byte 0x80 tells the two apart.
TEST(CodePage, TheHostsPageFollowsTheAnsiCodePage) {
  const std::vector<std::pair<unsigned, char32_t>> cases = {
      {1252, U'\u20AC'},   // Windows-1252: the euro sign
      {28591, U'\u0080'},  // ISO-8859-1: the control character
      {20127, U'\u20AC'},  // US-ASCII is Windows-1252's first half
      {932, U'\u20AC'},    // a multi-byte page has no table here
      {65001, U'\u20AC'},  // nor has UTF-8
  };
  for (const auto& [acp, euroByte] : cases) {
    EXPECT_EQ(CodePageOfAnsi(acp).CharOf(0x80), euroByte) << acp;
  }
  // The host's texts, in whatever page that is, keep every byte.
  EXPECT_EQ(&HostCodePage(), &CodePageOfAnsi(SystemAnsiCodePage()));
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToHost(HostToUtf8(byte)), byte) << b;
  }
}

}  // namespace
}  // namespace quilex
