// The host's blocks and the host state JSON.
#include "sim/host/host_state.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>

namespace vexasim {

HostBlocks::HostBlocks()
    : m_engine(std::make_unique<unsigned char[]>(vexa::kEngineBlockSize)),
      m_setup(std::make_unique<unsigned char[]>(vexa::kSetupBlockSize)),
      m_planner(std::make_unique<unsigned char[]>(vexa::kPlannerBlockSize)),
      m_view(std::make_unique<unsigned char[]>(vexa::kHostViewSize)),
      m_analog(std::make_unique<unsigned char[]>(vexa::kAnalogRecordSize)) {
  vexa::ConstructPlannerStrings(m_planner.get());
  vexa::SetAnalogRecord(m_planner.get(), m_analog.get());
}

HostBlocks::~HostBlocks() { vexa::DestroyPlannerStrings(m_planner.get()); }

QString LabelToJson(const QByteArray& text) { return QString::fromLatin1(text); }
QByteArray LabelFromJson(const QString& text) { return text.toLatin1(); }

HostState::HostState() { SnapshotLabels(); }

void HostState::SnapshotLabels() {
  for (int n = 0; n < vexa::kUserLabelCount; ++n) {
    const QByteArray* label = vexa::UserLabel(blocks.Planner(), n);
    m_labelData[n] = label->constData();
    m_labelText[n] = *label;
  }
}

void HostState::NoteLabelWrites() {
  for (int n = 0; n < vexa::kUserLabelCount; ++n) {
    const QByteArray* label = vexa::UserLabel(blocks.Planner(), n);
    if (label->constData() != m_labelData[n] || *label != m_labelText[n]) {
      labelsTouched.insert(n);
      m_labelData[n] = label->constData();
      m_labelText[n] = *label;
    }
  }
}

namespace {

bool ParseNumberKey(const QString& key, int lo, int hi, int* out) {
  bool ok = false;
  const int v = key.toInt(&ok);
  if (!ok || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool Fail(QString* error, const QString& why) {
  if (error != nullptr) *error = why;
  return false;
}

// An integer field of a table entry, kept within the field's range.
bool IntField(const QJsonObject& o, const char* key, int lo, int hi, int* out, QString* error) {
  if (!o.contains(QLatin1String(key))) return true;
  const QJsonValue v = o.value(QLatin1String(key));
  const double d = v.toDouble(std::nan(""));
  if (!v.isDouble() || d != std::floor(d) || d < lo || d > hi)
    return Fail(error, QStringLiteral("\"%1\" must be an integer from %2 to %3")
                           .arg(QLatin1String(key))
                           .arg(lo)
                           .arg(hi));
  *out = static_cast<int>(d);
  return true;
}

int EntryIndex(const QJsonObject& o, int count, QString* error) {
  int index = -1;
  if (!o.contains(QLatin1String("index")) || !IntField(o, "index", 0, count - 1, &index, error)) {
    if (error != nullptr && error->isEmpty())
      *error = QStringLiteral("a table entry needs an \"index\" from 0 to %1").arg(count - 1);
    return -1;
  }
  return index;
}

// The byte fields of one signal-table entry, as the JSON names them.
struct SignalFields {
  std::size_t active, pin, port, activeLow, activated;
};
constexpr SignalFields kInputFields{vexa::kInputActive, vexa::kInputPin, vexa::kInputPort,
                                    vexa::kInputActiveLow, vexa::kInputActivated};
constexpr SignalFields kOutputFields{vexa::kOutputActive, vexa::kOutputPin, vexa::kOutputPort,
                                     vexa::kOutputActiveLow, vexa::kOutputActivated};

// Entries of the input or output signal table: each names its index and any
// of its fields; a field left out keeps what the block holds.
bool ReadSignalTable(const QJsonArray& entries, const SignalFields& f, int count,
                     unsigned char* (*entryAt)(void*, int), void* engine, QString* error) {
  for (const QJsonValue& v : entries) {
    const QJsonObject o = v.toObject();
    const int i = EntryIndex(o, count, error);
    if (i < 0) return false;
    unsigned char* e = entryAt(engine, i);
    int active = vexa::LoadU8(e + f.active), pin = vexa::LoadI8(e + f.pin),
        port = vexa::LoadI8(e + f.port), activeLow = vexa::LoadU8(e + f.activeLow),
        activated = vexa::LoadU8(e + f.activated);
    if (!IntField(o, "active", 0, 255, &active, error) ||
        !IntField(o, "pin", -128, 127, &pin, error) ||
        !IntField(o, "port", -128, 127, &port, error) ||
        !IntField(o, "activeLow", 0, 255, &activeLow, error) ||
        !IntField(o, "activated", 0, 255, &activated, error))
      return false;
    vexa::StoreU8(e + f.active, static_cast<uint8_t>(active));
    vexa::StoreI8(e + f.pin, static_cast<int8_t>(pin));
    vexa::StoreI8(e + f.port, static_cast<int8_t>(port));
    vexa::StoreU8(e + f.activeLow, static_cast<uint8_t>(activeLow));
    vexa::StoreU8(e + f.activated, static_cast<uint8_t>(activated));
  }
  return true;
}

}  // namespace

bool HostState::ApplyJson(const QJsonObject& json, QString* error) {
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
    labelsTouched.insert(n);
  }
  if (json.contains(QLatin1String("status")))
    *vexa::StatusMessage(planner) = LabelFromJson(json.value(QLatin1String("status")).toString());
  if (json.contains(QLatin1String("installFolder")))
    *vexa::InstallFolder(planner) =
        json.value(QLatin1String("installFolder")).toString().toLocal8Bit();

  if (json.contains(QLatin1String("analog"))) {
    const QJsonArray analog = json.value(QLatin1String("analog")).toArray();
    if (analog.size() > vexa::kAnalogWordCount)
      return Fail(error, QStringLiteral("\"analog\" has at most 4 words"));
    for (int c = 0; c < analog.size(); ++c) {
      const double d = analog[c].toDouble(-1);
      if (d < 0 || d > 65535 || d != std::floor(d))
        return Fail(error, QStringLiteral("analog words are 0 to 65535"));
      vexa::StoreU16(blocks.AnalogRecord() + vexa::kAnalogWordOffsets[c], static_cast<uint16_t>(d));
    }
  }

  if (!ReadSignalTable(json.value(QLatin1String("inputSignals")).toArray(), kInputFields,
                       vexa::kInputSignalCount, &vexa::InputSignalAt, engine, error) ||
      !ReadSignalTable(json.value(QLatin1String("outputSignals")).toArray(), kOutputFields,
                       vexa::kOutputSignalCount, &vexa::OutputSignalAt, engine, error))
    return false;
  for (const QJsonValue& v : json.value(QLatin1String("encoders")).toArray()) {
    const QJsonObject o = v.toObject();
    const int i = EntryIndex(o, vexa::kEncoderCount, error);
    if (i < 0) return false;
    unsigned char* e = vexa::EncoderAt(engine, i);
    constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
    int enabled = vexa::LoadU8(e + vexa::kEncoderEnabled),
        port = vexa::LoadI32(e + vexa::kEncoderPort),
        port2 = vexa::LoadI32(e + vexa::kEncoderPort2),
        count = vexa::LoadI32(e + vexa::kEncoderCountField);
    if (!IntField(o, "enabled", 0, 255, &enabled, error) ||
        !IntField(o, "port", kMin, kMax, &port, error) ||
        !IntField(o, "port2", kMin, kMax, &port2, error) ||
        !IntField(o, "count", kMin, kMax, &count, error))
      return false;
    vexa::StoreU8(e + vexa::kEncoderEnabled, static_cast<uint8_t>(enabled));
    vexa::StoreI32(e + vexa::kEncoderPort, port);
    vexa::StoreI32(e + vexa::kEncoderPort2, port2);
    vexa::StoreI32(e + vexa::kEncoderCountField, count);
  }
  for (const QJsonValue& v : json.value(QLatin1String("buttons")).toArray())
    buttons.push_back(v.toInt());
  SnapshotLabels();
  return true;
}

QJsonObject HostState::ToJson(const QJsonObject& menu) {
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

  QJsonArray inputs, outputs, encoders;
  for (int i = 0; i < vexa::kInputSignalCount; ++i) {
    const unsigned char* e = vexa::InputSignalAt(engine, i);
    inputs.append(QJsonObject{{"index", i},
                              {"active", vexa::LoadU8(e + vexa::kInputActive)},
                              {"pin", vexa::LoadI8(e + vexa::kInputPin)},
                              {"port", vexa::LoadI8(e + vexa::kInputPort)},
                              {"activeLow", vexa::LoadU8(e + vexa::kInputActiveLow)},
                              {"activated", vexa::LoadU8(e + vexa::kInputActivated)}});
  }
  for (int i = 0; i < vexa::kOutputSignalCount; ++i) {
    const unsigned char* e = vexa::OutputSignalAt(engine, i);
    outputs.append(QJsonObject{{"index", i},
                               {"active", vexa::LoadU8(e + vexa::kOutputActive)},
                               {"pin", vexa::LoadI8(e + vexa::kOutputPin)},
                               {"port", vexa::LoadI8(e + vexa::kOutputPort)},
                               {"activeLow", vexa::LoadU8(e + vexa::kOutputActiveLow)},
                               {"activated", vexa::LoadU8(e + vexa::kOutputActivated)}});
  }
  for (int i = 0; i < vexa::kEncoderCount; ++i) {
    const unsigned char* e = vexa::EncoderAt(engine, i);
    encoders.append(QJsonObject{{"index", i},
                                {"enabled", vexa::LoadU8(e + vexa::kEncoderEnabled)},
                                {"port", vexa::LoadI32(e + vexa::kEncoderPort)},
                                {"port2", vexa::LoadI32(e + vexa::kEncoderPort2)},
                                {"count", vexa::LoadI32(e + vexa::kEncoderCountField)}});
  }
  out.insert(QLatin1String("inputSignals"), inputs);
  out.insert(QLatin1String("outputSignals"), outputs);
  out.insert(QLatin1String("encoders"), encoders);

  QJsonArray buttonsOut;
  for (int b : buttons) buttonsOut.append(b);
  out.insert(QLatin1String("buttons"), buttonsOut);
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
