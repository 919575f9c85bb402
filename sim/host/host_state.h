// SPDX-License-Identifier: GPL-2.0-or-later
// What the host stand-in owns and shows: the four blocks handed to the
// plug-ins, the LEDs, DROs and buttons behind the callbacks, the messages the
// plug-ins showed, and the host state JSON read at start and written at exit.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sdk/vexa_plugin.h"

namespace vexasim {

// The blocks, allocated zeroed with the sdk sizes; the planner's strings are
// constructed in place and destroyed with it.
class HostBlocks {
 public:
  HostBlocks();
  ~HostBlocks();
  HostBlocks(const HostBlocks&) = delete;
  HostBlocks& operator=(const HostBlocks&) = delete;

  void* Engine() { return m_engine.get(); }
  void* Setup() { return m_setup.get(); }
  void* Planner() { return m_planner.get(); }
  void* View() { return m_view.get(); }
  unsigned char* AnalogRecord() { return m_analog.get(); }

 private:
  std::unique_ptr<unsigned char[]> m_engine;
  std::unique_ptr<unsigned char[]> m_setup;
  std::unique_ptr<unsigned char[]> m_planner;
  std::unique_ptr<unsigned char[]> m_view;
  std::unique_ptr<unsigned char[]> m_analog;
};

struct HostMessage {
  QString text;
  QString caption;
};

class HostState {
 public:
  HostState();

  HostBlocks blocks;
  std::map<int, bool> leds;
  std::map<int, double> dros;
  std::vector<int> buttons;
  std::set<int> labelsTouched;  // preset or written
  std::vector<HostMessage> messages;
  QStringList dialogs;  // titles of other modal dialogs answered in headless mode
  QStringList pluginNames;

  QByteArray Status() { return *vexa::StatusMessage(blocks.Planner()); }

  // Plug-ins assign labels directly in the planner block; a write shows as a
  // new string object. Call after every call into a plug-in.
  void NoteLabelWrites();

  // Missing keys keep what the host has. False with a reason on a malformed
  // document; what was applied before the fault stays applied.
  bool ApplyJson(const QJsonObject& json, QString* error);
  // menu: {title: [items]} of the host's menu bar.
  QJsonObject ToJson(const QJsonObject& menu);

 private:
  void SnapshotLabels();
  std::array<const char*, vexa::kUserLabelCount> m_labelData{};
  std::array<QByteArray, vexa::kUserLabelCount> m_labelText{};
};

// User labels are 8-bit texts; JSON carries them as Latin-1 mapped strings.
QString LabelToJson(const QByteArray& text);
QByteArray LabelFromJson(const QString& text);

}  // namespace vexasim
