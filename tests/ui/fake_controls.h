// SPDX-License-Identifier: GPL-2.0-or-later
// Dialog controls kept in maps, standing in for a dialog's widgets, and a
// settings record with the profile defaults.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "settings/plugin_settings.h"
#include "ui/exchange.h"

namespace quilex::testing {

// Setters write an id's entry and getters read it back, so code that works through DialogControls
// runs without a window, and a test can preset or inspect the public maps directly. An id never
// set reads as unchecked, empty text or position 0.
class FakeControls final : public DialogControls {
 public:
  bool Checked(int id) const override {
    // Looked up with find, since operator[] would insert the id and cannot be used in a const
    // method.
    auto it = checks.find(id);
    return it != checks.end() && it->second;
  }
  void SetChecked(int id, bool checked) override { checks[id] = checked; }
  std::string Text(int id) const override {
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }
  void SetText(int id, const std::string& text) override { texts[id] = text; }
  int Position(int id) const override {
    auto it = positions.find(id);
    return it == positions.end() ? 0 : it->second;
  }
  void SetPosition(int id, int position) override { positions[id] = position; }
  void ReportFailure(int id, const std::string& message) override {
    // Failures pile up in call order until the test clears them.
    failures.push_back({id, message});
  }

  std::map<int, bool> checks;
  std::map<int, std::string> texts;
  std::map<int, int> positions;
  std::vector<ExchangeFailure> failures;
};

inline PluginSettings DefaultSettings() {
  PluginSettings s;
  for (const SettingField& f : SettingsTable()) {
    // Fields without an integer setter keep the value PluginSettings starts with.
    if (f.SetInt != nullptr) f.SetInt(s, f.defaultValue);
  }
  return s;
}

}  // namespace quilex::testing
