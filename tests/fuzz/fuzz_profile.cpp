// Profile documents from outside: any bytes as the host's profile file must
// load, save and load again to the same settings; a file the store rewrote
// must be well-formed (one it could not parse it must leave as it was).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <pugixml.hpp>

#include "settings/plugin_settings.h"
#include "settings/profile_store.h"
#include "tests/fakes/fake_host.h"

namespace {

class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilex-fuzz-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    m_dir = pattern;
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string Profile() const { return (m_dir / "profile.xml").string(); }

 private:
  std::filesystem::path m_dir;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

quilex::PluginSettings LoadAndSave(const std::string& path) {
  quilex::PluginSettings s;
  quilex::testing::FakeHost host;  // a claim outside its table throws
  quilex::ProfileStore store(path);
  quilex::LoadSettings(s, store, 1, &host);
  quilex::SaveSettings(s, store, 1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Workspace workspace;
  const std::string path = workspace.Profile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const quilex::PluginSettings first = LoadAndSave(path);
  const std::string saved = ReadBytes(path);
  if (saved.size() != size || std::memcmp(saved.data(), data, size) != 0) {
    pugi::xml_document doc;
    if (!doc.load_buffer(saved.data(), saved.size(), pugi::parse_full)) {
      std::fprintf(stderr, "the saved profile is not well-formed\n");
      std::abort();
    }
  }
  const quilex::PluginSettings second = LoadAndSave(path);
  if (!(first == second)) {
    std::fprintf(stderr, "second load differs from the first\n");
    std::abort();
  }
  return 0;
}
