// SPDX-License-Identifier: GPL-2.0-or-later
// The engine-block tables and the host values as item models.
#include "sim/host/gui/table_models.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <limits>

#include "sdk/vexa_plugin.h"
#include "sim/host/host_state.h"

namespace vexasim {

namespace {

// The tints of entries served by a plug-in and of activated flags, as they
// are on a light palette. On a dark one (light text) the same hues are mixed
// into the palette's base, so that the text stays readable.
const QColor kServedTint(226, 238, 250);
// Also marks LEDs that are on. In the signal tables it takes precedence over the served tint.
const QColor kActivatedTint(150, 220, 150);

// The palette is read on every call, so a switch between light and dark takes effect at the next
// repaint.
QBrush Tint(const QColor& light) {
  const QPalette palette = QGuiApplication::palette();
  if (palette.color(QPalette::Text).lightness() < 128) return QBrush(light);
  const QColor base = palette.color(QPalette::Base);
  constexpr float kShare = 0.3f;
  // A share of 0 would give the base and 1 the light tint. With 0.3, a base of (30, 30, 30) and
  // the tint (150, 220, 150) give (66, 87, 66).
  const auto mix = [&](float a, float b) { return a + (b - a) * kShare; };
  return QBrush(QColor::fromRgbF(mix(base.redF(), light.redF()), mix(base.greenF(), light.greenF()),
                                 mix(base.blueF(), light.blueF())));
}

// Flag columns are check boxes over an unsigned byte; the others are signed numbers. data(),
// flags() and setData() all choose by this test, so a new flag column must be added here.
bool IsFlagColumn(int column) {
  return column == SignalTableModel::kActive || column == SignalTableModel::kActiveLow ||
         column == SignalTableModel::kActivated;
}

// An integer from an edit, or nothing when it is not one or out of range.
std::optional<int64_t> IntFrom(const QVariant& value, int64_t lo, int64_t hi) {
  // The value is parsed in 64 bits and checked before any narrowing: 300 for an 8-bit field is
  // refused instead of wrapping to 44. Text that is no number leaves ok false.
  bool ok = false;
  const qlonglong v = value.toLongLong(&ok);
  if (!ok || v < lo || v > hi) return std::nullopt;
  return v;
}

// A check box sends Qt::Checked, which is 2, under CheckStateRole; an edit must send 0 or 1. So 2
// means on in the first role and is refused in the second.
std::optional<bool> FlagFrom(const QVariant& value, int role) {
  if (role == Qt::CheckStateRole) return value.toInt() == Qt::Checked;
  if (role != Qt::EditRole) return std::nullopt;
  const auto v = IntFrom(value, 0, 1);
  if (!v) return std::nullopt;
  return *v == 1;
}

}  // namespace

// ---- SignalTableModel -----------------------------------------------------

SignalTableModel::SignalTableModel(Kind kind, void* engineBlock, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind), m_engine(engineBlock) {
  // Taking the current bytes as already seen makes the first Refresh() signal only later changes.
  // With a null engine rowCount() is 0 and nothing is read.
  m_seen.resize(std::size_t(rowCount()));
  for (int row = 0; row < rowCount(); ++row)
    for (int c = 0; c < kColumnCount; ++c)
      m_seen[std::size_t(row)][std::size_t(c)] = Entry(row)[Offset(c)];
}

// Points into the engine block itself, not at a copy: what setData() stores through it is what
// other users of the block read.
unsigned char* SignalTableModel::Entry(int row) const {
  return m_kind == Kind::Inputs ? vexa::InputSignalAt(m_engine, row)
                                : vexa::OutputSignalAt(m_engine, row);
}

// Inputs and outputs have their own offsets, chosen by the same m_kind as in Entry(). The default
// case serves kActivated, so a new column needs its own case or it would read that byte.
std::size_t SignalTableModel::Offset(int column) const {
  const bool in = m_kind == Kind::Inputs;
  switch (column) {
    case kActive:
      return in ? vexa::kInputActive : vexa::kOutputActive;
    case kPin:
      return in ? vexa::kInputPin : vexa::kOutputPin;
    case kPort:
      return in ? vexa::kInputPort : vexa::kOutputPort;
    case kActiveLow:
      return in ? vexa::kInputActiveLow : vexa::kOutputActiveLow;
    default:
      return in ? vexa::kInputActivated : vexa::kOutputActivated;
  }
}

int SignalTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, hence 0 for a valid parent. A null engine gives an empty table,
  // which also keeps the loops over rows from running.
  if (parent.isValid() || m_engine == nullptr) return 0;
  return m_kind == Kind::Inputs ? vexa::kInputSignalCount : vexa::kOutputSignalCount;
}

int SignalTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant SignalTableModel::data(const QModelIndex& index, int role) const {
  // Cells are read live from the block; m_seen serves only to detect changes.
  const unsigned char* e = index.isValid() ? Entry(index.row()) : nullptr;
  if (e == nullptr) return {};
  const int column = index.column();
  const unsigned char* field = e + Offset(column);
  // For a flag column the display role falls through to an empty result, so the cell shows a check
  // box without a number. Any nonzero byte counts as checked, while the edit role returns the raw
  // byte.
  if (IsFlagColumn(column)) {
    if (role == Qt::CheckStateRole) return vexa::LoadU8(field) != 0 ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::EditRole) return int(vexa::LoadU8(field));
  } else if (role == Qt::DisplayRole || role == Qt::EditRole) {
    return int(vexa::LoadI8(field));
  }
  if (role == Qt::BackgroundRole) {
    if (column == kActivated && vexa::LoadU8(field) != 0) return Tint(kActivatedTint);
    // Both conditions concern the row, not the cell, so every cell of a served entry is tinted. A
    // port set on an inactive entry gives no tint.
    const bool served = vexa::LoadU8(e + Offset(kActive)) != 0 &&
                        vexa::LoadI8(e + Offset(kPort)) == vexa::kPluginPort;
    if (served) return Tint(kServedTint);
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

QVariant SignalTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 0, so the header shows the index that Entry() uses.
  if (orientation == Qt::Vertical) return section;
  static const char* const kNames[kColumnCount] = {"Active", "Pin", "Port", "Active low",
                                                   "Activated"};
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(kNames[section]) : QVariant();
}

