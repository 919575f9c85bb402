// Profile documents from outside: any bytes as the host's profile go through
// the store's in-memory path (the same parse and save as over a file) with the
// settings load and save of SetProName and StopPlug. What the store saved must
// load again to the same settings, must not have grown out of proportion, and
// saving that again must settle: the third save equals the second. (The
// first save may reorder: empty key elements are removed by the load and
// appended again by the save. Where a message key stands twice, each load
// removes the first of them while it is empty, so there the third save only
// must not be longer.)
#include "tests/fuzz/profile_harness.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "settings/plugin_settings.h"
#include "settings/profile_store.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

// A save writes each byte of the host's data at most a few times over (an
// escaped quote is six bytes), plus the plug-in's 86 keys; never the
// document's size times its depth.
constexpr std::size_t kGrowthPerByte = 6;
constexpr std::size_t kKeysAllowance = 32 * 1024;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "profile harness: %s\n", what);
  std::abort();
}

struct Round {
  PluginSettings settings;
  std::optional<std::string> saved;
};

Round LoadAndSave(std::string_view bytes) {
  Round round;
  FakeHost host;  // a claim outside its table throws
  ProfileStore store = ProfileStore::InMemory(bytes);
  LoadSettings(round.settings, store, 1, &host);
  SaveSettings(round.settings, store, 1);
  store.Close();
  round.saved = store.SavedBytes();
  return round;
}

// Whether the instance's section holds one of the message keys twice. Element
// names are ASCII, so the structure reads the same in any 8-bit encoding.
bool HasTwiceAMessageKey(const std::string& saved) {
  pugi::xml_document doc;
  if (!doc.load_buffer(saved.data(), saved.size(), pugi::parse_default)) return false;
  std::set<std::string> seen;
  for (pugi::xml_node n : doc.document_element().child(SettingsSection(1).c_str()).children()) {
    const std::string name = n.name();
    if (name.rfind("QuilexMessage", 0) == 0 && !seen.insert(name).second) return true;
  }
  return false;
}

}  // namespace

void RunProfileInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Round first = LoadAndSave(input);
  // A document the store could not parse is never saved; nothing more to see.
  if (!first.saved) return;
  Check(first.saved->size() <= kGrowthPerByte * size + kKeysAllowance,
        "the save multiplied the document's size");
  const Round second = LoadAndSave(*first.saved);
  Check(second.saved.has_value(), "the store cannot parse what it saved");
  Check(first.settings == second.settings, "the second load differs from the first");
  const Round third = LoadAndSave(*second.saved);
  Check(third.saved.has_value(), "the store cannot parse what it saved twice");
  if (HasTwiceAMessageKey(*second.saved)) {
    Check(third.saved->size() <= second.saved->size(), "a repeated message key made it grow");
  } else {
    Check(third.saved == second.saved, "saving the saved document again changes it");
  }
  Check(third.settings == first.settings, "the third load differs from the first");
}

}  // namespace quilex::testing
