// The host's XML profile document behind ProfileStore: one pugixml document,
// loaded whole at open and written back whole at close. The host's own data,
// comments and processing instructions are kept as they are.
#include "settings/profile_store.h"

#include <unistd.h>  // fsync: the one OS call here, so a saved profile is on disk before the rename
#include <pugixml.hpp>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "settings/code_page.h"

namespace quilex {
namespace fs = std::filesystem;

namespace {

// Comments, processing instructions, the declaration and the doctype are parsed
// so that the save writes them back. A whitespace-only text that is the only
// content of an element is a value (a blank message) and is kept; whitespace
// between elements is layout and is dropped, the save lays the file out anew.
// Line ends are left as stored: the writer does not escape a carriage return, so
// normalising it would change a value on the next load.
constexpr unsigned kParseOptions =
    (pugi::parse_full | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol;

pugi::xml_node FirstChildElement(pugi::xml_node parent, const std::string& name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && name == n.name()) return n;
  }
  return {};
}

// The text of an element as a DOM sees it: every text and CDATA section below
// it, in document order.
std::string ElementText(pugi::xml_node element) {
  std::string text;
  pugi::xml_node n = element.first_child();
  while (n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != element && !n.next_sibling()) n = n.parent();
    if (n == element) break;
    n = n.next_sibling();
  }
  return text;
}

// Replaces the whole content of the element by one text; attributes stay.
void SetElementText(pugi::xml_node element, const std::string& text) {
  element.remove_children();
  if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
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

bool ReadFile(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[8192];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    m_bytes.append(static_cast<const char*>(data), size);
  }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

bool StartsWithByteOrderMark(const std::string& b) {
  auto starts = [&b](std::string_view mark) { return b.compare(0, mark.size(), mark) == 0; };
  using namespace std::string_view_literals;
  return starts("\xEF\xBB\xBF"sv) || starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv) ||
         starts("\x00\x00\xFE\xFF"sv);
}

// Writes the bytes to a temporary file beside the profile, forces them to disk
// and renames that file over the profile. A crash or a full disk at any point
// leaves either the old profile or the new one, never a cut one, and a failed
// save removes its temporary file. The profile keeps its permission bits (a new
// one gets the default mode under the umask); a profile reached through a
// symbolic link is replaced at the link's target, so the link stays.
bool ReplaceFile(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  const fs::file_status old = fs::status(target, ec);
  const bool keepPermissions = !ec && fs::exists(old);

  fs::path temp = target;
  temp += ".quilex-tmp";
  fs::remove(temp, ec);  // left over from a crash; removes a link, never its target
  // "x": never opens a file that appeared in between, nor follows a link.
  std::FILE* file = std::fopen(temp.c_str(), "wbx");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = ok && ::fsync(fileno(file)) == 0;
  ok = std::fclose(file) == 0 && ok;
  if (ok && keepPermissions) {
    fs::permissions(temp, old.permissions(), ec);
    ok = !ec;
  }
  if (ok) {
    fs::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(temp, ec);
  return ok;
}

}  // namespace

struct ProfileStore::Impl {
  std::string path;
  pugi::xml_document document;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  bool byteOrderMark = false;
  // False when the file exists but could not be read or parsed: its content is
  // unknown to us, so it is never overwritten.
  bool maySave = true;

  void Load();
  pugi::xml_node FindElement(const std::string& section, const std::string& key) const;
  pugi::xml_node FindOrCreateElement(const std::string& section, const std::string& key);
  // The key element's text; an empty one is removed from the document, so the
  // close saves the document without it.
  bool TakeText(const std::string& section, const std::string& key, std::string& text);
};

void ProfileStore::Impl::Load() {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) return;
  if (ec || !fs::is_regular_file(st)) {
    maySave = false;
    return;
  }
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    maySave = false;
    return;
  }
  // A file with no bytes holds nothing that could be lost: it is written anew
  // like a missing one.
  if (bytes.empty()) return;
  const pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
  if (!result) {
    document.reset();
    maySave = false;
    return;
  }
  encoding = result.encoding;
  byteOrderMark = StartsWithByteOrderMark(bytes);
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
  if (!s) s = root.append_child(section.c_str());
  pugi::xml_node k = FirstChildElement(s, key);
  if (!k) k = s.append_child(key.c_str());
  return k;
}

bool ProfileStore::Impl::TakeText(const std::string& section, const std::string& key,
                                  std::string& text) {
  pugi::xml_node e = FindElement(section, key);
  if (!e) return false;
  text = ElementText(e);
  if (text.empty()) {
    e.parent().remove_child(e);
    return false;
  }
  return true;
}

ProfileStore::ProfileStore(std::string path) : m_impl(std::make_unique<Impl>()) {
  m_impl->path = std::move(path);
  // An empty path stands for a profile the host did not name: nothing is
  // loaded and nothing saved.
  if (m_impl->path.empty()) {
    m_impl->maySave = false;
  } else {
    m_impl->Load();
  }
  if (!m_impl->document.document_element()) m_impl->document.append_child("profile");
}

ProfileStore::~ProfileStore() { Close(); }

int32_t ProfileStore::ReadInt(const std::string& section, const std::string& key,
                              int32_t defaultValue) {
  std::string text;
  if (!m_impl || !m_impl->TakeText(section, key, text)) return defaultValue;
  return ParseDecimal(text);
}

std::string ProfileStore::ReadString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) {
  std::string text;
  if (!m_impl || !m_impl->TakeText(section, key, text)) return defaultValue;
  return Utf8ToCp1252(text);
}

bool ProfileStore::WriteInt(const std::string& section, const std::string& key, int32_t value) {
  if (m_impl) SetElementText(m_impl->FindOrCreateElement(section, key), std::to_string(value));
  return true;
}

bool ProfileStore::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  if (m_impl) SetElementText(m_impl->FindOrCreateElement(section, key), Cp1252ToUtf8(value));
  return true;
}

bool ProfileStore::Close() {
  if (!m_impl) return false;
  bool saved = false;
  if (m_impl->maySave) {
    StringWriter writer;
    unsigned flags = pugi::format_indent;
    if (m_impl->byteOrderMark) flags |= pugi::format_write_bom;
    // Written in the encoding the file came in, so its declaration stays true.
    m_impl->document.save(writer, "  ", flags, m_impl->encoding);
    // A failed save leaves the old file whole.
    saved = ReplaceFile(m_impl->path, writer.bytes());
  }
  m_impl.reset();
  return saved;
}

void ProfileStore::Discard() { m_impl.reset(); }

bool ProfileStore::WillSave() const { return m_impl && m_impl->maySave; }

}  // namespace quilex
