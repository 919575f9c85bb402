// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config's pin map: every pin of the board with the jobs the settings
// give it, the encoders and where they count, and the conflicts, all from the
// board model. It shows whatever settings it is given; the window feeds it
// the dialog's edits as they are typed.
#pragma once

#include <QWidget>

#include "device/board.h"

class QLabel;
class QListWidget;
class QTableWidget;

namespace quilex {
struct PluginSettings;
}

namespace quilex::config {

class PinMapPage final : public QWidget {
  Q_OBJECT
 public:
  explicit PinMapPage(QWidget* parent = nullptr);

  void Show(const PluginSettings& settings);
  const PinMap& Map() const { return m_map; }

 private:
  PinMap m_map;
  QTableWidget* m_pins = nullptr;
  QTableWidget* m_encoders = nullptr;
  QListWidget* m_conflicts = nullptr;
  QLabel* m_conflictTitle = nullptr;
};

// What the pin map's "Job" column says of a pin ("free" for none).
QString PinJobsText(const PinUse& use);

}  // namespace quilex::config
