// SPDX-License-Identifier: GPL-2.0-or-later
// The host state JSON of vexa-sim against the engine block: what a document
// sets lands in the block's bytes at the contract's offsets, comes back out
// unchanged, and a malformed entry is refused without touching its entry.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "sdk/vexa_plugin.h"
#include "sim/host/host_state.h"

namespace vexasim {
namespace {

// Feeds JSON documents to a HostState and compares the engine block's bytes, read through the Load
// helpers at each field's offset, with what the document said. Json turns a literal into the
// object ApplyJson takes; text that does not parse gives an empty object, so a typo in a literal
// shows as missing entries and not as a parse error. The way back goes through ToJson, which gives
// whole tables. Each test, and each round of the refusal loop, builds its own state, so no bytes
// carry over.
QJsonObject Json(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(HostStateJson, TableEntriesReachTheBlockAndComeBack) {
  HostState state;
  QString why;
  // The values sit at the edges of their fields: 127 and -128 are the ends of a signed byte, 255
  // is the top of an unsigned one, and port2 and count are the ends of a 32-bit integer. Indexes
  // 52 and 6 are the last accepted ones, as 53 and 7 are refused further down.
  ASSERT_TRUE(
      state.ApplyJson(Json(R"({"inputSignals": [{"index": 52, "active": 1, "pin": -5, "port": 10,
                                  "activeLow": 255, "activated": 0}],
               "outputSignals": [{"index": 29, "active": 2, "pin": 127, "port": -128,
                                  "activeLow": 0, "activated": 1}],
               "encoders": [{"index": 6, "enabled": 1, "port": -2, "port2": 2147483647,
                             "count": -2147483648}]})"),
                      &why))
      << why.toStdString();
  void* engine = state.blocks.Engine();
  const unsigned char* in = vexa::InputSignalAt(engine, 52);
  EXPECT_EQ(vexa::LoadU8(in + vexa::kInputActive), 1);
  EXPECT_EQ(vexa::LoadI8(in + vexa::kInputPin), -5);
  EXPECT_EQ(vexa::LoadI8(in + vexa::kInputPort), 10);
  EXPECT_EQ(vexa::LoadU8(in + vexa::kInputActiveLow), 255);
  const unsigned char* out = vexa::OutputSignalAt(engine, 29);
  // The flag is kept as the byte given: a 2 stays 2 and is not reduced to 1.
  EXPECT_EQ(vexa::LoadU8(out + vexa::kOutputActive), 2);
  EXPECT_EQ(vexa::LoadI8(out + vexa::kOutputPin), 127);
  EXPECT_EQ(vexa::LoadI8(out + vexa::kOutputPort), -128);
  EXPECT_EQ(vexa::LoadU8(out + vexa::kOutputActivated), 1);
  const unsigned char* enc = vexa::EncoderAt(engine, 6);
  EXPECT_EQ(vexa::LoadU8(enc + vexa::kEncoderEnabled), 1);
  EXPECT_EQ(vexa::LoadI32(enc + vexa::kEncoderPort), -2);
  EXPECT_EQ(vexa::LoadI32(enc + vexa::kEncoderPort2), INT32_MAX);
  EXPECT_EQ(vexa::LoadI32(enc + vexa::kEncoderCountField), INT32_MIN);

  // The document named one entry of each table, yet the output must hold every entry, which is why
  // the sizes are checked before indexing.
  const QJsonObject back = state.ToJson({});
  ASSERT_EQ(back.value("inputSignals").toArray().size(), vexa::kInputSignalCount);
  ASSERT_EQ(back.value("outputSignals").toArray().size(), vexa::kOutputSignalCount);
  ASSERT_EQ(back.value("encoders").toArray().size(), vexa::kEncoderCount);
  // Objects compare by key and value, so key order does not matter, but an extra or missing key
  // fails.
  EXPECT_EQ(back.value("inputSignals").toArray()[52].toObject(),
            Json(R"({"index": 52, "active": 1, "pin": -5, "port": 10, "activeLow": 255,
                     "activated": 0})"));
  EXPECT_EQ(back.value("outputSignals").toArray()[29].toObject(),
            Json(R"({"index": 29, "active": 2, "pin": 127, "port": -128, "activeLow": 0,
                     "activated": 1})"));
  EXPECT_EQ(back.value("encoders").toArray()[6].toObject(),
            Json(R"({"index": 6, "enabled": 1, "port": -2, "port2": 2147483647,
                     "count": -2147483648})"));
  // No document named encoder 0, so its zeros show both the starting content and that the write to
  // entry 6 stayed there.
  EXPECT_EQ(back.value("encoders").toArray()[0].toObject(),
            Json(R"({"index": 0, "enabled": 0, "port": 0, "port2": 0, "count": 0})"));
}

