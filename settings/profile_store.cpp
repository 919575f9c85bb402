// SPDX-License-Identifier: GPL-2.0-or-later
// The host's XML profile document behind ProfileStore: one pugixml document,
// parsed whole at open and written back whole at close. The host's own data,
// layout, comments and processing instructions are kept as they are; what the
// store adds is laid out as the store has always laid out its own files.
#include "settings/profile_store.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/code_page.h"
#include "settings/whole_file.h"

namespace quilex {

namespace {

// Comments, processing instructions, the declaration and the doctype are
// parsed so that the save writes them back, and so is the white space between
// elements: it is the host's layout, written back as it came. Line ends are
// left as stored: the writer does not escape a carriage return, so normalising
// it would change a value on the next load.
constexpr unsigned kParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

// One level of what the store adds: a line of its own, two blanks a level.
constexpr std::string_view kIndentUnit = "  ";

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool OnlyXmlSpace(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsXmlSpace);
}

bool IsText(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// White space (or nothing) as a text of its own: layout, when it stands
// between other nodes; a value (a blank message) when it is all there is.
bool IsBlankText(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata && OnlyXmlSpace(n.value());
}

bool IsLayout(pugi::xml_node n) {
  return IsBlankText(n) && (n.previous_sibling() || n.next_sibling());
}

pugi::xml_node FirstChildElement(pugi::xml_node parent, const std::string& name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && name == n.name()) return n;
  }
  return {};
}

// The next node in document order below `top`, or none; never recursive.
pugi::xml_node NextInTree(pugi::xml_node n, pugi::xml_node top) {
  if (n.first_child()) return n.first_child();
  while (n != top && !n.next_sibling()) n = n.parent();
  return n == top ? pugi::xml_node{} : n.next_sibling();
}

// The text of an element as a DOM sees it: every text and CDATA section below
// it, in document order, without the layout between elements.
std::string ElementText(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node n = element.first_child(); n; n = NextInTree(n, element)) {
    if (IsText(n) && !IsLayout(n)) text += n.value();
  }
  return text;
}

// Replaces the whole content of the element by one text; attributes stay.
void SetElementText(pugi::xml_node element, const std::string& text) {
  element.remove_children();
  if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Elements above the node, the document element's children being level 1.
std::size_t LevelOf(pugi::xml_node n) {
  std::size_t level = 0;
  for (pugi::xml_node p = n.parent(); p && p.type() == pugi::node_element; p = p.parent()) {
    ++level;
  }
  return level;
}

std::string LineAt(std::size_t level) {
  std::string line = "\n";
  for (std::size_t i = 0; i < level; ++i) line += kIndentUnit;
  return line;
}

// A new last child element, on a line of its own: indented like the element
// before it where the host laid that one out, else by the store's own unit.
// Right after a text of the host's it gets no line of its own: a line break
// put there would merge with that text when the file is read again, and
// RemoveWithItsLine could no longer take it away.
pugi::xml_node AppendLaidOut(pugi::xml_node parent, const std::string& name) {
  const std::size_t level = LevelOf(parent) + 1;
  const pugi::xml_node last = parent.last_child();
  if (IsBlankText(last)) {
    // The parent's closing line stays last; the new element goes before it.
    const pugi::xml_node previous = last.previous_sibling();
    if (!IsText(previous)) {
      std::string before = LineAt(level);
      if (previous && IsBlankText(previous.previous_sibling())) {
        before = previous.previous_sibling().value();
      }
      parent.insert_child_before(pugi::node_pcdata, last).set_value(before.c_str());
    }
    return parent.insert_child_before(name.c_str(), last);
  }
  if (!IsText(last)) parent.append_child(pugi::node_pcdata).set_value(LineAt(level).c_str());
  const pugi::xml_node element = parent.append_child(name.c_str());
  parent.append_child(pugi::node_pcdata).set_value(LineAt(level - 1).c_str());
  return element;
}

// Removes an element with the line it stands on, the layout in front of it:
// what AppendLaidOut put there.
void RemoveWithItsLine(pugi::xml_node element) {
  pugi::xml_node parent = element.parent();
  const pugi::xml_node before = element.previous_sibling();
  if (IsBlankText(before)) parent.remove_child(before);
  parent.remove_child(element);
}

// pugixml's writer breaks the line before a node that follows no text, and
// before a closing tag that follows none; without an indent string that is
// all the layout it adds. An empty text wherever two nodes meet without one
// keeps the host's layout exactly as it is. (At the top level the parser
// keeps no layout, so the writer's line breaks are the layout there.)
void KeepLayout(pugi::xml_document& document) {
  for (pugi::xml_node n = document.first_child(); n; n = NextInTree(n, document)) {
    if (n.type() != pugi::node_element || !n.first_child()) continue;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (!IsText(c) && !IsText(c.previous_sibling())) n.insert_child_before(pugi::node_pcdata, c);
    }
    if (!IsText(n.last_child())) n.append_child(pugi::node_pcdata);
  }
}

