// SPDX-License-Identifier: GPL-2.0-or-later
// The host's blocks and the host state JSON.
#include "sim/host/host_state.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vexasim {

// Allocates the zeroed blocks the plug-ins work in and moves their contents to and from the host
// state JSON. ApplyJson checks values and writes them into the maps or straight into the block
// bytes; ToJson reads the same places back. Both walk one list of table descriptions, so a field's
// name, offset and width stand in one place. Label writes are found by comparing the planner's
// strings with a remembered copy: the constructor and ApplyJson take it, NoteLabelWrites compares
// and renews it, and ToJson does so once more before listing the touched labels.
HostBlocks::HostBlocks()
    : m_engine(std::make_unique<unsigned char[]>(vexa::kEngineBlockSize)),
      m_setup(std::make_unique<unsigned char[]>(vexa::kSetupBlockSize)),
      m_planner(std::make_unique<unsigned char[]>(vexa::kPlannerBlockSize)),
      m_view(std::make_unique<unsigned char[]>(vexa::kHostViewSize)),
      m_analog(std::make_unique<unsigned char[]>(vexa::kAnalogRecordSize)) {
  // Until this call the planner is raw zero bytes; the label, status and folder strings may be
  // used only after it.
  vexa::ConstructPlannerStrings(m_planner.get());
  vexa::SetAnalogRecord(m_planner.get(), m_analog.get());
}

// The array of bytes knows nothing of the strings built inside it, so they are destroyed here,
// before the member frees the memory.
HostBlocks::~HostBlocks() { vexa::DestroyPlannerStrings(m_planner.get()); }

// Latin-1 maps each byte to the code point of the same number: byte 0xE9 becomes U+00E9 and comes
// back as 0xE9.
QString LabelToJson(const QByteArray& text) { return QString::fromLatin1(text); }
QByteArray LabelFromJson(const QString& text) { return text.toLatin1(); }

// Takes the first copy, so that the labels as constructed do not count as writes.
HostState::HostState() { SnapshotLabels(); }

void HostState::SnapshotLabels() {
  for (int n = 0; n < vexa::kUserLabelCount; ++n) {
    const QByteArray* label = vexa::UserLabel(blocks.Planner(), n);
    m_labelData[n] = label->constData();
    // The copy shares the label's buffer. That keeps the buffer alive, so its address cannot be
    // reused for a new text, and makes an edit through QByteArray move the label to another
    // buffer.
    m_labelText[n] = *label;
  }
}

void HostState::NoteLabelWrites() {
  for (int n = 0; n < vexa::kUserLabelCount; ++n) {
    const QByteArray* label = vexa::UserLabel(blocks.Planner(), n);
    // A new buffer counts even when the text is the same: a freshly built "Ready" assigned over
    // "Ready" is still a write.
    if (label->constData() != m_labelData[n] || *label != m_labelText[n]) {
      labelsTouched.insert(n);
      // Renewed at once, so the next call reports only later writes.
      m_labelData[n] = label->constData();
      m_labelText[n] = *label;
    }
  }
}

