// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated board's panel and its character display.
#include "sim/host/gui/board_panel.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>
#include <utility>

#include "device/reports.h"
#include "sim/device/emulated_board.h"

namespace vexasim {

namespace {

// Draws one emulated board as a panel and turns clicks, sliders and spin boxes into input calls on
// it. The constructor builds the parts and fills the widget arrays, then Refresh copies one
// BoardState into them; it has to be called again for later changes to show. Both directions use
// the same widgets, so the refreshing code blocks their signals, or values shown would be sent
// back to the board. LcdWidget holds padded text lines that paintEvent draws cell by cell.
constexpr int kPinColumns = 11;  // 55 pins in 5 rows
// Columns of keys drawn; at most 8, since PushKeyRow packs a row into one uint8_t.
constexpr int kKeyMatrix = 8;

QFont LcdFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(18);
  font.setBold(true);
  return font;
}

// The looks of a pin button; 0 is "none yet" so that the first refresh styles every pin.
enum PinLook : uint8_t { kLookNone, kInputLow, kInputHigh, kOutputOff, kOutputOn, kAnalogOut };

// The default covers kInputLow as well as kLookNone. Each text has to begin with exactly
// "QToolButton{", which the legend in BuildPins replaces to style its disabled swatches.
const char* StyleOf(PinLook look) {
  switch (look) {
    case kInputHigh:
      return "QToolButton{background:#ffb300;color:#000;border:1px solid #8a6100;"
             "border-radius:3px;font-weight:bold}";
    case kOutputOff:
      return "QToolButton{background:#24342a;color:#9fb8a6;border:1px solid #0f1a13;"
             "border-radius:3px}";
    case kOutputOn:
      return "QToolButton{background:#36e05a;color:#002b0b;border:1px solid #138a2c;"
             "border-radius:3px;font-weight:bold}";
    case kAnalogOut:
      return "QToolButton{background:#5b7fb5;color:#fff;border:1px solid #2c4670;"
             "border-radius:3px}";
    default:
      return "QToolButton{background:#e9e9e9;color:#222;border:1px solid #9a9a9a;"
             "border-radius:3px}";
  }
}

// The analog test compares the whole byte and comes first; the output test ignores bit 7, so it
// matches with that bit set or clear. Any other function shows as an input.
BoardPanel::PinRole RoleFromFunction(uint8_t function) {
  if (function == quilex::kPinFunctionAnalogOutput) return BoardPanel::PinRole::AnalogOutput;
  if ((function & 0x7F) == quilex::kPinFunctionOutput) return BoardPanel::PinRole::Output;
  return BoardPanel::PinRole::Input;
}

// Pin 32 is bit 31 of outputsLow, pin 33 is bit 0 of outputsHigh and pin 55 its bit 22. The pin
// must be 1 or more, or the shift count is negative.
bool OutputLevel(const quilexsim::BoardState& s, int pin) {
  return pin <= 32 ? ((s.outputsLow >> (pin - 1)) & 1u) != 0
                   : ((s.outputsHigh >> (pin - 33)) & 1u) != 0;
}

// The box is made without a parent and takes ownership of `content` through its layout; the caller
// must put the box into a layout itself.
QGroupBox* Titled(const QString& title, QWidget* content) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->addWidget(content);
  return box;
}

}  // namespace

// ---- LcdWidget ------------------------------------------------------------

LcdWidget::LcdWidget(QWidget* parent) : QWidget(parent) {
  setFont(LcdFont());
  // Fixed both ways, so the layout keeps the widget at sizeHint() and the cells fill it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size is a cell's pitch: paintEvent draws the box 2 pixels smaller each way, which leaves the
// gap between cells.
QSize LcdWidget::CellSize() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(QLatin1Char('M')) + 3, fm.height() + 6};
}

QSize LcdWidget::sizeHint() const {
  const QSize cell = CellSize();
  // An LCD not yet set up keeps the size of a 2 x 16 display for its message.
  const int rows = m_rows > 0 ? m_rows : 2;
  const int columns = m_columns > 0 ? m_columns : 16;
  // The 16 is the 8-pixel margin on both sides that paintEvent starts from. A cell pitch of 14 x
  // 28 makes a 2 x 16 display 240 pixels wide and 72 high.
  return {columns * cell.width() + 16, rows * cell.height() + 16};
}

