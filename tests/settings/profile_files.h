// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the settings tests: a private temporary folder, whole-file reads
// and writes, and a look into a saved profile with pugixml.
#pragma once

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quilex::testing {

class TempDir {
 public:
  // A new folder of a name nobody else has (create_directory fails on one
  // that is there), readable by its owner alone where the system has modes.
  TempDir() {
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "quilex-settings-%012llx",
                    static_cast<unsigned long long>(pick() & 0xFFFFFFFFFFFFull));
      const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);
        m_path = p;
        return;
      }
    }
    ADD_FAILURE() << "no temporary folder could be made";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_path)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path m_path;
};

// A profile document with the given sections.
inline std::string Profile(const std::string& sections) {
  return "<?xml version=\"1.0\"?>\n<profile>" + sections + "</profile>\n";
}

// A test with a private folder and the path of a profile in it.
class ProfileFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.File("profile.xml");
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The saved file as another reader sees it.
inline pugi::xml_document LoadXml(const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_file(path.c_str(), pugi::parse_full);
  EXPECT_TRUE(r) << path << ": " << r.description();
  return doc;
}

// Every node but layout white space, one line each: kind, name, value.
inline std::string Outline(const pugi::xml_document& doc) {
  struct Walker : pugi::xml_tree_walker {
    std::string out;
    bool for_each(pugi::xml_node& n) override {
      out += std::string(static_cast<size_t>(depth()), ' ') + std::to_string(n.type()) + " " +
             n.name() + "=" + n.value();
      for (const pugi::xml_attribute& a : n.attributes()) {
        out += std::string(" @") + a.name() + "=" + a.value();
      }
      out += "\n";
      return true;
    }
  } walker;
  const_cast<pugi::xml_document&>(doc).traverse(walker);
  return walker.out;
}

inline std::vector<std::string> ChildNames(pugi::xml_node parent) {
  std::vector<std::string> names;
  for (pugi::xml_node n : parent.children()) {
    if (n.type() == pugi::node_element) names.emplace_back(n.name());
  }
  return names;
}

}  // namespace quilex::testing
