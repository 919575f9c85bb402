// SPDX-License-Identifier: GPL-2.0-or-later
// Records every message box the plug-ins show (text and caption) and, in
// headless mode, answers it at once with its default button, so that a
// scripted run never waits for a user. Other modal dialogs are recorded by
// title and rejected.
#pragma once

#include <QObject>

namespace vexasim {

class HostState;

class DialogAnswerer final : public QObject {
 public:
  // Installs itself as an application-wide event filter.
  DialogAnswerer(HostState& state, bool answer);
  ~DialogAnswerer() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HostState& m_state;
  bool m_answer;
};

}  // namespace vexasim