// Stores exactly `rows` strings of exactly `columns` characters, which paintEvent relies on when
// it indexes m_lines without a check.
void LcdWidget::SetContent(int rows, int columns, const std::vector<std::string>& lines) {
  QStringList text;
  for (int r = 0; r < rows; ++r) {
    // A row with no line is blank; longer lines are cut and shorter ones padded: "Ready" in 16
    // columns gets 11 spaces.
    const std::string line = std::size_t(r) < lines.size() ? lines[std::size_t(r)] : std::string();
    QString row = QString::fromLatin1(
        line.data(), qsizetype(std::min<std::size_t>(line.size(), std::size_t(columns))));
    text.append(row.leftJustified(columns, QLatin1Char(' ')));
  }
  if (rows == m_rows && columns == m_columns && text == m_lines) return;
  const bool resized = rows != m_rows || columns != m_columns;
  m_rows = rows;
  m_columns = columns;
  m_lines = text;
  if (resized) updateGeometry();
  update();
}

void LcdWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x0b, 0x14, 0x0b), 2));
  p.setBrush(QColor(0x12, 0x1e, 0x12));
  p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 6, 6);
  p.setFont(font());
  if (m_rows <= 0 || m_columns <= 0) {
    p.setPen(QColor(0x4f, 0x7a, 0x4f));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("LCD not set up"));
    return;
  }
  const QSize cell = CellSize();
  const QColor cellColour(0x1d, 0x33, 0x1d);
  const QColor glyph(0x7d, 0xff, 0x6a);
  p.setPen(Qt::NoPen);
  for (int r = 0; r < m_rows; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      const QRect box(8 + c * cell.width(), 8 + r * cell.height(), cell.width() - 2,
                      cell.height() - 2);
      // Set again for each cell, as a glyph drawn before it leaves its own pen, which would
      // outline the box.
      p.setPen(Qt::NoPen);
      p.setBrush(cellColour);
      p.drawRect(box);
      const QChar ch = m_lines[r].at(c);
      if (ch == QLatin1Char(' ')) continue;
      p.setPen(glyph);
      p.drawText(box, Qt::AlignCenter, QString(ch));
    }
  }
}

// ---- BoardPanel -----------------------------------------------------------

BoardPanel::BoardPanel(quilexsim::EmulatedBoard& board, QWidget* parent)
    : QGroupBox(parent), m_board(board) {
  const quilexsim::BoardState s = m_board.State();
  setTitle(QStringLiteral("Emulated board, device ID %1").arg(s.deviceId));
  setObjectName(QStringLiteral("board%1").arg(s.deviceId));
  m_roles.fill(PinRole::Input);

  // These widgets start without a parent; they get one when their layouts are joined to the
  // panel's own layout below.
  m_summary = new QLabel;
  m_summary->setWordWrap(true);
  m_unplug = new QPushButton(QStringLiteral("Unplug"));
  m_plug = new QPushButton(QStringLiteral("Plug in"));
  connect(m_unplug, &QPushButton::clicked, this, [this] {
    m_board.Unplug();
    Refresh();
  });
  connect(m_plug, &QPushButton::clicked, this, [this] {
    m_board.Plug();
    Refresh();
  });
  auto* plugButtons = new QVBoxLayout;
  plugButtons->addWidget(m_unplug);
  plugButtons->addWidget(m_plug);
  plugButtons->addStretch(1);

  m_lcd = new LcdWidget;
  auto* lcdRow = new QHBoxLayout;
  lcdRow->addStretch(1);
  lcdRow->addWidget(m_lcd);
  lcdRow->addStretch(1);
  lcdRow->addLayout(plugButtons);

  auto* left = new QVBoxLayout;
  left->addWidget(
      Titled(QStringLiteral("Analog inputs (0-%1)").arg(kAnalogSliderMax), BuildAnalog()));
  left->addWidget(Titled(QStringLiteral("Encoder counts"), BuildEncoders()));
  auto* lower = new QHBoxLayout;
  lower->addLayout(left, 1);
  lower->addWidget(Titled(QStringLiteral("Key matrix (row x column)"), BuildKeyboard()), 0,
                   Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_summary);
  layout->addLayout(lcdRow);
  layout->addWidget(Titled(QStringLiteral("Pins (click an input to toggle it)"), BuildPins()));
  layout->addLayout(lower);
  layout->addStretch(1);
  // Comes last: Refresh writes through the pointers that the Build methods have stored.
  Refresh();
}

