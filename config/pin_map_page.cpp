// SPDX-License-Identifier: GPL-2.0-or-later
// The pin map's widgets. A pin with two jobs is marked with the warning icon
// and a fixed pair of colours (both set, so it reads the same in a dark
// theme); the conflicts are listed above the pins in the model's words.
#include "config/pin_map_page.h"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/texts.h"
#include "settings/plugin_settings.h"

namespace quilex::config {
namespace {

// Both tables use this pair: the rows of pins in conflict, and the rows of encoders that count
// into the same place as another one.
const QColor kConflictBack(255, 214, 214);
const QColor kConflictText(90, 0, 0);

// The flags leave out ItemIsEditable, so a cell can be selected but not typed into. The item has
// no parent here; the setItem call that takes it makes the table its owner.
QTableWidgetItem* Item(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

// Walks the job bits from the lowest up, so the order of the words follows PinJob's values and not
// the order of the settings. The line number is the first one the model found: a pin that is both
// keyboard row 1 and row 3 reads "keyboard row 1" here, and only the conflict's text tells of the
// second.
QString PinJobsText(const PinUse& use) {
  QStringList jobs;
  for (int k = 0; k < kPinJobCount; ++k) {
    const auto job = static_cast<PinJob>(uint16_t{1} << k);
    if (!use.Has(job)) continue;
    // PinJobName gives a string_view, which need not end in a null character, so its size is
    // passed along.
    QString text =
        QString::fromLatin1(PinJobName(job).data(), static_cast<qsizetype>(PinJobName(job).size()));
    if (job == PinJob::KeyboardRow) text += QStringLiteral(" %1").arg(use.keyboardRow);
    if (job == PinJob::KeyboardColumn) text += QStringLiteral(" %1").arg(use.keyboardColumn);
    jobs << text;
  }
  return jobs.isEmpty() ? QStringLiteral("free") : jobs.join(QStringLiteral(", "));
}

PinMapPage::PinMapPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pinMapPage"));
  auto* layout = new QVBoxLayout(this);

  auto* note = new QLabel(QString::fromLatin1(kTakesEffectAtConnect), this);
  note->setObjectName(QStringLiteral("takesEffectNote"));
  note->setWordWrap(true);
  layout->addWidget(note);

  m_conflictTitle = new QLabel(this);
  m_conflictTitle->setObjectName(QStringLiteral("conflictTitle"));
  layout->addWidget(m_conflictTitle);
  m_conflicts = new QListWidget(this);
  m_conflicts->setObjectName(QStringLiteral("conflicts"));
  // A long list scrolls inside this height instead of taking the room from the tables below.
  m_conflicts->setMaximumHeight(110);
  layout->addWidget(m_conflicts);

  auto* split = new QSplitter(Qt::Horizontal, this);
  // The row count is fixed here, one for each pin, so Show can use pin - 1 as the row without
  // resizing the table.
  m_pins = new QTableWidget(kBoardPinCount, 3, split);
  m_pins->setObjectName(QStringLiteral("pins"));
  m_pins->setHorizontalHeaderLabels(
      {QStringLiteral("Pin"), QStringLiteral("Job"), QStringLiteral("At connect")});
  m_pins->verticalHeader()->hide();
  m_pins->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_pins->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pins->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  m_encoders = new QTableWidget(kBoardEncoderCount, 2, split);
  m_encoders->setObjectName(QStringLiteral("encoders"));
  m_encoders->setHorizontalHeaderLabels({QStringLiteral("Encoder"), QStringLiteral("Counts into")});
  m_encoders->verticalHeader()->hide();
  m_encoders->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  m_encoders->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);
  // Fills the tables and m_map from default settings, so that Map() and the cells agree before the
  // window gives the page any edits.
  Show(PluginSettings{});
}

// Rebuilds everything from the settings given and keeps nothing of the previous call but the
// widgets. The model comes first, as the conflict list, the pin colours and the encoder colours
// are all read from m_map; the conflict list is walked before the pins because it fills
// inConflict.
void PinMapPage::Show(const PluginSettings& settings) {
  m_map = PinMapFromSettings(settings);
  std::vector<bool> inConflict(kBoardPinCount, false);
  m_conflicts->clear();
  const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
  for (const BoardConflict& c : m_map.conflicts) {
    // Conflicts of a range, a keyboard line or two encoders are made without a pin. The test keeps
    // those, and a number off the board, from indexing the vector; they still get their line in
    // the list.
    if (c.pin >= 1 && c.pin <= kBoardPinCount)
      inConflict[static_cast<std::size_t>(c.pin - 1)] = true;
    // Giving the list as the parent appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(warning, QString::fromStdString(c.text), m_conflicts);
    item->setData(Qt::UserRole, c.pin);
  }
  m_conflictTitle->setText(m_map.conflicts.empty()
                               ? QStringLiteral("No conflicts: every pin has at most one job.")
                               : QStringLiteral("Conflicts (%1): OK asks before it saves them.")
                                     .arg(m_map.conflicts.size()));
  m_conflicts->setVisible(!m_map.conflicts.empty());

  for (int p = 1; p <= kBoardPinCount; ++p) {
    const auto i = static_cast<std::size_t>(p - 1);
    const PinUse& use = m_map.pins[i];
    QString connect;
    // The first match wins, so the order matters. A pin held by the LCD or the spindle never has
    // output set, even inside an output range, and falls through to its own text. A pin in both an
    // input and an output range reads "output". Other pins with a job, keyboard and PWM ones
    // included, read "input"; a free pin stays blank.
    if (use.output) {
      connect = use.inverted ? QStringLiteral("output, inverted") : QStringLiteral("output");
    } else if (use.Has(PinJob::SpindleAnalog)) {
      connect = QStringLiteral("analog output");
    } else if (use.Has(PinJob::Lcd)) {
      connect = QStringLiteral("left to the LCD");
    } else if (use.jobs != 0) {
      connect = QStringLiteral("input");
    }
    const int row = p - 1;
    // setItem deletes the item it replaces, so the colours and icon of an earlier conflict go with
    // it and need no clearing below.
    m_pins->setItem(row, 0, Item(QString::number(p)));
    m_pins->setItem(row, 1, Item(PinJobsText(use)));
    m_pins->setItem(row, 2, Item(connect));
    for (int col = 0; col < 3; ++col) {
      QTableWidgetItem* item = m_pins->item(row, col);
      if (inConflict[i]) {
        item->setBackground(kConflictBack);
        item->setForeground(kConflictText);
        if (col == 0) item->setIcon(warning);
      }
    }
  }
  m_pins->resizeColumnToContents(0);
  m_pins->resizeColumnToContents(2);

  std::vector<bool> sharing(kBoardEncoderCount, false);
  for (const BoardConflict& c : m_map.conflicts) {
    // Only this kind fills in encoder and other. Both count from 1: a conflict of encoders 2 and 5
    // marks indexes 1 and 4.
    if (c.kind != BoardConflict::Kind::EncodersShareMap) continue;
    sharing[static_cast<std::size_t>(c.encoder - 1)] = true;
    sharing[static_cast<std::size_t>(c.other - 1)] = true;
  }
  for (int e = 0; e < kBoardEncoderCount; ++e) {
    const auto i = static_cast<std::size_t>(e);
    // An encoder that is off shows no counter, whatever its MapEncoder holds; the model leaves it
    // out of the conflicts too.
    const bool on = settings.QuilexEnc[i] != 0;
    m_encoders->setItem(e, 0, Item(QStringLiteral("%1%2").arg(e + 1).arg(on ? "" : " (off)")));
    m_encoders->setItem(
        e, 1,
        Item(on ? QString::fromStdString(HostCounterName(settings.MapEncoder[i])) : QString()));
    for (int col = 0; col < 2; ++col) {
      if (!sharing[i]) continue;
      m_encoders->item(e, col)->setBackground(kConflictBack);
      m_encoders->item(e, col)->setForeground(kConflictText);
    }
  }
  m_encoders->resizeColumnToContents(0);
}

}  // namespace quilex::config