Qt::ItemFlags SignalTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Activated can be changed by hand for outputs but not for inputs, where a hand-set value would
  // compete with the plug-in's.
  const bool writtenByPlugin = m_kind == Kind::Inputs && index.column() == kActivated;
  if (writtenByPlugin) return f;
  return f | (IsFlagColumn(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool SignalTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Asking flags() here holds read-only cells against direct calls too, not just against edits
  // made in a view.
  unsigned char* e = index.isValid() ? Entry(index.row()) : nullptr;
  if (e == nullptr || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
    return false;
  unsigned char* field = e + Offset(index.column());
  if (IsFlagColumn(index.column())) {
    const auto on = FlagFrom(value, role);
    if (!on) return false;
    vexa::StoreU8(field, *on ? 1 : 0);
  } else {
    if (role != Qt::EditRole) return false;
    // Pin and port are signed bytes: -128 to 127 is accepted, and 128 is refused with the old
    // value left in place.
    const auto v =
        IntFrom(value, std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max());
    if (!v) return false;
    vexa::StoreI8(field, static_cast<int8_t>(*v));
  }
  // Recording the write keeps the next Refresh() from signalling the same change again.
  m_seen[std::size_t(index.row())][std::size_t(index.column())] = *field;
  // The served tint of the whole row may follow from active or port.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumnCount - 1));
  return true;
}

// The block gives no notice when it changes, so it is polled against m_seen. A row with several
// changed bytes is signalled once and in full, because its tint depends on more than one column.
void SignalTableModel::Refresh() {
  for (int row = 0; row < rowCount(); ++row) {
    const unsigned char* e = Entry(row);
    auto& seen = m_seen[std::size_t(row)];
    bool changed = false;
    for (int c = 0; c < kColumnCount; ++c) {
      const unsigned char now = e[Offset(c)];
      if (seen[std::size_t(c)] != now) {
        seen[std::size_t(c)] = now;
        changed = true;
      }
    }
    if (changed) emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
  }
}

// ---- EncoderTableModel ----------------------------------------------------

EncoderTableModel::EncoderTableModel(void* engineBlock, QObject* parent)
    : QAbstractTableModel(parent), m_engine(engineBlock) {
  // Pushed in row order, since Refresh() and setData() look up m_seen by row.
  for (int row = 0; row < rowCount(); ++row) m_seen.push_back(Read(row));
}

// The values stand in column order, because data() indexes the array by column. A missing entry
// reads as all zeros, which shows as a disabled encoder.
std::array<int32_t, EncoderTableModel::kColumnCount> EncoderTableModel::Read(int row) const {
  const unsigned char* e = vexa::EncoderAt(m_engine, row);
  if (e == nullptr) return {};
  return {int32_t(vexa::LoadU8(e + vexa::kEncoderEnabled)), vexa::LoadI32(e + vexa::kEncoderPort),
          vexa::LoadI32(e + vexa::kEncoderPort2), vexa::LoadI32(e + vexa::kEncoderCountField)};
}

int EncoderTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || m_engine == nullptr ? 0 : vexa::kEncoderCount;
}

int EncoderTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant EncoderTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // The whole row is read even for one cell, as the tint needs the enabled flag and the port. The
  // second port plays no part in it.
  const auto values = Read(index.row());
  const int32_t v = values[std::size_t(index.column())];
  if (index.column() == kEnabled) {
    if (role == Qt::CheckStateRole) return v != 0 ? Qt::Checked : Qt::Unchecked;
  } else if (role == Qt::DisplayRole || role == Qt::EditRole) {
    return v;
  }
  if (role == Qt::TextAlignmentRole)
    return int(index.column() == kCount ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter);
  if (role == Qt::BackgroundRole && values[kEnabled] != 0 && values[kPort] == vexa::kPluginPort)
    return Tint(kServedTint);
  return {};
}

QVariant EncoderTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section;
  static const char* const kNames[kColumnCount] = {"Enabled", "Port", "Port 2", "Count"};
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(kNames[section]) : QVariant();
}

Qt::ItemFlags EncoderTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  switch (index.column()) {
    case kEnabled:
      return f | Qt::ItemIsUserCheckable;
    case kCount:
      return f;  // the plug-in writes it every encoder pass
    default:
      return f | Qt::ItemIsEditable;
  }
}

bool EncoderTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  unsigned char* e = index.isValid() ? vexa::EncoderAt(m_engine, index.row()) : nullptr;
  if (e == nullptr) return false;
  if (index.column() == kEnabled) {
    const auto on = FlagFrom(value, role);
    if (!on) return false;
    vexa::StoreU8(e + vexa::kEncoderEnabled, *on ? 1 : 0);
  } else if (index.column() == kPort || index.column() == kPort2) {
    if (role != Qt::EditRole) return false;
    const auto v =
        IntFrom(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!v) return false;
    // Encoder ports are 32-bit fields, so the accepted range is wider than in the signal tables.
    vexa::StoreI32(e + (index.column() == kPort ? vexa::kEncoderPort : vexa::kEncoderPort2),
                   static_cast<int32_t>(*v));
  } else {
    return false;
  }
  // Reads back all four fields, so a count that moved since the last Refresh() is recorded here
  // too. The signal must therefore cover the whole row, or that count would stay stale on screen.
  m_seen[std::size_t(index.row())] = Read(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumnCount - 1));
  return true;
}

