// SPDX-License-Identifier: GPL-2.0-or-later
// One emulated board as a machinist sees it: its character LCD, its 55 pins
// (inputs toggled by a click, outputs lit from the board's output masks), the
// analog inputs, encoder counts and key matrix, and the USB plug.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "sim/device/board_model.h"

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace quilexsim {
class EmulatedBoard;
}

namespace vexasim {

// The analog sliders cover the board's 10-bit converter.
inline constexpr int kAnalogSliderMax = 1023;

// A character display: rows x columns cells, light glyphs on dark cells.
class LcdWidget final : public QWidget {
 public:
  explicit LcdWidget(QWidget* parent = nullptr);

  // Repaints only when the text or the geometry changed. 0 rows: not set up.
  void SetContent(int rows, int columns, const std::vector<std::string>& lines);
  int Rows() const { return m_rows; }
  int Columns() const { return m_columns; }
  // The text of each row as drawn (columns characters each).
  QStringList Lines() const { return m_lines; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize CellSize() const;
  int m_rows = 0;
  int m_columns = 0;
  QStringList m_lines;
};

class BoardPanel final : public QGroupBox {
 public:
  BoardPanel(quilexsim::EmulatedBoard& board, QWidget* parent = nullptr);

  // What a click on an input pin does instead of setting it on the board
  // (the demo's animation must know of it).
  void SetPinClickHandler(std::function<void(int pin, bool high)> handler) {
    m_pinClicked = std::move(handler);
  }

  // Reads the board's state (one locked copy) and updates every part.
  void Refresh();

  quilexsim::EmulatedBoard& Board() const { return m_board; }
  LcdWidget* Lcd() const { return m_lcd; }
  QToolButton* PinButton(int pin) const;  // pin 1-55, else null
  QSlider* AnalogSlider(int channel) const;
  QSpinBox* EncoderSpin(int encoder) const;  // encoder 1-7
  QToolButton* Key(int row, int column) const;
  QPushButton* UnplugButton() const { return m_unplug; }
  QPushButton* PlugButton() const { return m_plug; }

  // What a pin is on this board: from the pin functions it was sent.
  enum class PinRole : uint8_t { Input, Output, AnalogOutput };
  PinRole RoleOf(int pin) const { return m_roles[std::size_t(pin - 1)]; }

 private:
  QWidget* BuildPins();
  QWidget* BuildAnalog();
  QWidget* BuildEncoders();
  QWidget* BuildKeyboard();
  void RefreshPins(const quilexsim::BoardState& s);
  void RefreshKeyboard(const quilexsim::BoardState& s);
  void PushKeyRow(int row);

  quilexsim::EmulatedBoard& m_board;
  std::function<void(int pin, bool high)> m_pinClicked;
  LcdWidget* m_lcd = nullptr;
  QLabel* m_summary = nullptr;
  QPushButton* m_unplug = nullptr;
  QPushButton* m_plug = nullptr;
  std::array<QToolButton*, quilexsim::kPinCount> m_pins{};
  // The look last given to each pin, so that the style is set only on change.
  std::array<uint8_t, quilexsim::kPinCount> m_pinLook{};
  std::array<PinRole, quilexsim::kPinCount> m_roles{};
  std::array<QSlider*, quilexsim::kAnalogChannels> m_analog{};
  std::array<QLabel*, quilexsim::kAnalogChannels> m_analogValue{};
  std::array<QSpinBox*, quilexsim::kEncoderCount> m_encoders{};
  std::array<std::array<QToolButton*, 8>, quilexsim::kKeyRows> m_keys{};
  int m_keyRows = -1;  // layout last applied to the keys
  int m_keyColumns = -1;
  QString m_lastSummary;
};

}  // namespace vexasim