QWidget* BoardPanel::BuildPins() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setSpacing(3);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int pin = 1; pin <= quilexsim::kPinCount; ++pin) {
    auto* b = new QToolButton;
    b->setText(QString::number(pin));
    b->setFixedSize(34, 26);
    b->setCheckable(true);
    b->setObjectName(QStringLiteral("pin%1").arg(pin));
    // clicked comes from the user and not from setChecked, so RefreshPins cannot set this off. The
    // button has already flipped, so `checked` is the level asked for.
    connect(b, &QToolButton::clicked, this, [this, pin](bool checked) {
      if (RoleOf(pin) != PinRole::Input) return;
      // A handler, when set, replaces the direct call and so has to set the pin itself; the
      // refresh then shows what the board really has.
      if (m_pinClicked)
        m_pinClicked(pin, checked);
      else
        m_board.SetPin(pin, checked);
      RefreshPins(m_board.State());
    });
    m_pins[std::size_t(pin - 1)] = b;
    grid->addWidget(b, (pin - 1) / kPinColumns, (pin - 1) % kPinColumns);
  }
  auto* legend = new QHBoxLayout;
  legend->setSpacing(4);
  const std::pair<PinLook, const char*> kLegend[] = {{kInputLow, "input low"},
                                                     {kInputHigh, "input high"},
                                                     {kOutputOff, "output low"},
                                                     {kOutputOn, "output high"},
                                                     {kAnalogOut, "analog output"}};
  for (const auto& [look, text] : kLegend) {
    auto* swatch = new QToolButton;
    swatch->setEnabled(false);
    swatch->setFixedSize(16, 14);
    swatch->setStyleSheet(
        QString::fromLatin1(StyleOf(look))
            .replace(QStringLiteral("QToolButton{"), QStringLiteral("QToolButton:disabled{")));
    legend->addWidget(swatch);
    legend->addWidget(new QLabel(QString::fromLatin1(text)));
    legend->addSpacing(8);
  }
  legend->addStretch(1);
  // Rounded up: (55 + 11 - 1) / 11 = 5, the first grid row below the pins in rows 0 to 4.
  const int rows = (quilexsim::kPinCount + kPinColumns - 1) / kPinColumns;
  grid->addLayout(legend, rows, 0, 1, kPinColumns);
  return w;
}

QWidget* BoardPanel::BuildAnalog() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int ch = 0; ch < quilexsim::kAnalogChannels; ++ch) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, kAnalogSliderMax);
    slider->setObjectName(QStringLiteral("analog%1").arg(ch));
    slider->setMinimumWidth(100);
    auto* value = new QLabel(QStringLiteral("0"));
    // Room for five digits, the most a uint16_t needs, so the slider does not change width as the
    // number grows.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Also fires for setValue from code, which is why Refresh blocks it and updates the label
    // itself.
    connect(slider, &QSlider::valueChanged, this, [this, ch, value](int v) {
      m_board.SetAnalog(ch, static_cast<uint16_t>(v));
      value->setNum(v);
    });
    grid->addWidget(new QLabel(QStringLiteral("Ch %1").arg(ch)), ch, 0);
    grid->addWidget(slider, ch, 1);
    grid->addWidget(value, ch, 2);
    m_analog[std::size_t(ch)] = slider;
    m_analogValue[std::size_t(ch)] = value;
  }
  return w;
}

QWidget* BoardPanel::BuildEncoders() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int n = 1; n <= quilexsim::kEncoderCount; ++n) {
    auto* spin = new QSpinBox;
    // A QSpinBox runs from 0 to 99 by default, which would clamp larger counts and bar negative
    // ones.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setKeyboardTracking(false);  // a typed count goes out when it is complete
    spin->setObjectName(QStringLiteral("encoder%1").arg(n));
    spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("-0000000")) + 24);
    connect(spin, &QSpinBox::valueChanged, this, [this, n](int v) { m_board.SetEncoder(n, v); });
    // Four encoders to a pair of columns, label and spin box: encoder 4 is at row 3, column 0,
    // encoder 5 at row 0, column 2.
    const int row = (n - 1) % 4, col = (n - 1) / 4 * 2;
    grid->addWidget(new QLabel(QStringLiteral("E%1").arg(n)), row, col);
    grid->addWidget(spin, row, col + 1);
    m_encoders[std::size_t(n - 1)] = spin;
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return w;
}