void EncoderTableModel::Refresh() {
  for (int row = 0; row < rowCount(); ++row) {
    const auto now = Read(row);
    if (now != m_seen[std::size_t(row)]) {
      m_seen[std::size_t(row)] = now;
      emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
  }
}

// ---- HostValuesModel ------------------------------------------------------

HostValuesModel::HostValuesModel(HostState& state, QObject* parent)
    : QAbstractTableModel(parent), m_state(state) {
  Collect(m_rows);
}

// Lists LEDs, then DROs, then labels, each in the order of its container. Refresh() compares rows
// by position and relies on this order.
void HostValuesModel::Collect(std::vector<Row>& rows) const {
  rows.clear();
  for (const auto& [number, on] : m_state.leds)
    rows.push_back(
        Row{ValueKind::Led, number, on ? QStringLiteral("on") : QStringLiteral("off"), on});
  // Up to 10 significant digits without trailing zeros: 0.1 + 0.2 shows as 0.3.
  for (const auto& [number, value] : m_state.dros)
    rows.push_back(Row{ValueKind::Dro, number, QString::number(value, 'g', 10)});
  void* planner = m_state.blocks.Planner();
  for (int number : m_state.labelsTouched) {
    const QByteArray* label = vexa::UserLabel(planner, number);
    // A touched label that the planner does not return gets no row at all, rather than an empty
    // one.
    if (label != nullptr) rows.push_back(Row{ValueKind::Label, number, LabelToJson(*label)});
  }
}

// While the same rows are present only changed values are signalled, which keeps selection and
// scroll position. A new, vanished or reordered row resets the model.
void HostValuesModel::Refresh() {
  Collect(m_scratch);
  // The sizes must be compared first: std::equal is given no end for m_rows and would run past it
  // if that list were shorter.
  const bool sameRows = m_scratch.size() == m_rows.size() &&
                        std::equal(m_scratch.begin(), m_scratch.end(), m_rows.begin(),
                                   [](const Row& a, const Row& b) {
                                     return a.kind == b.kind && a.number == b.number;
                                   });
  if (!sameRows) {
    beginResetModel();
    // The swap has to lie between the two reset calls. It also leaves the old vector's memory in
    // m_scratch for the next collection.
    m_rows.swap(m_scratch);
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    // Comparing the text is enough, since an LED's text follows its on flag. A DRO change beyond
    // the tenth digit leaves the text equal and signals nothing.
    if (m_rows[i].value == m_scratch[i].value) continue;
    m_rows[i].value = m_scratch[i].value;
    m_rows[i].on = m_scratch[i].on;
    emit dataChanged(index(int(i), kValue), index(int(i), kValue));
  }
}

int HostValuesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

int HostValuesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant HostValuesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Cells come from the rows of the last Refresh(), not from the live state, so row numbers stay
  // valid between refreshes.
  const Row& r = m_rows[std::size_t(index.row())];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case kKind:
        return r.kind == ValueKind::Led   ? QStringLiteral("LED")
               : r.kind == ValueKind::Dro ? QStringLiteral("DRO")
                                          : QStringLiteral("Label");
      case kNumber:
        return r.number;
      default:
        return r.value;
    }
  }
  if (role == Qt::FontRole && index.column() == kValue && r.kind == ValueKind::Label) {
    QFont mono(QStringLiteral("monospace"));
    // The style hint lets Qt choose a similar typeface where no family has that name.
    mono.setStyleHint(QFont::TypeWriter);
    return mono;
  }
  if (role == Qt::BackgroundRole && index.column() == kValue && r.kind == ValueKind::Led && r.on)
    return Tint(kActivatedTint);
  if (role == Qt::TextAlignmentRole && index.column() == kNumber)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant HostValuesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Rows get no header text: their position changes as values appear, and the Number column
  // identifies them.
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kNames[kColumnCount] = {"Kind", "Number", "Value"};
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(kNames[section]) : QVariant();
}

}  // namespace vexasim
