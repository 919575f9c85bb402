// SPDX-License-Identifier: GPL-2.0-or-later
// Item models over the host's own memory: the input and output signal tables
// and the encoder/MPG table of the engine block (edits go straight into the
// block), and the LEDs, DROs and user labels that were written or preset.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

namespace vexasim {

class HostState;

// One of the two signal tables. Columns: active, pin, port, active-low,
// activated. Flags are check boxes, pin and port signed bytes. The plug-in
// writes the activated flag of the inputs, so that column is shown, not edited.
class SignalTableModel final : public QAbstractTableModel {
 public:
  enum class Kind { Inputs, Outputs };
  enum Column { kActive, kPin, kPort, kActiveLow, kActivated, kColumnCount };

  SignalTableModel(Kind kind, void* engineBlock, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Announces the rows whose bytes changed since the last call.
  void Refresh();

 private:
  unsigned char* Entry(int row) const;
  std::size_t Offset(int column) const;
  Kind m_kind;
  void* m_engine;
  std::vector<std::array<unsigned char, kColumnCount>> m_seen;
};

// The 7 encoder and MPG entries: enabled, port, second port, count.
class EncoderTableModel final : public QAbstractTableModel {
 public:
  enum Column { kEnabled, kPort, kPort2, kCount, kColumnCount };

  explicit EncoderTableModel(void* engineBlock, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Refresh();

 private:
  std::array<int32_t, kColumnCount> Read(int row) const;
  void* m_engine;
  std::vector<std::array<int32_t, kColumnCount>> m_seen;
};

// The host numbers that were written or preset: one row per LED, DRO and user
// label, ordered by kind and number. Columns: kind, number, value.
class HostValuesModel final : public QAbstractTableModel {
 public:
  enum Column { kKind, kNumber, kValue, kColumnCount };

  explicit HostValuesModel(HostState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Reads the state; a new number resets the model, a changed value only
  // repaints its row.
  void Refresh();

 private:
  enum class ValueKind { Led, Dro, Label };
  struct Row {
    ValueKind kind;
    int number;
    QString value;
    bool on = false;  // LEDs
  };
  void Collect(std::vector<Row>& rows) const;

  HostState& m_state;
  std::vector<Row> m_rows;
  std::vector<Row> m_scratch;
};

}  // namespace vexasim