TEST(HostStateJson, FieldsLeftOutKeepWhatTheBlockHolds) {
  HostState state;
  QString why;
  ASSERT_TRUE(state.ApplyJson(
      Json(R"({"encoders": [{"index": 2, "enabled": 1, "port": 10, "count": 5}]})"), &why));
  // Only count is named this time; enabled and port must survive from the first document, not fall
  // back to 0.
  ASSERT_TRUE(state.ApplyJson(Json(R"({"encoders": [{"index": 2, "count": 9}]})"), &why));
  const unsigned char* enc = vexa::EncoderAt(state.blocks.Engine(), 2);
  EXPECT_EQ(vexa::LoadU8(enc + vexa::kEncoderEnabled), 1);
  EXPECT_EQ(vexa::LoadI32(enc + vexa::kEncoderPort), 10);
  EXPECT_EQ(vexa::LoadI32(enc + vexa::kEncoderCountField), 9);
}

// Each document is refused; its entry 1 was good before and keeps every
// field, the good fields of the refused entry included.
TEST(HostStateJson, MalformedEntriesAreRefusedAndStoreNothing) {
  // The reasons differ: 300 and 256 overflow their bytes, 2147483648 is one above the 32-bit
  // maximum, 53 and 7 are past the last index, one entry has no index, 1.5 is not whole and "7" is
  // a string. The good "active": 0 or "enabled": 0 beside a bad field would turn a stored 1 into 0
  // if fields were stored before the whole entry was checked.
  const char* documents[] = {
      R"({"inputSignals": [{"index": 1, "active": 0, "pin": 300}]})",
      R"({"inputSignals": [{"index": 53}]})",
      R"({"inputSignals": [{"active": 0}]})",
      R"({"outputSignals": [{"index": 1, "active": 0, "pin": 1.5}]})",
      R"({"outputSignals": [{"index": 1, "active": 0, "activated": 256}]})",
      R"({"encoders": [{"index": 1, "enabled": 0, "port": 2147483648}]})",
      R"({"encoders": [{"index": 1, "enabled": 0, "count": "7"}]})",
      R"({"encoders": [{"index": 7}]})",
  };
  for (const char* document : documents) {
    // Every round fails at the same lines, so the trace names the document at fault.
    SCOPED_TRACE(document);
    HostState state;
    QString why;
    ASSERT_TRUE(state.ApplyJson(Json(R"({"inputSignals": [{"index": 1, "active": 1, "pin": 4}],
                 "outputSignals": [{"index": 1, "active": 1, "pin": 4}],
                 "encoders": [{"index": 1, "enabled": 1, "port": 10}]})"),
                                &why));
    EXPECT_FALSE(state.ApplyJson(Json(document), &why));
    EXPECT_FALSE(why.isEmpty());
    void* engine = state.blocks.Engine();
    // All three tables are checked, whichever one the document addressed.
    EXPECT_EQ(vexa::LoadU8(vexa::InputSignalAt(engine, 1) + vexa::kInputActive), 1);
    EXPECT_EQ(vexa::LoadI8(vexa::InputSignalAt(engine, 1) + vexa::kInputPin), 4);
    EXPECT_EQ(vexa::LoadU8(vexa::OutputSignalAt(engine, 1) + vexa::kOutputActive), 1);
    EXPECT_EQ(vexa::LoadI8(vexa::OutputSignalAt(engine, 1) + vexa::kOutputPin), 4);
    EXPECT_EQ(vexa::LoadU8(vexa::EncoderAt(engine, 1) + vexa::kEncoderEnabled), 1);
    EXPECT_EQ(vexa::LoadI32(vexa::EncoderAt(engine, 1) + vexa::kEncoderPort), 10);
  }
}

}  // namespace
}  // namespace vexasim
