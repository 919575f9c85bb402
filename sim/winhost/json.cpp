// SPDX-License-Identifier: GPL-2.0-or-later
// JSON parsing and writing for the Windows test host.
#include "sim/winhost/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace winhost {

// Converts between JSON text and a tree of Json values, and between Latin-1 and UTF-8 strings. A
// value is marked by its kind, and the matching field holds the content, so code must look at the
// kind before it reads a field. Parsing is recursive descent with one cursor moving forward
// through the text; the first failure stores a reason and unwinds through false returns. Writing
// walks the tree the same way and appends to one output string.
Json Json::Bool(bool b) {
  Json j;
  j.kind = Kind::Bool;
  j.boolean = b;
  return j;
}
Json Json::Int(int64_t i) {
  Json j;
  j.kind = Kind::Integer;
  j.integer = i;
  return j;
}
Json Json::Double(double d) {
  Json j;
  j.kind = Kind::Double;
  j.number = d;
  return j;
}
Json Json::String(std::string s) {
  Json j;
  j.kind = Kind::String;
  j.text = std::move(s);
  return j;
}
Json Json::Array() {
  Json j;
  j.kind = Kind::Array;
  return j;
}
Json Json::Object() {
  Json j;
  j.kind = Kind::Object;
  return j;
}

