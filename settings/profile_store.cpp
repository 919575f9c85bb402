// SPDX-License-Identifier: GPL-2.0-or-later
// The host's XML profile document behind ProfileStore: one pugixml document,
// parsed whole at open and written back whole at close. The host's own data,
// layout, comments and processing instructions are kept as they are; what the
// store adds is laid out as the store has always laid out its own files.
#include "settings/profile_store.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string_view>
#include <utility>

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

}  // namespace

struct ProfileStore::Impl {
  std::string path;  // empty in memory
  bool inMemory = false;
  pugi::xml_document document;
  // How the save writes: pugixml's encoding, or a single-byte code page that
  // the store converts itself (pugixml knows none but ISO-8859-1, and writes
  // a character that page has not got as '?').
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  const CodePage* codePage = nullptr;
  bool byteOrderMark = false;
  // False when the file exists but could not be read or parsed: its content is
  // unknown to us, so it is never overwritten.
  bool maySave = true;

  void LoadFile();
  void Parse(std::string_view bytes);
  void Unparsable() {
    document.reset();
    codePage = nullptr;
    maySave = false;
  }
  std::string Serialise();
  pugi::xml_node FindElement(const std::string& section, const std::string& key) const;
  pugi::xml_node FindOrCreateElement(const std::string& section, const std::string& key);
  // The key element's text; an empty one is removed from the document, so the
  // close saves the document without it.
  bool TakeText(const std::string& section, const std::string& key, std::string& text);
};

void ProfileStore::Impl::LoadFile() {
  std::string bytes;
  switch (ReadWholeFile(path, bytes)) {
    case FileRead::Missing:
      return;
    case FileRead::NotReadable:
      maySave = false;
      return;
    case FileRead::Read:
      Parse(bytes);
      return;
  }
}

void ProfileStore::Impl::Parse(std::string_view bytes) {
  // A file with no bytes holds nothing that could be lost: it is written anew
  // like a missing one.
  if (bytes.empty()) return;
  // 8-bit bytes are first read as UTF-8, which the parser takes byte by byte,
  // so the markup and the declaration come out right whatever the page.
  const bool eightBit = !SaysItsOwnEncoding(bytes);
  pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), kParseOptions,
                           eightBit ? pugi::encoding_utf8 : pugi::encoding_auto);
  if (!result) {
    // White space, a byte-order mark or a declaration and nothing else holds
    // nothing that could be lost: start as from a missing file.
    const bool bare = result.status == pugi::status_no_document_element &&
                      std::all_of(document.begin(), document.end(), [](pugi::xml_node n) {
                        return n.type() == pugi::node_declaration;
                      });
    if (bare) {
      document.reset();
    } else {
      Unparsable();
    }
    return;
  }
  // Then the declaration names the encoding, UTF-8 when it names none: a
  // single-byte code page is decoded and the text parsed again; any other
  // encoding could not be written back as declared.
  const std::string_view declared = eightBit ? DeclaredEncoding(document) : std::string_view{};
  if (!declared.empty() && !IsUtf8Name(declared)) {
    const CodePage* page = SingleByteCodePageNamed(declared);
    std::string decoded;
    if (page == nullptr || !DecodeCodePage(bytes, *page, decoded)) {
      Unparsable();
      return;
    }
    result =
        document.load_buffer(decoded.data(), decoded.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
      Unparsable();
      return;
    }
    codePage = page;
  }
  if (NestingDepth(document, kMaxNestingDepth) > kMaxNestingDepth) {
    Unparsable();
    return;
  }
  encoding = codePage != nullptr ? pugi::encoding_utf8 : result.encoding;
  byteOrderMark = StartsWithByteOrderMark(bytes);
}

std::string ProfileStore::Impl::Serialise() {
  KeepLayout(document);
  StringWriter writer;
  // Line breaks only where the layout has none (see KeepLayout), and no
  // indentation: the layout the document holds is all there is.
  unsigned flags = pugi::format_indent;
  if (byteOrderMark) flags |= pugi::format_write_bom;
  // Written in the encoding the file came in, so its declaration stays true.
  document.save(writer, "", flags, encoding);
  if (codePage == nullptr) return std::move(writer.bytes());
  return InCodePage(writer.bytes(), *codePage);
}

pugi::xml_node ProfileStore::Impl::FindElement(const std::string& section,
                                               const std::string& key) const {
  pugi::xml_node s = FirstChildElement(document.document_element(), section);
  return s ? FirstChildElement(s, key) : pugi::xml_node{};
}

pugi::xml_node ProfileStore::Impl::FindOrCreateElement(const std::string& section,
                                                       const std::string& key) {
  pugi::xml_node root = document.document_element();
  pugi::xml_node s = FirstChildElement(root, section);
  if (!s) s = AppendLaidOut(root, section);
  pugi::xml_node k = FirstChildElement(s, key);
  if (!k) k = AppendLaidOut(s, key);
  return k;
}

bool ProfileStore::Impl::TakeText(const std::string& section, const std::string& key,
                                  std::string& text) {
  pugi::xml_node e = FindElement(section, key);
  if (!e) return false;
  text = ElementText(e);
  if (text.empty()) {
    RemoveWithItsLine(e);
    return false;
  }
  return true;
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
      m_impl->LoadFile();
    }
    if (!m_impl->document.document_element()) m_impl->document.append_child("profile");
  } catch (...) {
    // Out of memory while loading: the content is unknown, so it is not saved.
    if (m_impl) m_impl->Unparsable();
  }
}

ProfileStore ProfileStore::InMemory(std::string_view bytes) noexcept {
  ProfileStore store;
  try {
    store.m_impl = std::make_unique<Impl>();
    store.m_impl->inMemory = true;
    store.m_impl->Parse(bytes);
    if (!store.m_impl->document.document_element()) store.m_impl->document.append_child("profile");
  } catch (...) {
    if (store.m_impl) store.m_impl->Unparsable();
  }
  return store;
}

ProfileStore::ProfileStore(ProfileStore&&) noexcept = default;

ProfileStore::~ProfileStore() { Close(); }

int32_t ProfileStore::ReadInt(const std::string& section, const std::string& key,
                              int32_t defaultValue) noexcept {
  try {
    std::string text;
    if (!m_impl || !m_impl->TakeText(section, key, text)) return defaultValue;
    return ParseDecimal(text);
  } catch (...) {
    return defaultValue;
  }
}

std::string ProfileStore::ReadString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) noexcept {
  try {
    std::string text;
    if (!m_impl || !m_impl->TakeText(section, key, text)) return defaultValue;
    return Utf8ToCp1252(text);
  } catch (...) {
    return {};  // not even the default could be copied; an empty text needs no memory
  }
}

bool ProfileStore::WriteInt(const std::string& section, const std::string& key,
                            int32_t value) noexcept {
  try {
    if (m_impl) SetElementText(m_impl->FindOrCreateElement(section, key), std::to_string(value));
  } catch (...) {
  }
  return true;
}

bool ProfileStore::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) noexcept {
  try {
    if (m_impl) SetElementText(m_impl->FindOrCreateElement(section, key), Cp1252ToUtf8(value));
  } catch (...) {
  }
  return true;
}

bool ProfileStore::Close() noexcept {
  if (!m_impl) return false;
  bool saved = false;
  try {
    if (m_impl->maySave) {
      std::string bytes = m_impl->Serialise();
      if (m_impl->inMemory) {
        m_saved = std::move(bytes);
        saved = true;
      } else {
        saved = SaveWholeFile(m_impl->path, bytes) != FileSave::NotWritten;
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
