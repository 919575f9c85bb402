// SPDX-License-Identifier: GPL-2.0-or-later
// The machinist's views in vexa-sim's main window: the signal and encoder
// tables of the engine block, the LEDs, DROs and labels, the buttons pressed,
// and one panel per emulated board. Built only when the window is shown.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

class QAbstractItemModel;
class QLineEdit;
class QListWidget;

namespace quilexsim {
class EmulatedBoard;
}

namespace vexasim {

class BoardPanel;
class DemoBoards;
class EncoderTableModel;
class HostMainWindow;
class HostState;
class HostValuesModel;
class SignalTableModel;

// Refresh periods: the board panels follow the board closely, the host
// tables a few times a second.
inline constexpr int kBoardRefreshMs = 100;
inline constexpr int kHostRefreshMs = 250;

class HostGui final : public QObject {
 public:
  // The views become docks and the central area of `window`; `state` and the
  // boards must outlive this object. Timers start at once. With `demo` (the
  // owner of the boards) a clicked pin is the user's, not the animation's.
  HostGui(HostMainWindow& window, HostState& state, std::vector<quilexsim::EmulatedBoard*> boards,
          DemoBoards* demo = nullptr);
  ~HostGui() override;
  HostGui(const HostGui&) = delete;
  HostGui& operator=(const HostGui&) = delete;

  // Every view from the host state and the boards, now.
  void Refresh();
  void RefreshHost();
  void RefreshBoards();

  // Refreshes, then saves a picture of the whole main window (PNG by the
  // file's suffix). False when it cannot be written.
  bool SaveScreenshot(const QString& file);

  // The parts, for tests and for callers that want to place them elsewhere.
  SignalTableModel* InputSignals() const { return m_inputs; }
  SignalTableModel* OutputSignals() const { return m_outputs; }
  EncoderTableModel* Encoders() const { return m_encoders; }
  HostValuesModel* Values() const { return m_values; }
  QAbstractItemModel* FilteredValues() const { return m_filtered; }
  QLineEdit* ValueFilter() const { return m_filter; }
  QListWidget* Buttons() const { return m_buttons; }
  const std::vector<BoardPanel*>& Panels() const { return m_panels; }

 private:
  void RefreshButtons();

  HostMainWindow& m_window;
  HostState& m_state;
  SignalTableModel* m_inputs = nullptr;  // the models and widgets are Qt-parented
  SignalTableModel* m_outputs = nullptr;
  EncoderTableModel* m_encoders = nullptr;
  HostValuesModel* m_values = nullptr;
  QAbstractItemModel* m_filtered = nullptr;
  QLineEdit* m_filter = nullptr;
  QListWidget* m_buttons = nullptr;
  std::size_t m_buttonsShown = 0;
  std::vector<BoardPanel*> m_panels;
  QTimer m_hostTimer;
  QTimer m_boardTimer;
};

}  // namespace vexasim