// Gives null both for a missing key and for a value that is no object, so callers need no separate
// kind test. The pointer refers into this value's own members and lasts no longer than they do.
const Json* Json::Find(const std::string& key) const {
  if (kind != Kind::Object) return nullptr;
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

namespace {

// Picks one to four bytes by the size of the code point: six bits go into each following byte and
// the rest into the first. 0xE9 becomes 0xC3 0xA9, from 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Holds the text by reference, so the string must outlive the parser. Methods share the cursor
// m_i, which stays at or below the text's length.
class Parser {
 public:
  explicit Parser(const std::string& text) : m_s(text) {}

  // The comma expression skips trailing white space before testing that the text is used up. An
  // empty m_why then means that a value was read but something follows it. After a failure *out
  // may hold a partly built tree.
  bool Document(Json* out, std::string* error) {
    if (!Value(out, 0) || (Skip(), m_i != m_s.size())) {
      if (error != nullptr)
        *error = (m_why.empty() ? std::string("trailing text") : m_why) + " at byte " +
                 std::to_string(m_i);
      return false;
    }
    return true;
  }

 private:
  // Bounds the recursion of Value and so the stack it uses. The outermost value has depth 0, so a
  // value inside 64 brackets is accepted and one inside 65 is refused.
  static constexpr int kMaxDepth = 64;

  void Skip() {
    while (m_i < m_s.size() &&
           (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t'))
      ++m_i;
  }
  bool Fail(const char* why) {
    m_why = why;
    return false;
  }
  // Does not look at what follows the word: in "truex" the x is left over and refused by the
  // caller as trailing text or a missing separator.
  bool Literal(const char* word) {
    const std::string w(word);
    if (m_s.compare(m_i, w.size(), w) != 0) return Fail("unknown word");
    m_i += w.size();
    return true;
  }
  // Reads four hex digits, highest first, shifting the earlier ones up by four bits each time:
  // "00e9" gives 0xE9. The cursor ends just behind them.
  bool Hex4(uint32_t* out) {
    if (m_i + 4 > m_s.size()) return Fail("short \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = m_s[m_i++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    *out = v;
    return true;
  }
  // Expects the cursor on the opening quote, which both callers have tested, and appends to *out,
  // so they pass in an empty string.
  bool StringBody(std::string* out) {
    ++m_i;  // the opening quote
    while (m_i < m_s.size()) {
      const char c = m_s[m_i++];
      if (c == '"') return true;
      // JSON allows control characters in strings only as escapes.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash at the very end of the text leaves the loop and is reported as an unterminated
      // string.
      if (m_i >= m_s.size()) break;
      const char e = m_s[m_i++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          // Code points above 0xFFFF are written as two escapes. For d83d and de00 the sum is
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is then stored as one four-byte
          // character.
          if (cp >= 0xD800 && cp < 0xDC00 && m_s.compare(m_i, 2, "\\u") == 0) {
            m_i += 2;
            uint32_t low = 0;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(*out, cp);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }
  // Collects the characters loosely and leaves the judgement to the conversion, which must use up
  // the whole token. "1-2" is gathered as one token, but strtod stops after the 1, so it fails as
  // a bad number.
  bool Number(Json* out) {
    const std::size_t start = m_i;
    if (m_i < m_s.size() && m_s[m_i] == '-') ++m_i;
    bool integral = true;
    while (m_i < m_s.size()) {
      const char c = m_s[m_i];
      if (c >= '0' && c <= '9') {
        ++m_i;
      } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
        integral = false;
        ++m_i;
      } else {
        break;
      }
    }
    const std::string token = m_s.substr(start, m_i - start);
    if (token.empty() || token == "-") return Fail("bad number");
    // A whole number too large for 64 bits, such as 9223372036854775808, fails in from_chars and
    // falls through to be stored as a double. A token with a point or exponent is a double at
    // once, even "1.0".
    if (integral) {
      int64_t v = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
      if (r.ec == std::errc() && r.ptr == token.data() + token.size()) {
        *out = Json::Int(v);
        return true;
      }
    }
    char* end = nullptr;
    const double d = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size()) return Fail("bad number");
    *out = Json::Double(d);
    return true;
  }
  // Chooses by the first character behind white space. What matches no other case goes to Number,
  // so a stray character is reported as a bad number.
  bool Value(Json* out, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deep");
    Skip();
    if (m_i >= m_s.size()) return Fail("unexpected end");
    const char c = m_s[m_i];
    if (c == '{') {
      ++m_i;
      *out = Json::Object();
      Skip();
      // The empty object is handled before the loop, since the loop demands a key on each round.
      // This is also why a comma before the closing brace fails.
      if (m_i < m_s.size() && m_s[m_i] == '}') return ++m_i, true;
      for (;;) {
        Skip();
        if (m_i >= m_s.size() || m_s[m_i] != '"') return Fail("expected a key");
        std::string key;
        if (!StringBody(&key)) return false;
        Skip();
        if (m_i >= m_s.size() || m_s[m_i] != ':') return Fail("expected ':'");
        ++m_i;
        Json v;
        if (!Value(&v, depth + 1)) return false;
        // When a key occurs twice, the later value replaces the earlier one.
        out->members[key] = std::move(v);
        Skip();
        if (m_i < m_s.size() && m_s[m_i] == ',') {
          ++m_i;
          continue;
        }
        if (m_i < m_s.size() && m_s[m_i] == '}') return ++m_i, true;
        return Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      ++m_i;
      *out = Json::Array();
      Skip();
      if (m_i < m_s.size() && m_s[m_i] == ']') return ++m_i, true;
      for (;;) {
        Json v;
        // After a comma another value is required: in "[1,]" the bracket reaches Number, finds no
        // digits and fails.
        if (!Value(&v, depth + 1)) return false;
        out->items.push_back(std::move(v));
        Skip();
        if (m_i < m_s.size() && m_s[m_i] == ',') {
          ++m_i;
          continue;
        }
        if (m_i < m_s.size() && m_s[m_i] == ']') return ++m_i, true;
        return Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      *out = Json::String({});
      return StringBody(&out->text);
    }
    // The value is assigned once the word has matched; the comma operator then makes the whole
    // expression true.
    if (c == 't') return Literal("true") && (*out = Json::Bool(true), true);
    if (c == 'f') return Literal("false") && (*out = Json::Bool(false), true);
    if (c == 'n') return Literal("null") && (*out = Json(), true);
    return Number(out);
  }

  const std::string& m_s;
  std::size_t m_i = 0;
  std::string m_why;
};

void WriteString(std::string& out, const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// JSON has no notation for infinity or NaN, so they are written as null. to_chars gives the
// shortest text that reads back as the same double; 2.0 comes out as "2" and is parsed again as an
// integer.
void WriteNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

// Starts writing at the current position, because the caller has already put down the indentation
// or the key. Contents go four spaces deeper than the closing bracket: at indent 1 the items have
// 8 spaces and the bracket 4. An empty array or object still takes two lines.
void WriteValue(std::string& out, const Json& v, int indent) {
  const std::string pad(static_cast<std::size_t>(4 * indent), ' ');
  switch (v.kind) {
    case Json::Kind::Null:
      out += "null";
      break;
    case Json::Kind::Bool:
      out += v.boolean ? "true" : "false";
      break;
    case Json::Kind::Integer:
      out += std::to_string(v.integer);
      break;
    case Json::Kind::Double:
      WriteNumber(out, v.number);
      break;
    case Json::Kind::String:
      WriteString(out, v.text);
      break;
    case Json::Kind::Array: {
      out += "[\n";
      const std::string inner(static_cast<std::size_t>(4 * (indent + 1)), ' ');
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        out += inner;
        WriteValue(out, v.items[k], indent + 1);
        out += k + 1 < v.items.size() ? ",\n" : "\n";
      }
      out += pad;
      out += ']';
      break;
    }
    case Json::Kind::Object: {
      out += "{\n";
      const std::string inner(static_cast<std::size_t>(4 * (indent + 1)), ' ');
      std::size_t k = 0;
      for (const auto& [key, member] : v.members) {
        out += inner;
        WriteString(out, key);
        out += ": ";
        WriteValue(out, member, indent + 1);
        // The counter is raised before the comparison, so the last member gets a newline without a
        // comma.
        out += ++k < v.members.size() ? ",\n" : "\n";
      }
      out += pad;
      out += '}';
      break;
    }
  }
}

}  // namespace

bool ParseJson(const std::string& text, Json* out, std::string* error) {
  return Parser(text).Document(out, error);
}

std::string WriteJson(const Json& value) {
  std::string out;
  WriteValue(out, value, 0);
  out += '\n';
  return out;
}

// The cast to unsigned char comes first; where char is signed, byte 0xE9 would otherwise turn into
// a huge code point.
std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// The first byte tells how many bytes follow and keeps its low bits. For 0xC3 0xA9 that is 3 with
// one byte to come, and (3 << 6) | 0x29 gives 0xE9. A byte below 0xC0 in first position stands for
// itself.
std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0)
      cp = c & 0x07, extra = 3;
    else if (c >= 0xE0)
      cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0)
      cp = c & 0x1F, extra = 1;
    ++i;
    // A sequence cut off by the end of the text stops there and uses the bits read so far.
    for (int k = 0; k < extra && i < text.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    // Characters beyond Latin-1 become '?', as a Latin-1 conversion does.
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

}  // namespace winhost
