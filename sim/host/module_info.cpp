// SPDX-License-Identifier: GPL-2.0-or-later
// A bounds-checked walk of the ELF section headers: every offset and size in
// the file is checked against the file's length before it is used.
#include "sim/host/module_info.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sdk/vexa_plugin.h"

namespace vexasim {

namespace {

// Reads a whole module into memory and picks two named sections out of it, so no code of the
// module ever runs. ReadModuleRecords checks the ELF header first, then the section header table,
// then the name table, and each later step relies on the ranges proved by the earlier ones.
// RecordValue works afterwards on the text of one record and needs no file.
constexpr std::size_t kMaxModuleSize = std::size_t{512} << 20;

// Compares by subtraction because offset + length could wrap around in 64 bits. With size 100,
// offset 90 and length 20, the test is 20 <= 10 and fails.
bool InFile(std::size_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Does no range check of its own: the caller must have shown with InFile that `end` lies within
// the data.
std::string CString(const std::vector<char>& data, uint64_t start, uint64_t end) {
  std::string s;
  for (uint64_t i = start; i < end && data[i] != '\0'; ++i) s.push_back(data[i]);
  return s;
}

}  // namespace

std::optional<std::vector<ModuleRecord>> ReadModuleRecords(const std::string& path,
                                                           std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<ModuleRecord>> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open the file");
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0 || static_cast<uint64_t>(length) > kMaxModuleSize)
    return fail("cannot read the file");
  in.seekg(0);
  std::vector<char> data(static_cast<std::size_t>(length));
  if (!in.read(data.data(), length)) return fail("cannot read the file");

  Elf64_Ehdr eh;
  if (data.size() < sizeof eh) return fail("not an ELF file");
  // Copied out, since the byte buffer promises no alignment for the header struct.
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return fail("not an ELF file");
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return fail("not a 64-bit little-endian ELF file");
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0) return fail("no section headers");
  if (!InFile(data.size(), eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr)))
    return fail("section headers outside the file");
  auto header = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, data.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  if (eh.e_shstrndx >= eh.e_shnum) return fail("no section name table");
  const Elf64_Shdr names = header(eh.e_shstrndx);
  if (!InFile(data.size(), names.sh_offset, names.sh_size))
    return fail("section name table outside the file");

  std::vector<ModuleRecord> records;
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = header(i);
    if (sh.sh_name >= names.sh_size) continue;
    const std::string name =
        CString(data, names.sh_offset + sh.sh_name, names.sh_offset + names.sh_size);
    if (name != vexa::kVersionSection && name != vexa::kTypeLibSection) continue;
    // A NOBITS section takes up no bytes in the file, so its offset and size describe nothing that
    // could be read here.
    if (sh.sh_type == SHT_NOBITS || !InFile(data.size(), sh.sh_offset, sh.sh_size))
      return fail("section " + name + " outside the file");
    records.push_back({name, CString(data, sh.sh_offset, sh.sh_offset + sh.sh_size)});
  }
  return records;
}

std::optional<std::string> RecordValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The length test keeps line[key.size()] in range, and the '=' test stops a key from matching
    // a longer one. For key "Version", "Version=1.2" gives "1.2" while "VersionX=3" is passed
    // over; the first match wins.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

}  // namespace vexasim