namespace {

// Refuses keys that are not whole decimal numbers or lie outside lo to hi, and then leaves *out
// alone. As an LED key "12" gives 12, while "12a" and "40000" fail.
bool ParseNumberKey(const QString& key, int lo, int hi, int* out) {
  bool ok = false;
  const int v = key.toInt(&ok);
  if (!ok || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Returns false so that a caller can set the reason and leave in one statement; a null error drops
// the reason.
bool Fail(QString* error, const QString& why) {
  if (error != nullptr) *error = why;
  return false;
}

// An integer field of a table entry, kept within the field's range.
bool IntField(const QJsonObject& o, const char* key, int lo, int hi, int* out, QString* error) {
  // An absent key is a success that leaves *out as it was; ReadEntryTable relies on this to keep
  // the block's value.
  if (!o.contains(QLatin1String(key))) return true;
  const QJsonValue v = o.value(QLatin1String(key));
  const double d = v.toDouble(std::nan(""));
  // 3.0 passes as 3; 2.5 fails because its floor is 2; true and "3" fail because they are not
  // numbers. After this test the cast to int cannot overflow.
  if (!v.isDouble() || d != std::floor(d) || d < lo || d > hi)
    return Fail(error, QStringLiteral("\"%1\" must be an integer from %2 to %3")
                           .arg(QLatin1String(key))
                           .arg(lo)
                           .arg(hi));
  *out = static_cast<int>(d);
  return true;
}

// Returns the entry's index, or -1 with a reason. Unlike the other fields the index is required,
// so its absence is tested separately.
int EntryIndex(const QJsonObject& o, int count, QString* error) {
  int index = -1;
  if (!o.contains(QLatin1String("index")) || !IntField(o, "index", 0, count - 1, &index, error)) {
    // IntField has already given its reason for a bad value; this text is for a missing index. The
    // test needs an error string that was empty on entry, which ApplyJson sees to.
    if (error != nullptr && error->isEmpty())
      *error = QStringLiteral("a table entry needs an \"index\" from 0 to %1").arg(count - 1);
    return -1;
  }
  return index;
}

// One field of a table entry in the engine block: its JSON name, where it
// lies in the entry and how wide it is there.
enum class FieldType : uint8_t { U8, I8, I32 };

struct EntryField {
  const char* name;
  std::size_t offset;
  FieldType type;
};

// Widens to int by the field's type: the byte 0xFF reads as 255 from a U8 and as -1 from an I8.
int LoadField(const unsigned char* entry, const EntryField& f) {
  switch (f.type) {
    case FieldType::U8:
      return vexa::LoadU8(entry + f.offset);
    case FieldType::I8:
      return vexa::LoadI8(entry + f.offset);
    case FieldType::I32:
      return vexa::LoadI32(entry + f.offset);
  }
  return 0;
}

// The casts narrow without a check, so v must lie within FieldRange; 300 in a U8 would be stored
// as 44.
void StoreField(unsigned char* entry, const EntryField& f, int v) {
  switch (f.type) {
    case FieldType::U8:
      vexa::StoreU8(entry + f.offset, static_cast<uint8_t>(v));
      break;
    case FieldType::I8:
      vexa::StoreI8(entry + f.offset, static_cast<int8_t>(v));
      break;
    case FieldType::I32:
      vexa::StoreI32(entry + f.offset, static_cast<int32_t>(v));
      break;
  }
}

// The values a field can hold, which are the values the JSON may give it.
std::pair<int, int> FieldRange(FieldType type) {
  switch (type) {
    case FieldType::U8:
      return {0, 255};
    case FieldType::I8:
      return {-128, 127};
    case FieldType::I32:
      return {INT32_MIN, INT32_MAX};
  }
  return {0, 0};
}

// The flags are U8 numbers in the JSON too, so they are written 0 or 1; IntField refuses true and
// false.
constexpr EntryField kInputFields[] = {{"active", vexa::kInputActive, FieldType::U8},
                                       {"pin", vexa::kInputPin, FieldType::I8},
                                       {"port", vexa::kInputPort, FieldType::I8},
                                       {"activeLow", vexa::kInputActiveLow, FieldType::U8},
                                       {"activated", vexa::kInputActivated, FieldType::U8}};
constexpr EntryField kOutputFields[] = {{"active", vexa::kOutputActive, FieldType::U8},
                                        {"pin", vexa::kOutputPin, FieldType::I8},
                                        {"port", vexa::kOutputPort, FieldType::I8},
                                        {"activeLow", vexa::kOutputActiveLow, FieldType::U8},
                                        {"activated", vexa::kOutputActivated, FieldType::U8}};
constexpr EntryField kEncoderFields[] = {{"enabled", vexa::kEncoderEnabled, FieldType::U8},
                                         {"port", vexa::kEncoderPort, FieldType::I32},
                                         {"port2", vexa::kEncoderPort2, FieldType::I32},
                                         {"count", vexa::kEncoderCountField, FieldType::I32}};

// The engine block's tables as the JSON holds them: an array of entries, each
// with its "index" and the fields above.
struct EntryTable {
  const char* name;
  int count;
  // Gives the first byte of an entry; callers here keep the index from 0 to count - 1.
  unsigned char* (*entryAt)(void*, int);
  std::span<const EntryField> fields;
};

const EntryTable kEntryTables[] = {
    {"inputSignals", vexa::kInputSignalCount, &vexa::InputSignalAt, kInputFields},
    {"outputSignals", vexa::kOutputSignalCount, &vexa::OutputSignalAt, kOutputFields},
    {"encoders", vexa::kEncoderCount, &vexa::EncoderAt, kEncoderFields},
};

// Entries of one table: each names its index and any of its fields; a field
// left out keeps what the block holds. Nothing of an entry is stored unless
// all its fields are good.
bool ReadEntryTable(const QJsonArray& entries, const EntryTable& table, void* engine,
                    QString* error) {
  for (const QJsonValue& v : entries) {
    // An element that is no object becomes an empty one and fails for want of an index.
    const QJsonObject o = v.toObject();
    const int i = EntryIndex(o, table.count, error);
    if (i < 0) return false;
    unsigned char* e = table.entryAt(engine, i);
    std::vector<int> values;
    for (const EntryField& f : table.fields) {
      // Starts from the block's value, so an absent field is later stored back unchanged.
      int value = LoadField(e, f);
      const auto [lo, hi] = FieldRange(f.type);
      // Leaves this entry untouched, but entries before it in the array are already stored.
      if (!IntField(o, f.name, lo, hi, &value, error)) return false;
      values.push_back(value);
    }
    for (std::size_t k = 0; k < table.fields.size(); ++k) StoreField(e, table.fields[k], values[k]);
  }
  return true;
}

// Writes every entry, changed or not, in the form ReadEntryTable accepts.
QJsonArray WriteEntryTable(const EntryTable& table, void* engine) {
  QJsonArray entries;
  for (int i = 0; i < table.count; ++i) {
    const unsigned char* e = table.entryAt(engine, i);
    QJsonObject o{{"index", i}};
    for (const EntryField& f : table.fields) o.insert(QLatin1String(f.name), LoadField(e, f));
    entries.append(o);
  }
  return entries;
}

}  // namespace

bool HostState::ApplyJson(const QJsonObject& json, QString* error) {
  // EntryIndex looks at whether the string is empty, so an old reason must not remain.
  if (error != nullptr) error->clear();
  void* engine = blocks.Engine();
  void* planner = blocks.Planner();
  constexpr int kNumberMax = 32767, kNumberMin = -32768;

  const QJsonObject ledsIn = json.value(QLatin1String("leds")).toObject();
  for (auto it = ledsIn.begin(); it != ledsIn.end(); ++it) {
    int n = 0;
    if (!ParseNumberKey(it.key(), kNumberMin, kNumberMax, &n) || !it.value().isBool())
      return Fail(error, QStringLiteral("bad LED entry \"%1\"").arg(it.key()));
    leds[n] = it.value().toBool();
  }
  const QJsonObject drosIn = json.value(QLatin1String("dros")).toObject();
  for (auto it = drosIn.begin(); it != drosIn.end(); ++it) {
    int n = 0;
    if (!ParseNumberKey(it.key(), kNumberMin, kNumberMax, &n) || !it.value().isDouble())
      return Fail(error, QStringLiteral("bad DRO entry \"%1\"").arg(it.key()));
    dros[n] = it.value().toDouble();
  }
  const QJsonObject labelsIn = json.value(QLatin1String("labels")).toObject();
  for (auto it = labelsIn.begin(); it != labelsIn.end(); ++it) {
    int n = 0;
    if (!ParseNumberKey(it.key(), 0, vexa::kUserLabelCount - 1, &n) || !it.value().isString())
      return Fail(error, QStringLiteral("bad label entry \"%1\"").arg(it.key()));
    *vexa::UserLabel(planner, n) = LabelFromJson(it.value().toString());
    // Marked by hand: the snapshot at the end takes the preset text as known, so NoteLabelWrites
    // would not report it.
    labelsTouched.insert(n);
  }
  if (json.contains(QLatin1String("status")))
    *vexa::StatusMessage(planner) = LabelFromJson(json.value(QLatin1String("status")).toString());
  // A path is in the local 8-bit encoding, not Latin-1; ToJson reverses it the same way.
  if (json.contains(QLatin1String("installFolder")))
    *vexa::InstallFolder(planner) =
        json.value(QLatin1String("installFolder")).toString().toLocal8Bit();

  if (json.contains(QLatin1String("analog"))) {
    const QJsonArray analog = json.value(QLatin1String("analog")).toArray();
    if (analog.size() > vexa::kAnalogWordCount)
      return Fail(error, QStringLiteral("\"analog\" has at most 4 words"));
    for (int c = 0; c < analog.size(); ++c) {
      // Anything that is not a number becomes -1 and fails the range test below. Words left out at
      // the end keep their value.
      const double d = analog[c].toDouble(-1);
      if (d < 0 || d > 65535 || d != std::floor(d))
        return Fail(error, QStringLiteral("analog words are 0 to 65535"));
      vexa::StoreU16(blocks.AnalogRecord() + vexa::kAnalogWordOffsets[c], static_cast<uint16_t>(d));
    }
  }

  for (const EntryTable& table : kEntryTables) {
    if (!ReadEntryTable(json.value(QLatin1String(table.name)).toArray(), table, engine, error))
      return false;
  }
  // Appended to the buttons already held, in the order of the array.
  for (const QJsonValue& v : json.value(QLatin1String("buttons")).toArray())
    buttons.push_back(v.toInt());
  // Last, after the presets are in, so that only later writes show up as differences.
  SnapshotLabels();
  return true;
}

QJsonObject HostState::ToJson(const QJsonObject& menu) {
  // Must come before labelsTouched is read, to catch writes made since the last call.
  NoteLabelWrites();
  void* engine = blocks.Engine();
  void* planner = blocks.Planner();
  QJsonObject out;
  QJsonObject ledsOut, drosOut, labelsOut;
  for (const auto& [n, on] : leds) ledsOut.insert(QString::number(n), on);
  for (const auto& [n, value] : dros) drosOut.insert(QString::number(n), value);
  for (int n : labelsTouched)
    labelsOut.insert(QString::number(n), LabelToJson(*vexa::UserLabel(planner, n)));
  out.insert(QLatin1String("leds"), ledsOut);
  out.insert(QLatin1String("dros"), drosOut);
  out.insert(QLatin1String("labels"), labelsOut);
  out.insert(QLatin1String("status"), LabelToJson(*vexa::StatusMessage(planner)));
  out.insert(QLatin1String("installFolder"), QString::fromLocal8Bit(*vexa::InstallFolder(planner)));
  QJsonArray analog;
  for (std::size_t offset : vexa::kAnalogWordOffsets)
    analog.append(vexa::LoadU16(blocks.AnalogRecord() + offset));
  out.insert(QLatin1String("analog"), analog);

  for (const EntryTable& table : kEntryTables)
    out.insert(QLatin1String(table.name), WriteEntryTable(table, engine));

  QJsonArray buttonsOut;
  for (int b : buttons) buttonsOut.append(b);
  out.insert(QLatin1String("buttons"), buttonsOut);
  // From here on the entries are output only: ApplyJson does not read them, so a saved state can
  // serve as input.
  out.insert(QLatin1String("menu"), menu);
  out.insert(QLatin1String("pluginNames"), QJsonArray::fromStringList(pluginNames));
  QJsonArray messagesOut;
  for (const HostMessage& m : messages)
    messagesOut.append(QJsonObject{{"text", m.text}, {"caption", m.caption}});
  out.insert(QLatin1String("messages"), messagesOut);
  out.insert(QLatin1String("dialogs"), QJsonArray::fromStringList(dialogs));
  return out;
}

}  // namespace vexasim