QWidget* BoardPanel::BuildKeyboard() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setSpacing(2);
  grid->setContentsMargins(0, 0, 0, 0);
  // Row 0 and column 0 of the grid hold the numbers, so key (r, c) sits at (r + 1, c + 1).
  for (int c = 0; c < kKeyMatrix; ++c) {
    auto* head = new QLabel(QString::number(c));
    head->setAlignment(Qt::AlignCenter);
    grid->addWidget(head, 0, c + 1);
  }
  for (int r = 0; r < quilexsim::kKeyRows; ++r) {
    grid->addWidget(new QLabel(QString::number(r)), r + 1, 0);
    for (int c = 0; c < kKeyMatrix; ++c) {
      auto* key = new QToolButton;
      key->setCheckable(true);
      key->setFixedSize(22, 22);
      key->setObjectName(QStringLiteral("key%1_%2").arg(r).arg(c));
      key->setToolTip(QStringLiteral("Row %1, column %2").arg(r).arg(c));
      key->setStyleSheet(QStringLiteral(
          "QToolButton{background:#e9e9e9;border:1px solid #9a9a9a;border-radius:3px}"
          "QToolButton:checked{background:#ffb300;border-color:#8a6100}"
          "QToolButton:disabled{background:#f6f6f6;border-color:#d4d4d4}"));
      connect(key, &QToolButton::toggled, this, [this, r] { PushKeyRow(r); });
      m_keys[std::size_t(r)][std::size_t(c)] = key;
      grid->addWidget(key, r + 1, c + 1);
    }
  }
  return w;
}

// The board takes a row as one byte, so all its keys are read again on a change. Bit c is column
// c: keys 0 and 3 down give 0x09.
void BoardPanel::PushKeyRow(int row) {
  uint8_t keys = 0;
  for (int c = 0; c < kKeyMatrix; ++c)
    if (m_keys[std::size_t(row)][std::size_t(c)]->isChecked()) keys = uint8_t(keys | (1u << c));
  m_board.SetKeyRow(row, keys);
}

// Pins and encoders count from 1, channels, rows and columns from 0, in these four lookups; a
// number out of range gives null.
QToolButton* BoardPanel::PinButton(int pin) const {
  return pin >= 1 && pin <= quilexsim::kPinCount ? m_pins[std::size_t(pin - 1)] : nullptr;
}
QSlider* BoardPanel::AnalogSlider(int channel) const {
  return channel >= 0 && channel < quilexsim::kAnalogChannels ? m_analog[std::size_t(channel)]
                                                              : nullptr;
}
QSpinBox* BoardPanel::EncoderSpin(int encoder) const {
  return encoder >= 1 && encoder <= quilexsim::kEncoderCount ? m_encoders[std::size_t(encoder - 1)]
                                                             : nullptr;
}
QToolButton* BoardPanel::Key(int row, int column) const {
  if (row < 0 || row >= quilexsim::kKeyRows || column < 0 || column >= kKeyMatrix) return nullptr;
  return m_keys[std::size_t(row)][std::size_t(column)];
}