// The deepest element's nesting level, counted without recursion; the walk
// stops as soon as the limit is passed.
std::size_t NestingDepth(const pugi::xml_document& document, std::size_t limit) {
  std::size_t depth = 0;  // element ancestors of n
  std::size_t deepest = 0;
  pugi::xml_node n = document.first_child();
  while (n && deepest <= limit) {
    if (n.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (depth > 0 && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    n = n.next_sibling();
  }
  return deepest;
}

// Leading white space, an optional sign, then digits up to the first other
// character. The value wraps modulo 2^32, computed unsigned so that an
// overflowing text is not undefined behaviour.
int32_t ParseDecimal(std::string_view t) {
  size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < t.size() && isSpace(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    value = value * 10u + static_cast<uint32_t>(t[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    m_bytes.append(static_cast<const char*>(data), size);
  }
  std::string& bytes() { return m_bytes; }

 private:
  std::string m_bytes;
};

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

bool StartsWithByteOrderMark(std::string_view b) {
  using namespace std::string_view_literals;
  return StartsWith(b, "\xEF\xBB\xBF"sv) || StartsWith(b, "\xFF\xFE"sv) ||
         StartsWith(b, "\xFE\xFF"sv) || StartsWith(b, "\x00\x00\xFE\xFF"sv);
}

// A byte-order mark, or the first characters of a UTF-16 or UTF-32
// declaration: the bytes say the encoding themselves, and pugixml reads it.
bool SaysItsOwnEncoding(std::string_view b) {
  using namespace std::string_view_literals;
  return StartsWithByteOrderMark(b) || StartsWith(b, "\x00\x00\x00<"sv) ||
         StartsWith(b, "<\x00\x00\x00"sv) || StartsWith(b, "\x00<\x00?"sv) ||
         StartsWith(b, "<\x00?\x00"sv);
}

// The encoding the document's declaration names, empty when it names none.
// As for the writer, only a declaration before the document element counts:
// with none there it writes a declaration of its own (UTF-8) first.
std::string_view DeclaredEncoding(const pugi::xml_document& document) {
  for (pugi::xml_node n : document.children()) {
    if (n.type() == pugi::node_element) break;
    if (n.type() == pugi::node_declaration) return n.attribute("encoding").value();
  }
  return {};
}

bool IsUtf8Name(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return lower == "utf-8" || lower == "utf8";
}

// UTF-8 out of the writer, in the document's code page: a character the page
// has not got becomes a character reference. Such characters only come from
// references or from the plug-in's values, so they only stand where a
// reference may: in text and attribute values.
std::string InCodePage(std::string_view utf8, const CodePage& page) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<char32_t> ch = NextUtf8(utf8, i);
    const std::optional<uint8_t> byte = ch ? page.ByteOf(*ch) : std::nullopt;
    if (byte) {
      out += static_cast<char>(*byte);
    } else if (ch) {
      out += "&#" + std::to_string(static_cast<uint32_t>(*ch)) + ';';
    } else {
      out += '?';
    }
  }
  return out;
}

// The bytes as ASCII when every character of them is ASCII, in whatever
// Unicode form the byte-order mark or the first characters say; none when
// there is any other character.
std::optional<std::string> AsciiOf(std::string_view b) {
  using namespace std::string_view_literals;
  std::size_t unit = 1;
  bool bigEndian = false;
  if (StartsWith(b, "\xEF\xBB\xBF"sv)) {
    b.remove_prefix(3);
  } else if (StartsWith(b, "\x00\x00\xFE\xFF"sv)) {
    b.remove_prefix(4);
    unit = 4;
    bigEndian = true;
  } else if (StartsWith(b, "\xFF\xFE\x00\x00"sv)) {
    b.remove_prefix(4);
    unit = 4;
  } else if (StartsWith(b, "\xFE\xFF"sv)) {
    b.remove_prefix(2);
    unit = 2;
    bigEndian = true;
  } else if (StartsWith(b, "\xFF\xFE"sv)) {
    b.remove_prefix(2);
    unit = 2;
  } else if (StartsWith(b, "\x00\x00\x00<"sv)) {
    unit = 4;
    bigEndian = true;
  } else if (StartsWith(b, "<\x00\x00\x00"sv)) {
    unit = 4;
  } else if (StartsWith(b, "\x00<"sv)) {
    unit = 2;
    bigEndian = true;
  } else if (StartsWith(b, "<\x00"sv)) {
    unit = 2;
  }
  if (b.size() % unit != 0) return std::nullopt;
  std::string ascii;
  for (std::size_t i = 0; i < b.size(); i += unit) {
    uint32_t c = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      const auto byte = static_cast<uint8_t>(b[i + (bigEndian ? k : unit - 1 - k)]);
      c = (c << 8) | byte;
    }
    if (c == 0 || c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  return ascii;
}

// Nothing but blanks, a byte-order mark and an XML declaration: nothing in
// it could be lost by writing a new document. Anything else that is no
// document (plain text, binary, a lone comment) is someone's data.
bool HoldsNothing(std::string_view bytes) {
  const std::optional<std::string> ascii = AsciiOf(bytes);
  if (!ascii) return false;
  std::string_view t = *ascii;
  auto skipBlanks = [&t] {
    while (!t.empty() && IsXmlSpace(t.front())) t.remove_prefix(1);
  };
  if (StartsWith(t, "<?xml") && t.size() > 5 && (IsXmlSpace(t[5]) || t[5] == '?')) {
    const std::size_t end = t.find("?>");
    if (end == std::string_view::npos) return false;
    t.remove_prefix(end + 2);
  }
  skipBlanks();
  return t.empty();
}

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Control characters that XML 1.0 does not allow in a document.
bool IsForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

std::size_t LineAtOffset(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

struct Refusal {
  ProfileFault fault = ProfileFault::None;
  std::string why;  // the reason, after the file's name
};

// References the store cannot write back as they stand: to a character that
// XML 1.0 forbids (the parser would cut the text at it or keep a control
// character), or to an entity other than the five XML predefines (the parser
// leaves it unexpanded, and the save would write it as text). Looks only at
// markup and text, not inside comments, CDATA sections and instructions.
// `text` is ASCII-compatible (UTF-8 or a code page decoded to it).
Refusal CheckReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kSkipped[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      bool skipped = false;
      for (const auto& [open, close] : kSkipped) {
        if (text.substr(i, open.size()) == open) {
          const std::size_t end = text.find(close, i + open.size());
          i = end == std::string_view::npos ? text.size() : end + close.size();
          skipped = true;
          break;
        }
      }
      if (!skipped) ++i;
      continue;
    }
    if (text[i] != '&') {
      ++i;
      continue;
    }
    const std::size_t end = text.find(';', i);
    if (end == std::string_view::npos || end - i > 40) {
      ++i;
      continue;
    }
    const std::string_view ref = text.substr(i + 1, end - i - 1);
    const std::string line = ", line " + std::to_string(LineAtOffset(text, i));
    if (!ref.empty() && ref.front() == '#') {
      uint32_t value = 0;
      bool ok = ref.size() > 1;
      const bool hex = ref.size() > 1 && ref[1] == 'x';
      for (std::size_t k = hex ? 2 : 1; ok && k < ref.size(); ++k) {
        const char c = ref[k];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
          digit = static_cast<uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
          ok = false;
        }
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
      }
      if (ok && !IsXmlChar(value)) {
        return {ProfileFault::ForbiddenCharacter,
                "holds the character reference &" + std::string(ref) +
                    "; to a character that XML 1.0 does not allow" + line};
      }
    } else if (ref != "lt" && ref != "gt" && ref != "amp" && ref != "apos" && ref != "quot") {
      return {ProfileFault::UnsupportedDtd,
              "refers to the entity &" + std::string(ref) +
                  "; (only the five entities XML predefines can be kept on save)" + line};
    }
    i = end + 1;
  }
  return {};
}

// A value holding a control character XML 1.0 forbids (from a reference in a
// document of another encoding than the ones CheckReferences reads).
bool HoldsForbiddenControl(const pugi::xml_document& document) {
  for (pugi::xml_node n = document.first_child(); n; n = NextInTree(n, document)) {
    for (const char* v = n.value(); *v != '\0'; ++v) {
      if (IsForbiddenControl(static_cast<unsigned char>(*v))) return true;
    }
    for (const pugi::xml_attribute& a : n.attributes()) {
      for (const char* v = a.value(); *v != '\0'; ++v) {
        if (IsForbiddenControl(static_cast<unsigned char>(*v))) return true;
      }
    }
  }
  return false;
}

bool DeclaresEntities(const pugi::xml_document& document) {
  for (pugi::xml_node n : document.children()) {
    if (n.type() == pugi::node_doctype) {
      const std::string_view dtd = n.value();
      if (dtd.find("<!ENTITY") != std::string_view::npos ||
          dtd.find('%') != std::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

std::string DropForbiddenControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!IsForbiddenControl(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// A write the store makes; kept so that the save can make it again on the
// file as it is then.
struct Write {
  enum class Kind : uint8_t { Int, Text, RemoveIfEmpty } kind;
  std::string section;
  std::string key;
  int32_t number = 0;
  std::string text;  // Windows-1252
};

// One parsed document and how it is written back.
struct Parsed {
  pugi::xml_document document;
  // How the save writes: pugixml's encoding, or a single-byte code page that
  // the store converts itself (pugixml knows none but ISO-8859-1, and writes
  // a character that page has not got as '?').
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  const CodePage* codePage = nullptr;
  bool byteOrderMark = false;
  Refusal refusal;     // why there is no document, if so
  bool empty = false;  // nothing that could be lost: written anew

  bool Usable() const { return refusal.fault == ProfileFault::None; }
  void Refuse(ProfileFault fault, std::string why) {
    document.reset();
    codePage = nullptr;
    refusal = {fault, std::move(why)};
  }
};

void ParseInto(std::string_view bytes, Parsed& out) {
  // A file with nothing that could be lost in it is written anew like a
  // missing one.
  if (bytes.empty() || HoldsNothing(bytes)) {
    out.empty = true;
    return;
  }
  // 8-bit bytes are first read as UTF-8, which the parser takes byte by byte,
  // so the markup and the declaration come out right whatever the page.
  const bool eightBit = !SaysItsOwnEncoding(bytes);
  pugi::xml_parse_result result =
      out.document.load_buffer(bytes.data(), bytes.size(), kParseOptions,
                               eightBit ? pugi::encoding_utf8 : pugi::encoding_auto);
  if (!result) {
    std::string why = std::string("is not a well-formed XML document (") + result.description();
    // The offset counts bytes of the text as parsed; only for 8-bit input are
    // those the file's own bytes, so only there is a line number honest.
    if (eightBit && result.offset >= 0) {
      why += ", line " + std::to_string(LineAtOffset(bytes, static_cast<size_t>(result.offset)));
    }
    out.Refuse(ProfileFault::NotWellFormed, why + ")");
    return;
  }
  // Then the declaration names the encoding, UTF-8 when it names none: a
  // single-byte code page is decoded and the text parsed again; any other
  // encoding could not be written back as declared.
  const std::string declared(eightBit ? DeclaredEncoding(out.document) : std::string_view{});
  std::string decoded;
  std::string_view text = bytes;
  if (!declared.empty() && !IsUtf8Name(declared)) {
    const CodePage* page = SingleByteCodePageNamed(declared);
    if (page == nullptr || !DecodeCodePage(bytes, *page, decoded)) {
      out.Refuse(ProfileFault::Encoding,
                 page == nullptr
                     ? "declares the encoding '" + declared + "', which cannot be read"
                     : "holds a byte that is no character of its encoding '" + declared + "'");
      return;
    }
    result = out.document.load_buffer(decoded.data(), decoded.size(), kParseOptions,
                                      pugi::encoding_utf8);
    if (!result) {
      out.Refuse(ProfileFault::NotWellFormed,
                 std::string("is not a well-formed XML document (") + result.description() + ")");
      return;
    }
    out.codePage = page;
    text = decoded;
  }
  if (NestingDepth(out.document, ProfileStore::kMaxNestingDepth) > ProfileStore::kMaxNestingDepth) {
    out.Refuse(
        ProfileFault::TooDeep,
        "nests elements deeper than " + std::to_string(ProfileStore::kMaxNestingDepth) + " levels");
    return;
  }
  if (DeclaresEntities(out.document)) {
    out.Refuse(ProfileFault::UnsupportedDtd,
               "declares entities in its document type (<!DOCTYPE ... <!ENTITY ...>), "
               "which the store cannot write back as they are");
    return;
  }
  if (eightBit) {
    if (Refusal r = CheckReferences(text); r.fault != ProfileFault::None) {
      out.Refuse(r.fault, r.why);
      return;
    }
  }
  if (HoldsForbiddenControl(out.document)) {
    out.Refuse(ProfileFault::ForbiddenCharacter,
               "holds a control character that XML 1.0 does not allow");
    return;
  }
  out.encoding = out.codePage != nullptr ? pugi::encoding_utf8 : result.encoding;
  out.byteOrderMark = StartsWithByteOrderMark(bytes);
}

std::string Serialise(Parsed& parsed) {
  KeepLayout(parsed.document);
  StringWriter writer;
  // Line breaks only where the layout has none (see KeepLayout), and no
  // indentation: the layout the document holds is all there is.
  unsigned flags = pugi::format_indent;
  if (parsed.byteOrderMark) flags |= pugi::format_write_bom;
  // Written in the encoding the file came in, so its declaration stays true.
  parsed.document.save(writer, "", flags, parsed.encoding);
  if (parsed.codePage == nullptr) return std::move(writer.bytes());
  return InCodePage(writer.bytes(), *parsed.codePage);
}

pugi::xml_node FindElement(const pugi::xml_document& document, const std::string& section,
                           const std::string& key) {
  pugi::xml_node s = FirstChildElement(document.document_element(), section);
  return s ? FirstChildElement(s, key) : pugi::xml_node{};
}

pugi::xml_node FindOrCreateElement(pugi::xml_document& document, const std::string& section,
                                   const std::string& key) {
  pugi::xml_node root = document.document_element();
  pugi::xml_node s = FirstChildElement(root, section);
  if (!s) s = AppendLaidOut(root, section);
  pugi::xml_node k = FirstChildElement(s, key);
  if (!k) k = AppendLaidOut(s, key);
  return k;
}

// Makes one write on a document; a text the element already reads as keeps
// the element's text as it is, characters outside the code page included.
void Apply(pugi::xml_document& document, const Write& w) {
  const pugi::xml_node e = FindElement(document, w.section, w.key);
  switch (w.kind) {
    case Write::Kind::RemoveIfEmpty:
      if (e && ElementText(e).empty()) RemoveWithItsLine(e);
      return;
    case Write::Kind::Int:
      // Numbers are written in the form they are read in ("0012" as "12").
      SetElementText(FindOrCreateElement(document, w.section, w.key), std::to_string(w.number));
      return;
    case Write::Kind::Text:
      if (e && Utf8ToHost(ElementText(e)) == w.text) return;
      SetElementText(FindOrCreateElement(document, w.section, w.key), HostToUtf8(w.text));
      return;
  }
}

void EnsureRoot(pugi::xml_document& document) {
  if (!document.document_element()) document.append_child("profile");
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The fault of a file that could not be read at all.
Refusal ReadRefusal(const FileReading& r) {
  switch (r.state) {
    case FileRead::Read:
      return {};
    case FileRead::Missing:
      return {ProfileFault::Missing, "does not exist"};
    case FileRead::NotRegular:
      switch (r.type) {
        case FileType::Folder:
          return {ProfileFault::NotRegularFile, "is not a regular file: it is a folder"};
        case FileType::Fifo:
          return {ProfileFault::NotRegularFile, "is not a regular file: it is a named pipe"};
        case FileType::Device:
          return {ProfileFault::NotRegularFile, "is not a regular file: it is a device"};
        case FileType::Socket:
          return {ProfileFault::NotRegularFile, "is not a regular file: it is a socket"};
        case FileType::Regular:
        case FileType::Other:
          break;
      }
      return {ProfileFault::NotRegularFile, "is not a regular file"};
    case FileRead::TooLarge:
      return {ProfileFault::TooLarge, "is larger than " + std::to_string(kMaxWholeFileBytes >> 20) +
                                          " MiB, more than any profile holds"};
    case FileRead::Unreadable:
      return {ProfileFault::Unreadable, std::string("cannot be read: ") + std::strerror(r.error)};
  }
  return {};
}

// The file's document, or the complete copy an interrupted in-place save
// left when the file itself is broken. `fromCopy` tells which.
void ParseReading(const FileReading& reading, Parsed& out, bool& fromCopy) {
  fromCopy = false;
  ParseInto(reading.bytes, out);
  // A file cut to nothing by the interrupted write reads as empty; with a
  // complete copy beside it, the copy is what the save was writing.
  const bool broken = !out.Usable() || (out.empty && !reading.bytes.empty());
  if (!broken || !reading.copy) return;
  auto fromTheCopy = std::make_unique<Parsed>();
  ParseInto(*reading.copy, *fromTheCopy);
  if (!fromTheCopy->Usable() || fromTheCopy->empty) return;
  out.document.reset(fromTheCopy->document);
  out.encoding = fromTheCopy->encoding;
  out.codePage = fromTheCopy->codePage;
  out.byteOrderMark = fromTheCopy->byteOrderMark;
  out.refusal = {};
  out.empty = false;
  fromCopy = true;
}

}  // namespace

struct ProfileStore::Impl {
  std::string path;  // empty in memory
  bool inMemory = false;
  bool readOnly = false;
  Parsed parsed;
  // The bytes the document was loaded from: a save that finds the file as
  // it was loaded needs no second parse.
  std::string loadedBytes;
  bool loadedFromCopy = false;
  std::vector<Write> writes;
  // False when the file exists but could not be read or parsed: its content is
  // unknown to us, so it is never overwritten.
  bool maySave = true;

  void Unparsable() {
    parsed.document.reset();
    parsed.codePage = nullptr;
    maySave = false;
  }
  void Record(Write w) {
    Apply(parsed.document, w);
    if (!readOnly) writes.push_back(std::move(w));
  }
  std::optional<NewContent> Rewrite(const FileReading& current);
  bool TextOf(const std::string& section, const std::string& key, std::string& text) const {
    const pugi::xml_node e = FindElement(parsed.document, section, key);
    if (!e) return false;
    text = ElementText(e);
    return !text.empty();
  }
};

std::optional<NewContent> ProfileStore::Impl::Rewrite(const FileReading& current) {
  if (current.state == FileRead::Read && current.bytes == loadedBytes && !loadedFromCopy &&
      !current.copy) {
    return NewContent{Serialise(parsed), false};
  }
  if (current.state != FileRead::Read && current.state != FileRead::Missing) return std::nullopt;
  Parsed now;
  bool fromCopy = false;
  ParseReading(current, now, fromCopy);
  if (!now.Usable()) return std::nullopt;
  EnsureRoot(now.document);
  for (const Write& w : writes) Apply(now.document, w);
  return NewContent{Serialise(now), fromCopy};
}

ProfileStore::ProfileStore() noexcept = default;

ProfileStore::ProfileStore(std::string path) noexcept {
  try {
    m_impl = std::make_unique<Impl>();
    m_impl->path = std::move(path);
    // An empty path stands for a profile the host did not name: nothing is
    // loaded and nothing saved.
    if (m_impl->path.empty()) {
      m_impl->maySave = false;
    } else {
      FileReading reading = ReadWholeFile(m_impl->path);
      Refusal refusal = ReadRefusal(reading);
      if (reading.state == FileRead::Read) {
        ParseReading(reading, m_impl->parsed, m_impl->loadedFromCopy);
        refusal = m_impl->parsed.refusal;
        if (m_impl->loadedFromCopy) {
          m_load.recovered = "profile " + Quoted(m_impl->path) +
                             " was left broken by an interrupted save; its settings were taken "
                             "from the complete copy " +
                             Quoted(reading.copyPath);
        }
        m_impl->loadedBytes = std::move(reading.bytes);
      }
      if (refusal.fault != ProfileFault::None && refusal.fault != ProfileFault::Missing) {
        m_impl->Unparsable();
        m_load.fault = refusal.fault;
        m_load.message = "profile " + Quoted(m_impl->path) + " " + refusal.why;
      }
    }
    EnsureRoot(m_impl->parsed.document);
  } catch (...) {
    // Out of memory while loading: the content is unknown, so it is not saved.
    if (m_impl) m_impl->Unparsable();
  }
}

ProfileStore ProfileStore::ReadOnly(const std::string& path) noexcept {
  ProfileStore store;
  try {
    store.m_impl = std::make_unique<Impl>();
    store.m_impl->readOnly = true;
    store.m_impl->maySave = false;
    store.m_impl->path = path;
    FileReading reading = ReadWholeFile(path);
    Refusal refusal = ReadRefusal(reading);
    if (reading.state == FileRead::Read) {
      bool fromCopy = false;
      ParseReading(reading, store.m_impl->parsed, fromCopy);
      refusal = store.m_impl->parsed.refusal;
      if (refusal.fault == ProfileFault::None && store.m_impl->parsed.empty) {
        refusal = {ProfileFault::Empty, "is not a well-formed XML document (no element in it)"};
      }
      if (fromCopy) {
        store.m_load.recovered = "profile " + Quoted(path) +
                                 " was left broken by an interrupted save; its settings were "
                                 "read from the complete copy " +
                                 Quoted(reading.copyPath);
      }
    }
    if (refusal.fault != ProfileFault::None) {
      store.m_impl->parsed.document.reset();
      store.m_load.fault = refusal.fault;
      store.m_load.message = "profile " + Quoted(path) + " " + refusal.why;
    }
    EnsureRoot(store.m_impl->parsed.document);
  } catch (...) {
    store.m_load.fault = ProfileFault::Unreadable;
    store.m_load.message = "profile " + Quoted(path) + " cannot be read: out of memory";
  }
  return store;
}

ProfileStore ProfileStore::InMemory(std::string_view bytes) noexcept {
  ProfileStore store;
  try {
    store.m_impl = std::make_unique<Impl>();
    store.m_impl->inMemory = true;
    ParseInto(bytes, store.m_impl->parsed);
    if (!store.m_impl->parsed.Usable()) {
      store.m_load.fault = store.m_impl->parsed.refusal.fault;
      store.m_load.message = "profile " + store.m_impl->parsed.refusal.why;
      store.m_impl->Unparsable();
    }
    EnsureRoot(store.m_impl->parsed.document);
  } catch (...) {
    if (store.m_impl) store.m_impl->Unparsable();
  }
  return store;
}

ProfileStore::ProfileStore(ProfileStore&&) noexcept = default;

ProfileStore::~ProfileStore() { Close(); }

int32_t ProfileStore::ReadInt(const std::string& section, const std::string& key,
                              int32_t defaultValue) const noexcept {
  try {
    std::string text;
    if (!m_impl || !m_impl->TextOf(section, key, text)) return defaultValue;
    return ParseDecimal(text);
  } catch (...) {
    return defaultValue;
  }
}

std::string ProfileStore::ReadString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) const noexcept {
  try {
    std::string text;
    if (!m_impl || !m_impl->TextOf(section, key, text)) return defaultValue;
    return Utf8ToHost(text);
  } catch (...) {
    return {};  // not even the default could be copied; an empty text needs no memory
  }
}

bool ProfileStore::WriteInt(const std::string& section, const std::string& key,
                            int32_t value) noexcept {
  try {
    if (m_impl) m_impl->Record(Write{Write::Kind::Int, section, key, value, {}});
  } catch (...) {
  }
  return true;
}

bool ProfileStore::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) noexcept {
  try {
    if (m_impl) {
      m_impl->Record(Write{Write::Kind::Text, section, key, 0, DropForbiddenControls(value)});
    }
  } catch (...) {
  }
  return true;
}

bool ProfileStore::HasSection(const std::string& section) const noexcept {
  try {
    return m_impl && FirstChildElement(m_impl->parsed.document.document_element(), section);
  } catch (...) {
    return false;
  }
}

void ProfileStore::RemoveIfEmpty(const std::string& section, const std::string& key) noexcept {
  try {
    if (m_impl) m_impl->Record(Write{Write::Kind::RemoveIfEmpty, section, key, 0, {}});
  } catch (...) {
  }
}

bool ProfileStore::Close() noexcept {
  if (!m_impl) return false;
  bool saved = false;
  try {
    if (m_impl->maySave) {
      if (m_impl->inMemory) {
        m_saved = Serialise(m_impl->parsed);
        saved = true;
      } else {
        SaveOptions options;
        options.busy = &m_busy;
        options.backupSuffix = m_backupSuffix;
        options.backupKept = &m_backupKept;
        Impl& impl = *m_impl;
        saved = UpdateWholeFile(
                    impl.path, [&impl](const FileReading& now) { return impl.Rewrite(now); },
                    options) != FileSave::NotWritten;
      }
    }
  } catch (...) {
    // Out of memory while writing the document out: a failed save, the file
    // stays whole.
  }
  m_impl.reset();
  return saved;
}

void ProfileStore::Discard() noexcept { m_impl.reset(); }

bool ProfileStore::WillSave() const noexcept { return m_impl && m_impl->maySave; }

}  // namespace quilex
