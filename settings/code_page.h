// Conversion between the plug-in's 8-bit texts and the UTF-8 of the profile
// document. The host runs in the Windows-1252 code page, so that is the code
// page of every 8-bit text the plug-in keeps (messages, labels).
#pragma once

#include <string>
#include <string_view>

namespace quilex {

// Every byte becomes its Windows-1252 character. The five bytes that code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control
// characters of the same number, as the host's own conversion does, so every
// byte survives a round trip.
std::string Cp1252ToUtf8(std::string_view text);

// Every character becomes its Windows-1252 byte; a character the code page
// cannot show, and every byte of a malformed UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace quilex
