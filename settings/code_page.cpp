// SPDX-License-Identifier: GPL-2.0-or-later
// Single-byte code pages and their conversion to and from UTF-8.
#include "settings/code_page.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quilex {
namespace {

// Characters of Windows-1252 bytes 0x80..0x9F; the other bytes are their own
// code points.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The range test keeps the index inside the 32 entries: byte 0x80 reads entry 0 (U+20AC) and byte
// 0x9F entry 31 (U+0178).
std::optional<char32_t> Windows1252Char(uint8_t b) {
  return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b};
}
std::optional<char32_t> Latin1Char(uint8_t b) { return char32_t{b}; }
std::optional<char32_t> AsciiChar(uint8_t b) {
  // The optional is spelled out because a plain char32_t and std::nullopt have no common type for
  // the conditional.
  return b < 0x80 ? std::optional<char32_t>(b) : std::nullopt;
}

// These objects live as long as the program, so the pointers in kNames and the references handed
// out by the accessors below stay valid.
constexpr CodePage kWindows1252(&Windows1252Char);
constexpr CodePage kLatin1(&Latin1Char);
constexpr CodePage kAscii(&AsciiChar);

struct NamedPage {
  std::string_view name;
  const CodePage* page;
};

// The names an XML declaration may give these pages: the registered names and
// their aliases.
constexpr NamedPage kNames[] = {
    {"windows-1252", &kWindows1252},
    {"cp1252", &kWindows1252},
    {"x-cp1252", &kWindows1252},
    {"cswindows1252", &kWindows1252},
    {"iso-8859-1", &kLatin1},
    {"iso_8859-1", &kLatin1},
    {"iso_8859-1:1987", &kLatin1},
    {"iso8859-1", &kLatin1},
    {"iso-ir-100", &kLatin1},
    {"latin1", &kLatin1},
    {"l1", &kLatin1},
    {"ibm819", &kLatin1},
    {"cp819", &kLatin1},
    {"csisolatin1", &kLatin1},
    {"us-ascii", &kAscii},
    {"ascii", &kAscii},
    {"us", &kAscii},
    {"ansi_x3.4-1968", &kAscii},
    {"ansi_x3.4-1986", &kAscii},
    {"iso-ir-6", &kAscii},
    {"iso_646.irv:1991", &kAscii},
    {"iso646-us", &kAscii},
    {"ibm367", &kAscii},
    {"cp367", &kAscii},
    {"csascii", &kAscii},
};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: std::tolower is undefined for a negative char.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// U+00E9 takes two bytes: 0xC0 | 3 and 0x80 | 0x29, which is C3 A9. U+20AC takes three: E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Every character of these code pages lies in the basic plane.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// In Windows-1252, U+20AC is found by the loop at byte 0x80, while U+0080 has no byte, since 0x80
// is already the euro sign. An empty CharOf result equals no character, so undefined bytes are
// passed over. The loop can start at 0x80 because all three pages keep the lower bytes' own
// numbers.
std::optional<uint8_t> CodePage::ByteOf(char32_t ch) const {
  // Most text is ASCII and most pages keep a byte's own number: try that first.
  if (ch < 0x100 && CharOf(static_cast<uint8_t>(ch)) == ch) return static_cast<uint8_t>(ch);
  // The counter is wider than a byte: a uint8_t would wrap to 0 and never reach 0x100.
  for (unsigned b = 0x80; b < 0x100; ++b) {
    if (CharOf(static_cast<uint8_t>(b)) == ch) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

const CodePage& Windows1252() { return kWindows1252; }
const CodePage& Latin1() { return kLatin1; }
const CodePage& Ascii() { return kAscii; }

const CodePage* SingleByteCodePageNamed(std::string_view name) {
  for (const NamedPage& n : kNames) {
    if (SameNameIgnoringCase(n.name, name)) return n.page;
  }
  return nullptr;
}

// `bytes` must not be a view of `utf8`, which is cleared before the first byte is read. The
// reservation is only a lower bound, as a byte may grow to three.
bool DecodeCodePage(std::string_view bytes, const CodePage& page, std::string& utf8) {
  utf8.clear();
  utf8.reserve(bytes.size());
  for (char c : bytes) {
    const std::optional<char32_t> ch = page.CharOf(static_cast<uint8_t>(c));
    if (!ch) return false;
    AppendUtf8(utf8, *ch);
  }
  return true;
}

// `at` must be below text.size(), as the first byte is read unchecked. Each call moves `at` by at
// least one, so a caller's loop ends.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
  const auto b0 = static_cast<uint8_t>(text[at]);
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  // Sequence length and the allowed range of the second byte, which rules
  // out over-long forms, surrogates and code points past U+10FFFF.
  std::size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // Stray continuation bytes, C0, C1 and F5..FF match no branch, so the length stays 0 and marks
  // them malformed.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  }
  // The length is tested before any later byte is read, so a sequence cut off by the end of the
  // text counts as malformed.
  bool valid = length != 0 && at + length <= text.size();
  if (valid) {
    const auto b1 = static_cast<uint8_t>(text[at + 1]);
    valid = b1 >= low && b1 <= high;
    for (std::size_t k = 2; valid && k < length; ++k) {
      valid = IsContinuation(static_cast<uint8_t>(text[at + k]));
    }
  }
  if (!valid) {
    ++at;
    return std::nullopt;
  }
  // The shift leaves the lead byte's payload bits: mask 0x1F for length 2, 0x0F for 3, 0x07 for 4.
  // E2 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t cp = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    cp = (cp << 6) | (static_cast<uint8_t>(text[at + k]) & 0x3F);
  }
  at += length;
  return cp;
}

namespace {

// Both pages the host's texts may be in have a character for every byte.
std::string ToUtf8(std::string_view text, const CodePage& page) {
  std::string out;
  DecodeCodePage(text, page, out);
  return out;
}

std::string FromUtf8(std::string_view text, const CodePage& page) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::optional<char32_t> ch = NextUtf8(text, i);
    const std::optional<uint8_t> byte = ch ? page.ByteOf(*ch) : std::nullopt;
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

}  // namespace

const CodePage& CodePageOfAnsi(unsigned ansiCodePage) {
  return ansiCodePage == 28591 ? Latin1() : Windows1252();
}

// The system is asked once, at the first call; a later change of its code page goes unnoticed.
const CodePage& HostCodePage() {
  static const CodePage& page = CodePageOfAnsi(SystemAnsiCodePage());
  return page;
}

std::string HostToUtf8(std::string_view text) { return ToUtf8(text, HostCodePage()); }
std::string Utf8ToHost(std::string_view text) { return FromUtf8(text, HostCodePage()); }

// The page is fixed here, whatever the host uses: byte 0x80 becomes U+20AC, where HostToUtf8 on a
// 28591 system gives U+0080.
std::string Cp1252ToUtf8(std::string_view text) { return ToUtf8(text, kWindows1252); }

std::string Utf8ToCp1252(std::string_view text) { return FromUtf8(text, kWindows1252); }

}  // namespace quilex
