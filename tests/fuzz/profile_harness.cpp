// SPDX-License-Identifier: GPL-2.0-or-later
// Profile documents from outside: any bytes as the host's profile go through
// the store's in-memory path (the same parse and save as over a file) with the
// settings load and save of SetProName and StopPlug. What the store saved must
// load again to the same settings, must not have grown out of proportion, and
// saving it again and again must settle. (A save may move an empty message
// element: the load removes it and the save appends it again at the end of
// its section; where a message key stands more than once, each load takes
// the first of them. So it settles within one round per message element.)
#include "tests/fuzz/profile_harness.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/plugin_settings.h"
#include "settings/profile_store.h"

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
  ProfileStore store = ProfileStore::InMemory(bytes);
  LoadSettings(round.settings, store, 1);
  SaveSettings(round.settings, store, 1);
  store.Close();
  round.saved = store.SavedBytes();
  return round;
}

// The message elements of the instance's section. Element names are ASCII,
// so the structure reads the same in any 8-bit encoding.
std::size_t MessageElements(const std::string& saved) {
  pugi::xml_document doc;
  if (!doc.load_buffer(saved.data(), saved.size(), pugi::parse_default)) return 0;
  std::size_t count = 0;
  for (pugi::xml_node n : doc.document_element().child(SettingsSection(1).c_str()).children()) {
    if (std::string_view(n.name()).substr(0, 13) == "QuilexMessage") ++count;
  }
  return count;
}

}  // namespace

void RunProfileInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Round first = LoadAndSave(input);
  // A document the store could not parse is never saved; nothing more to see.
  if (!first.saved) return;
  Check(first.saved->size() <= kGrowthPerByte * size + kKeysAllowance,
        "the save multiplied the document's size");
  Round previous = LoadAndSave(*first.saved);
  Check(previous.saved.has_value(), "the store cannot parse what it saved");
  Check(previous.settings == first.settings, "the second load differs from the first");
  const std::size_t rounds = MessageElements(*previous.saved) + 1;
  for (std::size_t round = 0;; ++round) {
    Round next = LoadAndSave(*previous.saved);
    Check(next.saved.has_value(), "the store cannot parse what it saved");
    Check(next.settings == first.settings, "a later load differs from the first");
    if (next.saved == previous.saved) break;
    Check(round < rounds, "saving the saved document again keeps changing it");
    previous = std::move(next);
  }
}

}  // namespace quilex::testing
