// SPDX-License-Identifier: GPL-2.0-or-later
// The small JSON the Windows test host reads and writes: a value tree, a
// parser for the host state it is given, and a writer whose output has the
// layout of vexa-sim's (keys in order, four blanks an indent level, integers
// without a point, other numbers in their shortest form), so that the two
// hosts' files compare byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace winhost {

struct Json {
  enum class Kind : uint8_t { Null, Bool, Integer, Double, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<Json> items;
  std::map<std::string, Json> members;  // ordered by key, as the writer wants

  static Json Bool(bool b);
  static Json Int(int64_t i);
  static Json Double(double d);
  static Json String(std::string s);
  static Json Array();
  static Json Object();

  bool IsNumber() const { return kind == Kind::Integer || kind == Kind::Double; }
  double AsDouble() const { return kind == Kind::Integer ? static_cast<double>(integer) : number; }
  const Json* Find(const std::string& key) const;
};

// False with a reason on a malformed document.
bool ParseJson(const std::string& text, Json* out, std::string* error);
// The document as vexa-sim writes it, ending in a newline.
std::string WriteJson(const Json& value);

// 8-bit host text (each byte one character, as Latin-1) to and from UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);
std::string Utf8ToLatin1(const std::string& text);

}  // namespace winhost
