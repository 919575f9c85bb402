// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's 8-bit texts and the code pages a profile document may be
// written in. The host runs in the Windows-1252 code page, so that is the code
// page of every 8-bit text the plug-in keeps or shows (messages, labels, its
// own name); the profile document may be UTF-8, UTF-16 or a single-byte code
// page named by its declaration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

// A single-byte code page: each byte is one character, or none.
class CodePage {
 public:
  using CharOfFn = std::optional<char32_t> (*)(uint8_t byte);
  explicit constexpr CodePage(CharOfFn charOf) : m_charOf(charOf) {}

  std::optional<char32_t> CharOf(uint8_t byte) const { return m_charOf(byte); }
  std::optional<uint8_t> ByteOf(char32_t ch) const;

 private:
  CharOfFn m_charOf;
};

// Windows-1252. The five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) are the control characters of the same number, as the host's own
// conversion has them, so every byte is a character and survives a round trip.
const CodePage& Windows1252();
const CodePage& Latin1();  // ISO-8859-1: byte b is U+00bb
const CodePage& Ascii();   // US-ASCII: bytes 0x80..0xFF are no character

// The code page of an XML encoding name (IANA names and aliases, any letter
// case), or null when the name is not one of the single-byte pages above.
const CodePage* SingleByteCodePageNamed(std::string_view name);

// Every byte becomes its character, in UTF-8. False (and `utf8` unspecified)
// when a byte is no character of the page.
bool DecodeCodePage(std::string_view bytes, const CodePage& page, std::string& utf8);

// The next character of UTF-8 text at `at`, which moves past it; none for a
// malformed sequence, past which `at` moves by one byte.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at);

// The code page of the host's 8-bit texts. The host is made for
// Windows-1252; on Windows it runs in the system's ANSI code page, which is
// taken when it is one of the single-byte pages above that differs from
// Windows-1252 (ISO-8859-1, 28591). US-ASCII (20127) is Windows-1252's first
// half, and a page of another script or a multi-byte one has no table here:
// they are Windows-1252.
const CodePage& HostCodePage();
// The page HostCodePage gives for an ANSI code page number.
const CodePage& CodePageOfAnsi(unsigned ansiCodePage);
// The system's ANSI code page number: GetACP on Windows, 1252 elsewhere (the
// host's own, as the Linux hosts have it). The one system call of this file
// (code_page_linux.cpp, code_page_windows.cpp).
unsigned SystemAnsiCodePage();

// Every byte becomes its character in the host's code page, in UTF-8.
std::string HostToUtf8(std::string_view text);
// Every character becomes its byte in the host's code page; a character the
// page cannot show, and every byte of a malformed UTF-8 sequence, becomes '?'.
std::string Utf8ToHost(std::string_view text);

// Every byte becomes its Windows-1252 character, in UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// Every character becomes its Windows-1252 byte; a character the code page
// cannot show, and every byte of a malformed UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace quilex
