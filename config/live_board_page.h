// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config's "board, live" page: a chooser of the boards connected (each
// with its device ID and interface path, real and emulated), and a test of the
// settings being edited on the chosen one, with no host: inputs, encoders and
// analog values as they move, outputs to switch, a text for the LCD, PWM
// duties. Driven by timers on the UI thread; nothing waits for the board.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/live_board.h"
#include "device/hid_platform.h"
#include "settings/plugin_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QGridLayout;

namespace quilex::config {

class LiveBoardPage final : public QWidget {
 public:
  using PlatformFactory = std::function<std::unique_ptr<HidPlatform>()>;
  using SettingsSource = std::function<PluginSettings()>;

  // settings gives the settings being edited; they are taken when a test
  // starts. The platform defaults to the system's (hidraw and the bus).
  explicit LiveBoardPage(SettingsSource settings, QWidget* parent = nullptr,
                         PlatformFactory platform = {});
  ~LiveBoardPage() override;  // puts the board back

  // Looks for boards again (the list fills when the listening is over). The
  // page looks by itself each time it is shown.
  void Refresh();
  // Chooses row `row` of the list and tests it: a fresh look first, so that
  // a board that a host has taken since is not disturbed.
  void TestBoard(int row);
  // Puts the board back and returns to the chooser.
  void Leave();

  // What the page shows, for its tests.
  bool Probing() const { return m_probing; }
  bool Testing() const { return m_session != nullptr; }
  const std::vector<BoardChoice>& Boards() const { return m_boards; }
  QString Message() const;
  bool PinLit(int pin) const;
  QCheckBox* OutputSwitch(int pin) const;
  QString EncoderText(int encoder) const;  // 1..7
  QString AnalogText(int channel) const;   // 0..3
  QString KeysText() const;
  QLineEdit* LcdLine(int line) const;  // 1..4
  QPushButton* LcdSendButton() const { return m_lcdSend; }
  QSpinBox* PwmPercent(int channel) const;  // 0..2
  QSlider* AnalogOutputSlider() const { return m_analogOut; }
  QPushButton* LeaveButton() const { return m_leave; }
  QPushButton* RefreshButton() const { return m_refresh; }
  QPushButton* TestButton() const { return m_test; }
  QTableWidget* BoardList() const { return m_list; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildChooser();
  void BuildLive();
  void ProbeTick();
  void ProbeDone();
  void StartTest(const BoardChoice& board);
  void SessionTick();
  void ShowInputs();
  void ShowChooser(const QString& message);
  void LayoutForSession();

  SettingsSource m_settingsSource;
  std::unique_ptr<HidPlatform> m_hid;
  std::unique_ptr<BoardProbe> m_probe;
  std::unique_ptr<LiveBoardSession> m_session;
  std::vector<BoardChoice> m_boards;
  bool m_probing = false;
  std::optional<std::string> m_testAfterProbe;  // path to test once the look is done
  QTimer m_probeTimer;
  QElapsedTimer m_probeClock;
  QTimer m_sessionTimer;

  QStackedWidget* m_stack = nullptr;
  QLabel* m_message = nullptr;
  QTableWidget* m_list = nullptr;
  QPushButton* m_refresh = nullptr;
  QPushButton* m_test = nullptr;

  QLabel* m_boardTitle = nullptr;
  std::array<QLabel*, kBoardPinCount> m_pins{};
  std::array<QCheckBox*, kBoardPinCount> m_outputs{};
  QGridLayout* m_outputGrid = nullptr;
  QLabel* m_noOutputs = nullptr;
  std::array<QLabel*, kBoardEncoderCount> m_encoders{};
  std::array<QLabel*, kAnalogInputCount> m_analog{};
  QLabel* m_keys = nullptr;
  QSlider* m_analogOut = nullptr;
  QLabel* m_analogOutValue = nullptr;
  std::array<QLineEdit*, kLcdMaxLines> m_lcdLines{};
  QLabel* m_lcdNote = nullptr;
  QPushButton* m_lcdSend = nullptr;
  std::array<QSpinBox*, kPwmChannelCount> m_pwm{};
  QPushButton* m_leave = nullptr;
};

}  // namespace quilex::config