void BoardPanel::RefreshPins(const quilexsim::BoardState& s) {
  // Pins that pinFunctions does not list are inputs, and a pin dropped from it must not keep its
  // old role.
  m_roles.fill(PinRole::Input);
  for (const auto& [index, function] : s.pinFunctions)
    if (index >= 0 && index < quilexsim::kPinCount)
      m_roles[std::size_t(index)] = RoleFromFunction(function);
  for (int pin = 1; pin <= quilexsim::kPinCount; ++pin) {
    QToolButton* b = m_pins[std::size_t(pin - 1)];
    const PinRole role = m_roles[std::size_t(pin - 1)];
    const bool inputHigh = ((s.inputs.inputMask >> (pin - 1)) & 1u) != 0;
    PinLook look = kInputLow;
    switch (role) {
      case PinRole::Input:
        look = inputHigh ? kInputHigh : kInputLow;
        break;
      case PinRole::Output:
        look = OutputLevel(s, pin) ? kOutputOn : kOutputOff;
        break;
      case PinRole::AnalogOutput:
        look = kAnalogOut;
        break;
    }
    {
      const QSignalBlocker block(b);
      // Only a high input shows as pressed; this also undoes the flip that a click gives an
      // output's button.
      b->setChecked(role == PinRole::Input && inputHigh);
    }
    uint8_t& seen = m_pinLook[std::size_t(pin - 1)];
    // Setting a style sheet is costly, so it is done only when the look changes. The tool tip can
    // be skipped with it, since each look belongs to one role.
    if (seen == look) continue;
    seen = look;
    b->setStyleSheet(QString::fromLatin1(StyleOf(look)));
    switch (role) {
      case PinRole::Input:
        b->setToolTip(QStringLiteral("Pin %1: input, click to toggle").arg(pin));
        break;
      case PinRole::Output:
        b->setToolTip(QStringLiteral("Pin %1: digital output").arg(pin));
        break;
      case PinRole::AnalogOutput:
        b->setToolTip(QStringLiteral("Pin %1: analog output").arg(pin));
        break;
    }
  }
}

void BoardPanel::RefreshKeyboard(const quilexsim::BoardState& s) {
  // With a key matrix set up, only its keys can be pressed.
  const int rows = s.keyboard ? s.keyboard->Rows() : quilexsim::kKeyRows;
  const int columns = s.keyboard ? s.keyboard->Columns() : kKeyMatrix;
  // Enabling is redone only when the matrix size changes. With 4 x 4 set up, the key at row 3,
  // column 3 is enabled and column 4 is not.
  const bool layoutChanged = rows != m_keyRows || columns != m_keyColumns;
  m_keyRows = rows;
  m_keyColumns = columns;
  for (int r = 0; r < quilexsim::kKeyRows; ++r) {
    for (int c = 0; c < kKeyMatrix; ++c) {
      QToolButton* key = m_keys[std::size_t(r)][std::size_t(c)];
      // Without this, a row going from 0x00 to 0x03 would send 0x01 back after its first key,
      // before the second was updated.
      const QSignalBlocker block(key);
      key->setChecked(((s.inputs.keyRows[std::size_t(r)] >> c) & 1u) != 0);
      if (layoutChanged) key->setEnabled(r < rows && c < columns);
    }
  }
}

void BoardPanel::Refresh() {
  const quilexsim::BoardState s = m_board.State();
  const bool plugged = m_board.Plugged();
  m_lcd->SetContent(s.lcdRows, s.lcdColumns, s.lcd);
  RefreshPins(s);
  for (int ch = 0; ch < quilexsim::kAnalogChannels; ++ch) {
    QSlider* slider = m_analog[std::size_t(ch)];
    const int v = s.inputs.analog[std::size_t(ch)];
    if (slider->isSliderDown() || slider->value() == v) continue;
    const QSignalBlocker block(slider);
    slider->setValue(v);
    m_analogValue[std::size_t(ch)]->setNum(v);
  }
  for (int n = 1; n <= quilexsim::kEncoderCount; ++n) {
    QSpinBox* spin = m_encoders[std::size_t(n - 1)];
    const int v = s.inputs.encoder[std::size_t(n - 1)];
    // A spin box with focus may hold a half-typed count, which an update would overwrite.
    if (spin->hasFocus() || spin->value() == v) continue;
    const QSignalBlocker block(spin);
    spin->setValue(v);
  }
  RefreshKeyboard(s);

  int reports = 0;
  for (const auto& entry : s.commandCounts) reports += entry.second;
  // The masks are hexadecimal with leading zeros: 6 digits for the 23 pins from 33 up, then 8 for
  // pins 1 to 32. Pin 33 alone high reads 000001 00000000.
  const QString summary =
      QStringLiteral("<b>%1</b> &middot; %2 reports received &middot; output masks %3 %4")
          .arg(plugged ? QStringLiteral("plugged in") : QStringLiteral("unplugged"))
          .arg(reports)
          .arg(s.outputsHigh, 6, 16, QLatin1Char('0'))
          .arg(s.outputsLow, 8, 16, QLatin1Char('0'));
  if (summary != m_lastSummary) {
    m_lastSummary = summary;
    m_summary->setText(summary);
  }
  m_unplug->setEnabled(plugged);
  m_plug->setEnabled(!plugged);
}

}  // namespace vexasim
