// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O monitor's dialog: 55 round indicators, one per device pin. The
// dialog lives on the GUI thread; IoMonitor (ui/ui_api.h) runs its refresh
// thread and hands it the pin states.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "ui/dialog_texts.h"

class QAbstractButton;

namespace quilex {

class QuilexMonitor final : public QDialog {
  Q_OBJECT
 public:
  // A window of its own that stays above `owner`, when there is one.
  explicit QuilexMonitor(int instanceNumber, QWidget* owner = nullptr);
  ~QuilexMonitor() override;

  // Bit p-1 checks the indicator of pin p (see MonitorStates).
  void ShowStates(uint64_t states);

 private:
  std::array<QAbstractButton*, kMonitorPins> m_indicators{};  // pin 1 first
};

}  // namespace quilex
