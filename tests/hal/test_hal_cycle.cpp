// SPDX-License-Identifier: GPL-2.0-or-later
// The component's period without HAL or a board: a link that answers polls
// from a board state, and the pin state the HAL layer copies in and out.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "device/reports.h"
#include "hal/component_host.h"
#include "hal/cycle.h"
#include "hal/lcd_template.h"
#include "hal/pin_layout.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/wire_hex.h"

namespace quilex::hal {
namespace {

using namespace std::chrono_literals;
using quilex::testing::ToHex;

// Answers each poll from `board` as it was when the board read the poll, in
// order, when the receive step runs; silent and active switch the two ways
// of losing it. A stalled board reads nothing: polls pile up in its queue
// (as many as the bus socket holds) and are all answered when it resumes.
class BoardLink final : public ReportLink {
 public:
  struct Answer {
    uint8_t code;
    InputReply inputs;
    EncoderReply encoders;
    int readyInPass = 0;  // not readable before this pass
  };
  static constexpr std::size_t kQueueHolds = 270;

  ReplyHandler* handler = nullptr;
  bool active = true;
  bool silent = false;
  bool stalled = false;
  InputReply board;
  EncoderReply encoders;
  std::vector<Report> sent;
  std::deque<Answer> pending;                         // replies on their way to the host
  std::deque<uint8_t> unread;                         // polls a stalled board has not read
  std::vector<int> waits;                             // of every receive step
  std::vector<std::chrono::microseconds> batchWaits;  // of every batch
  // A batch takes this many of the replies there at most (the link's batch
  // size); fewer models replies that come apart, one after the other.
  static constexpr int kBatch = 32;
  int repliesPerBatch = kBatch;
  // Replies the board gets out within this period's waits; the rest come
  // late, in the next period (BeginPass starts a period).
  int repliesThisPeriod = 1000;
  int repliesPerPeriod = 1000;
  // Each encoder reply comes just after its period's wait, before the next.
  bool encoderLate = false;
  int pass = 0;

  bool Active() const override { return active; }
  void SendShortReport(const Report& report) override {
    sent.push_back(report);
    if (silent || (report[1] != 0xCC && report[1] != 0xCD)) return;
    if (!stalled) {
      const bool late = encoderLate && report[1] == 0xCD;
      pending.push_back({report[1], board, encoders, late ? pass + 1 : pass});
    } else if (unread.size() < kQueueHolds) {
      unread.push_back(report[1]);
    }
  }
  void SendLongReport(const Report& report, std::size_t) override { sent.push_back(report); }
  void BeginPass() override {
    repliesThisPeriod = repliesPerPeriod;
    ++pass;
  }
  void ReceiveReplies(int waitMs) override {
    waits.push_back(waitMs);
    // Late replies come only in the next period.
    if (pending.empty() || repliesThisPeriod == 0 || pending.front().readyInPass > pass) return;
    --repliesThisPeriod;
    const Answer answer = pending.front();
    pending.pop_front();
    if (answer.code == 0xCC) handler->OnInputReply(answer.inputs);
    if (answer.code == 0xCD) handler->OnEncoderReply(answer.encoders);
  }
  ReceivedReports ReceiveQueued(std::chrono::microseconds wait) override {
    batchWaits.push_back(wait);
    ReceivedReports got;
    while (got.reports < std::min(kBatch, repliesPerBatch) && !pending.empty() &&
           repliesThisPeriod > 0 && pending.front().readyInPass <= pass) {
      --repliesThisPeriod;
      const Answer answer = pending.front();
      pending.pop_front();
      ++got.reports;
      if (answer.code == 0xCC) handler->OnInputReply(answer.inputs);
      if (answer.code == 0xCD) handler->OnEncoderReply(answer.encoders);
    }
    got.more = got.reports == kBatch;
    return got;
  }
  // The board reads again and answers everything it had queued at once.
  void Resume() {
    stalled = false;
    for (uint8_t code : unread) pending.push_back({code, board, encoders, pass});
    unread.clear();
  }

  std::vector<uint8_t> Codes() const {
    std::vector<uint8_t> codes;
    for (const Report& r : sent) codes.push_back(r[1]);
    return codes;
  }
  std::vector<Report> WithCode(uint8_t code) const {
    std::vector<Report> out;
    for (const Report& r : sent)
      if (r[1] == code) out.push_back(r);
    return out;
  }
};

PinLayout FullLayout() {
  PluginSettings s;
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = 1;
  s.QuilexEndULEDrangeOutput = 8;
  s.QuilexUseLEDrangeOutput2 = 1;
  s.QuilexStartULEDrangeOutput2 = 33;
  s.QuilexEndULEDrangeOutput2 = 44;
  s.Quilexspinoutput = 1;
  s.QuilexEnc = {1, 0, 1, 0, 0, 0, 0};
  s.QuilexUsePWMSpindle = 1;
  s.UseTextContrastControl = 1;
  s.SliderTextPWMval = 40;
  s.UseMatrixKB = 1;
  s.NumOfRows = 2;
  s.NumOfColumns = 3;
  s.RowPinNum = {45, 46, 0, 0, 0, 0, 0, 0};
  s.QuilexUSELCD = 1;
  s.QuilexNumRows = 2;
  s.QuilexNumCols = 12;
  s.QuilexMessage = {"X %8.3f", "S %d rpm", "", ""};
  return LayoutFromSettings(s);
}

class Cycle : public ::testing::Test {
 protected:
  Cycle()
      : layout(FullLayout()),
        state(InitialState(layout)),
        cycle(
            layout, state, link, [this] { ++setUps; },
            [this](const std::string& n) { notes.push_back(n); }) {
    link.handler = &cycle;
  }

  // Runs n periods of 1 ms from the current time.
  void Run(int n) {
    for (int i = 0; i < n; ++i) {
      cycle.RunPeriod(now);
      now += 1ms;
    }
  }
  // The reports of the next n periods, by code.
  std::vector<uint8_t> CodesOf(int n) {
    link.sent.clear();
    Run(n);
    return link.Codes();
  }

  PinLayout layout;
  PinState state;
  BoardLink link;
  int setUps = 0;
  std::vector<std::string> notes;
  ComponentCycle cycle;
  Clock::time_point now = Clock::now();
};

TEST_F(Cycle, ConnectsOnTheFirstReplyAndSendsEverythingOnce) {
  EXPECT_FALSE(state.connected);
  const std::vector<uint8_t> first = CodesOf(1);
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(setUps, 0) << "discovery has set the board up already";
  // Polls, then the whole output state and both LCD lines (cursor and text).
  EXPECT_EQ(first,
            (std::vector<uint8_t>{0xCC, 0xCD, 0x42, 0x43, 0x41, 0xCB, 0xD1, 0xD1, 0xD1, 0xD1}));
  EXPECT_EQ(state.cycles, 1U);
  EXPECT_EQ(state.errors, 0U);
  EXPECT_EQ(notes, (std::vector<std::string>{"board connected"}));
}

// With no HAL input changing, a period sends the two polls and nothing else,
// and every 100 ms the keep-alive sends the outputs, spindle and PWM again.
TEST_F(Cycle, SteadyStateIsThePollsAndTheKeepAlive) {
  Run(1);
  const std::vector<uint8_t> codes = CodesOf(250);
  int polls = 0, keepAlive = 0, other = 0;
  for (uint8_t c : codes) {
    if (c == 0xCC || c == 0xCD) {
      ++polls;
    } else if (c == 0x42 || c == 0x43 || c == 0x41 || c == 0xCB) {
      ++keepAlive;
    } else {
      ++other;
    }
  }
  EXPECT_EQ(polls, 500);
  EXPECT_EQ(keepAlive, 2 * 4);  // at 100 ms and 200 ms
  EXPECT_EQ(other, 0);
}

TEST_F(Cycle, AChangedInputGoesOutInTheSamePeriodAndOnlyItsReport) {
  Run(2);
  state.out[2] = true;   // pin 3
  state.out[39] = true;  // pin 40
  state.out[8] = true;   // pin 9 is no output: never sent
  EXPECT_EQ(CodesOf(1), (std::vector<uint8_t>{0xCC, 0xCD, 0x42, 0x43}));
  EXPECT_EQ(ToHex(std::span(link.sent[2]).first(8)), "bb 42 04 00 00 00 00 01");
  EXPECT_EQ(ToHex(std::span(link.sent[3]).first(8)), "bb 43 80 00 00 00 00 7e");

  state.spindleEnable = true;
  state.spindleSpeed = 0.5;  // 511: bits 9-2 in byte 3, bits 1-0 at the top of byte 4
  EXPECT_EQ(CodesOf(1), (std::vector<uint8_t>{0xCC, 0xCD, 0x41}));
  EXPECT_EQ(ToHex(std::span(link.sent[2]).first(5)), "bb 41 2a 7f c0");

  state.pwmDuty[0] = 0.25;
  EXPECT_EQ(CodesOf(1), (std::vector<uint8_t>{0xCC, 0xCD, 0xCB}));
  // Mask 3 (spindle and contrast), spindle 10000, contrast 40 % = 16000.
  EXPECT_EQ(ToHex(std::span(link.sent[2]).subspan(8, 12)), "03 10 27 00 00 80 3e 00 00 00 00 00");
}

TEST_F(Cycle, RepliesReachThePins) {
  link.board.inputBitsLow = 0x00000011;     // pins 1 and 5
  link.board.inputBitsHigh = 0x00400001;    // pins 33 and 55
  link.board.analog = {700, 1023, 512, 0};  // channel 0 is pin 43, the spindle output
  link.board.keyRows = {0x05, 0x02, 0xFF, 0, 0, 0, 0, 0};
  link.encoders.counts = {-5, 99, 1234, 0, 0, 0, 0};
  Run(1);
  for (int p : {1, 5, 33, 55}) {
    EXPECT_TRUE(state.in[static_cast<std::size_t>(p - 1)]) << p;
    EXPECT_FALSE(state.inNot[static_cast<std::size_t>(p - 1)]) << p;
  }
  EXPECT_FALSE(state.in[1]);
  EXPECT_TRUE(state.inNot[1]);
  for (int c = 0; c < kAnalogInputCount; ++c)
    EXPECT_EQ(state.analog[static_cast<std::size_t>(c)].raw, (std::array{0, 1023, 512, 0})[c]) << c;
  EXPECT_DOUBLE_EQ(state.analog[1].value, 1.0);
  EXPECT_DOUBLE_EQ(state.analog[2].value, 512 / 1023.0);
  // Row 1 keys 1 and 3, row 2 key 2; row 3 and column 4 are not in use.
  EXPECT_TRUE(state.key[0][0]);
  EXPECT_FALSE(state.key[0][1]);
  EXPECT_TRUE(state.key[0][2]);
  EXPECT_TRUE(state.key[1][1]);
  EXPECT_FALSE(state.key[2][0]);
  EXPECT_FALSE(state.key[0][3]);
  // rawcounts is the board's count; count starts at 0 and counts from there.
  EXPECT_EQ(state.encoder[0].rawCounts, -5);
  EXPECT_EQ(state.encoder[0].count, 0);
  EXPECT_EQ(state.encoder[1].rawCounts, 0) << "encoder 2 is not in use";
  EXPECT_EQ(state.encoder[2].rawCounts, 1234);
  link.encoders.counts = {-8, 99, 1300, 0, 0, 0, 0};
  Run(1);
  EXPECT_EQ(state.encoder[0].count, -3);
  EXPECT_EQ(state.encoder[2].count, 66);
  EXPECT_EQ(state.encoder[2].rawCounts, 1300);
}

TEST_F(Cycle, EncoderResetScaleAndWrap) {
  link.encoders.counts[0] = -200;  // where the board's counter stands at the start
  state.encoder[0].scale = 4.0;
  Run(1);
  EXPECT_EQ(state.encoder[0].count, 0);
  link.encoders.counts[0] = 800;
  Run(1);
  EXPECT_EQ(state.encoder[0].count, 1000);
  EXPECT_DOUBLE_EQ(state.encoder[0].position, 250.0);

  // While reset is TRUE, count and position read 0 whatever the board counts.
  state.encoder[0].reset = true;
  link.encoders.counts[0] = 1100;
  Run(1);
  EXPECT_EQ(state.encoder[0].count, 0);
  EXPECT_DOUBLE_EQ(state.encoder[0].position, 0.0);
  link.active = false;  // also without a reply
  link.encoders.counts[0] = 1200;
  Run(1);
  EXPECT_EQ(state.encoder[0].count, 0);
  link.active = true;
  Run(1);
  // After reset, counting goes on from 0.
  state.encoder[0].reset = false;
  link.encoders.counts[0] = 1210;
  Run(1);
  EXPECT_EQ(state.encoder[0].count, 10);
  EXPECT_DOUBLE_EQ(state.encoder[0].position, 2.5);

  // Across the board's wrap from the top of the 32-bit range to the bottom.
  state.encoder[0].reset = true;
  link.encoders.counts[0] = std::numeric_limits<int32_t>::max() - 1;
  Run(1);
  state.encoder[0].reset = false;
  link.encoders.counts[0] = std::numeric_limits<int32_t>::min() + 2;
  state.encoder[0].scale = 0.0;  // counts as 1
  Run(1);
  EXPECT_EQ(state.encoder[0].count, 4);
  EXPECT_DOUBLE_EQ(state.encoder[0].position, 4.0);
}

// Unplugged: connected drops in that period, inputs read FALSE (complements
// TRUE), keys FALSE, counts and analog hold; back: set up again, all resent.
TEST_F(Cycle, ALostBoardLeavesSafeInputsAndIsSetUpAgain) {
  link.board.inputBitsLow = 0x1;
  link.board.keyRows[0] = 0x1;
  link.board.analog[2] = 300;
  link.encoders.counts[2] = 77;
  Run(3);
  ASSERT_TRUE(state.in[0]);
  const uint32_t errorsBefore = state.errors;

  link.active = false;
  EXPECT_TRUE(CodesOf(1).empty());
  EXPECT_FALSE(state.connected);
  EXPECT_FALSE(state.in[0]);
  EXPECT_TRUE(state.inNot[0]);
  EXPECT_FALSE(state.key[0][0]);
  EXPECT_EQ(state.analog[2].raw, 300);
  EXPECT_EQ(state.encoder[2].rawCounts, 77);
  EXPECT_EQ(state.errors, errorsBefore + 1);
  Run(20);
  EXPECT_EQ(state.errors, errorsBefore + 1) << "one loss, one error";

  link.active = true;
  const std::vector<uint8_t> back = CodesOf(1);
  EXPECT_EQ(setUps, 1);
  EXPECT_TRUE(state.connected);
  EXPECT_TRUE(state.in[0]);
  EXPECT_EQ(back,
            (std::vector<uint8_t>{0xCC, 0xCD, 0x42, 0x43, 0x41, 0xCB, 0xD1, 0xD1, 0xD1, 0xD1}));
  EXPECT_EQ(notes.back(), "board back: set up again");
}

// The heartbeat toggles every period, with or without the board, so that
// LinuxCNC's watchdog sees the component run. The fault is latched: set from
// the start and by every loss, cleared only by a rising edge of fault-reset
// while the board answers; the board coming back clears nothing.
TEST_F(Cycle, HeartbeatTogglesEveryPeriodAndAFaultHoldsUntilReset) {
  std::vector<bool> beats;
  auto beat = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Run(1);
      beats.push_back(state.heartbeat);
    }
  };
  EXPECT_TRUE(state.fault) << "no board yet";
  beat(3);
  ASSERT_TRUE(state.connected);
  EXPECT_TRUE(state.fault) << "connecting is not a reset";

  struct Step {
    const char* what;
    bool active;  // the board is there
    bool reset;   // fault-reset during the period
    bool faultAfter;
  };
  const Step steps[] = {
      {"reset pressed", true, true, false},
      {"reset held", true, true, false},
      {"reset released", true, false, false},
      {"unplugged", false, false, true},
      {"reset while the board is gone", false, true, true},
      {"back with reset still held", true, true, true},
      {"released", true, false, true},
      {"pressed again", true, true, false},
  };
  for (const Step& step : steps) {
    link.active = step.active;
    state.faultReset = step.reset;
    beat(2);
    EXPECT_EQ(state.fault, step.faultAfter) << step.what;
  }
  // A silent board counts as lost too.
  state.faultReset = false;
  link.silent = true;
  beat(60);
  EXPECT_FALSE(state.connected);
  EXPECT_TRUE(state.fault);
  link.silent = false;
  beat(5);
  EXPECT_TRUE(state.connected);
  EXPECT_TRUE(state.fault) << "a board that answers again clears nothing";

  for (std::size_t i = 1; i < beats.size(); ++i)
    ASSERT_NE(beats[i], beats[i - 1]) << "period " << i;
}

// Silent: lost once no reply came for 50 ms (and three periods), polled on,
// and set up again when it answers.
TEST_F(Cycle, ASilentBoardIsLostAfter50msAndSetUpWhenItAnswers) {
  Run(2);
  link.silent = true;
  Run(2);
  EXPECT_EQ(state.errors, 0U) << "two periods without a reply are no fault yet";
  Run(47);
  EXPECT_TRUE(state.connected) << "49 ms without a reply";
  Run(1);
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(state.errors, 1U) << "the loss, once";
  EXPECT_TRUE(state.inNot[0]);
  // Still polled while lost, but sent nothing else and not set up.
  const std::vector<uint8_t> polls = {0xCC, 0xCD, 0xCC, 0xCD, 0xCC, 0xCD};
  EXPECT_EQ(CodesOf(3), polls);
  EXPECT_EQ(setUps, 0);
  link.silent = false;
  Run(1);
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(setUps, 1);

  // With a longer period, three silent periods are needed all the same.
  PinState s = InitialState(layout);
  BoardLink l;
  ComponentCycle slow(
      layout, s, l, [] {}, [](const std::string&) {});
  l.handler = &slow;
  slow.RunPeriod(now);
  l.silent = true;
  for (int i = 1; i <= 2; ++i) slow.RunPeriod(now + i * 100ms);
  EXPECT_TRUE(s.connected);
  slow.RunPeriod(now + 300ms);
  EXPECT_FALSE(s.connected);
}

// Each poll's reply is waited for as long as the timing says; a reply that
// comes later is read up, without waiting, in the period after, so the
// inputs do not fall behind by a period for good.
TEST_F(Cycle, LateRepliesAreReadUpInTheNextPeriod) {
  CycleTiming timing;
  timing.replyWait = 1ms;
  PinState s = InitialState(layout);
  BoardLink l;
  ComponentCycle fast(
      layout, s, l, [] {}, [](const std::string&) {}, timing);
  l.handler = &fast;
  fast.RunPeriod(now);
  ASSERT_EQ(l.batchWaits.size(), 1U) << "both answered together: one wait, no second look";
  EXPECT_GT(l.batchWaits[0], 0us);
  EXPECT_LE(l.batchWaits[0], 1000us);

  // The encoder reply of one period comes after its wait: the period waits
  // once more for it, until the reply wait is over, then goes on without it.
  l.batchWaits.clear();
  l.repliesPerPeriod = 1;
  fast.RunPeriod(now + 1ms);
  EXPECT_EQ(l.pending.size(), 1U);
  EXPECT_EQ(l.batchWaits.size(), 2U);
  EXPECT_TRUE(s.connected);
  // It is there when the next period's wait begins: it and both of that
  // period's replies come in one batch.
  l.batchWaits.clear();
  l.repliesPerPeriod = 1000;
  fast.RunPeriod(now + 2ms);
  EXPECT_TRUE(l.pending.empty()) << "the late reply and both of this period's are read";
  EXPECT_EQ(l.batchWaits.size(), 1U);
  EXPECT_EQ(s.errors, 0U) << "a late reply is no fault";
}

// The read path of one period: replies that come together are one wait and
// one batch; replies that come apart are waited for in turn, each wait for
// what is left of the reply wait; a queue longer than a batch is read up in
// the same period without a wait, and the newest reply is the one the pins
// show.
TEST_F(Cycle, OnePeriodTakesEveryQueuedReplyWithOneWait) {
  Run(2);
  link.board.inputBitsLow = 0;

  link.batchWaits.clear();
  Run(1);
  EXPECT_EQ(link.batchWaits.size(), 1U) << "together";

  link.batchWaits.clear();
  link.repliesPerBatch = 1;
  Run(1);
  ASSERT_EQ(link.batchWaits.size(), 2U) << "apart: a wait for each";
  EXPECT_LE(link.batchWaits[1], link.batchWaits[0]) << "the second waits for what is left";
  EXPECT_TRUE(link.pending.empty());
  link.repliesPerBatch = BoardLink::kBatch;

  // 40 stale input replies (pin 1 off) queued ahead of this period's two,
  // whose board has pin 1 on: 42 reports, more than a batch.
  for (int i = 0; i < 40; ++i) link.pending.push_back({0xCC, link.board, link.encoders, 0});
  link.board.inputBitsLow = 1;
  link.batchWaits.clear();
  Run(1);
  EXPECT_TRUE(link.pending.empty()) << "the whole queue in one period";
  ASSERT_EQ(link.batchWaits.size(), 2U) << "a full batch, then the rest";
  EXPECT_EQ(link.batchWaits[1], 0us) << "the rest without a wait";
  EXPECT_TRUE(state.in[0]) << "the newest reply holds";
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.errors, 0U);
}

// A stalled board reads nothing; when it reads again it answers every poll
// it had queued (a few hundred) at once. Every stall of a session is lost
// within 50 ms of its last reply, and within 100 ms of the board answering
// again the inputs are as fresh as before it (a change on the board reaches
// the pins in the next period), however often it happens.
TEST_F(Cycle, EveryStallIsDetectedIn50msAndTheInputsAreFreshSoonAfter) {
  Run(5);
  // Periods from a change of board pin 1 until the pin state shows it.
  auto lag = [&] {
    link.board.inputBitsLow ^= 1U;
    const bool wanted = (link.board.inputBitsLow & 1U) != 0;
    int periods = 0;
    while (state.in[0] != wanted && periods < 1000) {
      Run(1);
      ++periods;
    }
    return periods;
  };
  ASSERT_EQ(lag(), 1);
  for (int stall = 1; stall <= 4; ++stall) {
    link.stalled = true;
    int toLoss = 0;
    while (state.connected && toLoss < 1000) {
      Run(1);
      ++toLoss;
    }
    EXPECT_LE(toLoss, 51) << "stall " << stall << ": lost after " << toLoss << " ms";
    Run(300 - toLoss);
    ASSERT_GT(link.unread.size(), 200U) << "the board's queue is full";
    link.Resume();
    Run(100);
    EXPECT_TRUE(state.connected);
    EXPECT_LE(link.pending.size(), 2U) << "stall " << stall << ": the backlog is read up";
    for (int change = 0; change < 5; ++change)
      EXPECT_LE(lag(), 2) << "stall " << stall << ", change " << change;
  }
  EXPECT_EQ(state.errors, 4U) << "one per stall";
}

// errors counts the board's faults only: a loss, and a stretch of 10 ms (and
// two periods) without any reply that ended before the loss. Replies that
// come a period late for a long time are none.
TEST_F(Cycle, ErrorsCountOnlyFaults) {
  Run(2);
  link.encoderLate = true;
  Run(60000);
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.errors, 0U) << "a minute of late replies at 1 ms";
  EXPECT_LE(link.pending.size(), 1U);
  link.encoderLate = false;
  struct Case {
    int silentMs;
    uint32_t errors;  // added
  };
  for (const Case& c : {Case{5, 0}, Case{9, 0}, Case{12, 1}, Case{40, 1}, Case{60, 1}}) {
    const uint32_t before = state.errors;
    link.silent = true;
    Run(c.silentMs);
    link.silent = false;
    Run(3);
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.errors - before, c.errors) << c.silentMs << " ms without a reply";
  }
}

TEST_F(Cycle, LcdLinesGoOutWhenTheirTextChangesAtMostEvery50ms) {
  auto textOf = [](const Report& r) { return std::string(r.begin() + 8, r.begin() + 21); };
  Run(1);
  std::vector<Report> lcd = link.WithCode(0xD1);
  ASSERT_EQ(lcd.size(), 4U);
  // Each line padded to the 12 columns, so it covers what was there before.
  EXPECT_EQ(textOf(lcd[1]), std::string("X    0.000  ") + '\0');
  EXPECT_EQ(textOf(lcd[3]), std::string("S 0 rpm     ") + '\0');

  Run(60);
  state.lcdValue[0][0] = 1.5;
  EXPECT_EQ(CodesOf(1), (std::vector<uint8_t>{0xCC, 0xCD, 0xD1, 0xD1}));  // line 1 only
  lcd = link.WithCode(0xD1);
  EXPECT_EQ(ToHex(std::span(lcd[0]).first(5)), "bb d1 20 01 01");
  EXPECT_EQ(textOf(lcd[1]), std::string("X    1.500  ") + '\0');

  // A value that moves every period is shown at 20 Hz.
  link.sent.clear();
  for (int i = 0; i < 200; ++i) {
    state.lcdValue[1][0] = i;
    Run(1);
  }
  EXPECT_EQ(link.WithCode(0xD1).size(), 2U * 4);

  // Too long for 12 columns: "Error", and one notice.
  state.lcdValue[1][0] = 123456789;
  Run(60);
  EXPECT_EQ(textOf(link.WithCode(0xD1).back()), std::string("Error       ") + '\0');
  EXPECT_EQ(notes.back(), "LCD line 2 is longer than 12 characters: it shows Error");
}

TEST_F(Cycle, APeriodSendsAtMostEightReportsBesideThePolls) {
  PinLayout four = layout;
  four.board.lcdLines = 4;
  PinState s = InitialState(four);
  BoardLink l;
  ComponentCycle c(
      four, s, l, [] {}, [](const std::string&) {});
  l.handler = &c;
  c.RunPeriod(now);
  // The four output reports and two of the four lines; the rest next period.
  EXPECT_EQ(l.sent.size(), 2U + 8);
  l.sent.clear();
  c.RunPeriod(now + 1ms);
  EXPECT_EQ(l.Codes(), (std::vector<uint8_t>{0xCC, 0xCD, 0xD1, 0xD1, 0xD1, 0xD1}));
}

TEST_F(Cycle, SendOffStopsOutputsSpindleAndSpindlePwmOnly) {
  state.out[0] = true;
  state.out[40] = true;
  state.spindleEnable = true;
  state.spindleSpeed = 1.0;
  state.pwmDuty = {0.5, 0.4, 0.0};
  Run(2);
  link.sent.clear();
  cycle.SendOff();
  EXPECT_EQ(link.Codes(), (std::vector<uint8_t>{0x42, 0x43, 0x41, 0xCB, 0xCC}));
  EXPECT_EQ(ToHex(std::span(link.sent[0]).subspan(2, 4)), "00 00 00 00");
  EXPECT_EQ(ToHex(std::span(link.sent[1]).subspan(2, 3)), "00 00 00");
  EXPECT_EQ(ToHex(std::span(link.sent[2]).subspan(3, 2)), "00 00");
  // Spindle duty 0, contrast kept at 16000.
  EXPECT_EQ(ToHex(std::span(link.sent[3]).subspan(8, 9)), "03 00 00 00 00 80 3e 00 00");
  EXPECT_TRUE(link.pending.empty()) << "the poll's reply was read before the end";

  link.active = false;
  link.sent.clear();
  cycle.SendOff();
  EXPECT_TRUE(link.sent.empty());
}

// A cycle on a layout of its own, periods of 1 ms from a fixed start.
struct CycleOn {
  explicit CycleOn(const PluginSettings& settings)
      : layout(LayoutFromSettings(settings)),
        state(InitialState(layout)),
        cycle(
            layout, state, link, [] {}, [](const std::string&) {}) {
    link.handler = &cycle;
  }
  void Run(int n) {
    for (int i = 0; i < n; ++i) {
      cycle.RunPeriod(now);
      now += 1ms;
    }
  }
  // The 10-bit level of the last analog output report sent.
  int SpindleLevel() const {
    const std::vector<Report> sent = link.WithCode(0x41);
    if (sent.empty()) return -1;
    return sent.back()[3] * 4 + sent.back()[4] / 64;
  }

  PinLayout layout;
  PinState state;
  BoardLink link;
  ComponentCycle cycle;
  Clock::time_point now = Clock::time_point{} + 1h;
};

PluginSettings EncoderSettings() {
  PluginSettings s;
  s.QuilexEnc = {1, 0, 0, 0, 0, 0, 0};
  return s;
}

// The board's counter when the board comes back may be anywhere (restarted
// at 0 after a power cycle): count goes on from where it stood, rawcounts
// shows the board's.
TEST(CycleEncoder, CountGoesOnFromWhereItStoodAfterTheBoardIsBack) {
  CycleOn c(EncoderSettings());
  c.link.encoders.counts[0] = 100;
  c.Run(2);
  c.link.encoders.counts[0] = 150;
  c.Run(2);
  ASSERT_EQ(c.state.encoder[0].count, 50);
  c.link.active = false;
  c.Run(3);
  c.link.active = true;
  c.link.encoders.counts[0] = 0;
  c.Run(2);
  EXPECT_EQ(c.state.encoder[0].count, 50);
  EXPECT_EQ(c.state.encoder[0].rawCounts, 0);
  c.link.encoders.counts[0] = 7;
  c.Run(1);
  EXPECT_EQ(c.state.encoder[0].count, 57);
  EXPECT_EQ(c.state.encoder[0].rawCounts, 7);
}

// Velocity from the counts and the periods' times: a board that counts at a
// steady rate gives that rate in position units per second.
TEST(CycleEncoder, VelocityIsTheCountRateOverTheScale) {
  struct Case {
    const char* what;
    int32_t start;
    int32_t countsPerStep;
    int periodsPerStep;  // the count changes every this many 1 ms periods
    double scale;
    double window;
    double velocity;
  };
  const Case cases[] = {
      {"3 counts a period", 0, 3, 1, 1.0, kDefaultVelocityWindow, 3000.0},
      {"backwards", 500, -1, 1, 1.0, kDefaultVelocityWindow, -1000.0},
      {"scaled to units", 0, 2, 1, 4.0, kDefaultVelocityWindow, 500.0},
      {"negative scale", 0, 2, 1, -4.0, kDefaultVelocityWindow, -500.0},
      {"a count every 20 periods", 0, 1, 20, 1.0, kDefaultVelocityWindow, 50.0},
      {"a count every 7 periods, no window", 0, 1, 7, 1.0, 0.0, 1000.0 / 7},
      {"a NaN window counts as none", 0, 1, 7, 1.0, std::numeric_limits<double>::quiet_NaN(),
       1000.0 / 7},
      {"across the counter's wrap", std::numeric_limits<int32_t>::max() - 300, 5, 1, 1.0,
       kDefaultVelocityWindow, 5000.0},
      {"scale 0 counts as 1", 0, 4, 1, 0.0, kDefaultVelocityWindow, 4000.0},
  };
  for (const Case& k : cases) {
    CycleOn c(EncoderSettings());
    c.state.encoder[0].scale = k.scale;
    c.state.encoder[0].velWindow = k.window;
    for (int period = 0; period < 300; ++period) {
      c.link.encoders.counts[0] = static_cast<int32_t>(
          static_cast<uint32_t>(k.start) +
          static_cast<uint32_t>((period / k.periodsPerStep) * k.countsPerStep));
      c.Run(1);
    }
    EXPECT_NEAR(c.state.encoder[0].velocity, k.velocity, std::abs(k.velocity) * 1e-9) << k.what;
  }
}

// An encoder that stops: the velocity falls at once to what one count in the
// time since the last could be, and after vel-timeout it reads 0; a lost
// board reads 0 too, and the next reply starts a new window.
TEST(CycleEncoder, VelocityFallsWhenCountsStopAndIsZeroAfterTheTimeout) {
  CycleOn c(EncoderSettings());
  int32_t count = 0;
  for (int period = 0; period < 100; ++period) {
    c.link.encoders.counts[0] = count += 2;
    c.Run(1);
  }
  ASSERT_NEAR(c.state.encoder[0].velocity, 2000.0, 1e-6);
  c.Run(100);  // stopped for 100 periods: at most one count in 100 ms (less a window)
  EXPECT_GT(c.state.encoder[0].velocity, 0.0);
  EXPECT_LE(c.state.encoder[0].velocity, 1.0 / (0.1 - kDefaultVelocityWindow));
  c.Run(450);
  EXPECT_EQ(c.state.encoder[0].velocity, 0.0);
  c.state.encoder[0].velTimeout = 10.0;  // the parameter is read every period

  for (int period = 0; period < 50; ++period) {
    c.link.encoders.counts[0] = count -= 1;
    c.Run(1);
  }
  ASSERT_NEAR(c.state.encoder[0].velocity, -1000.0, 1e-6);
  c.link.active = false;
  c.Run(1);
  EXPECT_EQ(c.state.encoder[0].velocity, 0.0);
  c.link.active = true;
  c.link.encoders.counts[0] = count = 9000;  // the board restarted elsewhere
  c.Run(1);
  EXPECT_EQ(c.state.encoder[0].velocity, 0.0) << "no jump is a speed";
  for (int period = 0; period < 30; ++period) {
    c.link.encoders.counts[0] = count += 1;
    c.Run(1);
  }
  EXPECT_NEAR(c.state.encoder[0].velocity, 1000.0, 1e-6);
}

TEST(CycleAnalog, ValueIsRawOverFullScaleTimesScalePlusOffset) {
  struct Case {
    int32_t raw;
    double scale, offset;
    double value;
  };
  const Case cases[] = {
      {1023, 1.0, 0.0, 1.0}, {512, 1.0, 0.0, 512 / 1023.0}, {1023, 10.0, 0.0, 10.0},
      {0, 10.0, -5.0, -5.0}, {1023, 10.0, -5.0, 5.0},       {341, -3.0, 2.0, 1.0},
      {0, 0.0, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    CycleOn c(PluginSettings{});
    c.state.analog[3].scale = k.scale;
    c.state.analog[3].offset = k.offset;
    c.link.board.analog[3] = static_cast<uint16_t>(k.raw);
    c.Run(1);
    EXPECT_EQ(c.state.analog[3].raw, k.raw);
    EXPECT_NEAR(c.state.analog[3].value, k.value, 1e-12)
        << k.raw << " * " << k.scale << " + " << k.offset;
  }
}

// The spindle's analog output: enable gates it, scale is the speed of full
// output, a negative speed (M4) drives the magnitude, and a scale that makes
// no sense stops the spindle instead of running it at full speed.
TEST(CycleSpindle, OutputIsEnabledMagnitudeOverScale) {
  struct Case {
    bool enable;
    double speed, scale;
    int level;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {false, 12000, 24000, 0},   {true, 12000, 24000, 511},  {true, 24000, 24000, 1023},
      {true, 30000, 24000, 1023}, {true, -12000, 24000, 511}, {true, -24000, 24000, 1023},
      {true, 12000, -24000, 511}, {true, 12000, 0, 0},        {true, nan, 24000, 0},
      {true, 12000, nan, 0},      {true, 0.5, 1.0, 511},      {false, -24000, 24000, 0},
  };
  PluginSettings s;
  s.Quilexspinoutput = 1;
  for (const Case& k : cases) {
    CycleOn c(s);
    c.Run(1);
    c.state.spindleEnable = k.enable;
    c.state.spindleSpeed = k.speed;
    c.state.spindleScale = k.scale;
    c.link.sent.clear();
    c.Run(101);  // a keep-alive resends it in any case
    EXPECT_EQ(c.SpindleLevel(), k.level)
        << k.enable << " " << k.speed << " rpm of " << k.scale << " rpm";
  }
}

// The pin is out XOR invert-output, whether the board itself inverts its
// outputs (the profile's inversion, set up at connect) or not; shutting down
// drives every out FALSE through the inversion.
TEST(CycleOutputs, InvertOutputIsWritableOverTheProfilesInversion) {
  struct Case {
    bool boardInverts;  // the profile's QuilexInverOutPuts
    bool invert;        // gpio.03.invert-output
    bool out;
    bool bitSent;  // pin 3's bit in the low outputs report
  };
  const Case cases[] = {
      {false, false, false, false}, {false, false, true, true}, {false, true, false, true},
      {false, true, true, false},   {true, true, false, false}, {true, true, true, true},
      {true, false, false, true},   {true, false, true, false},
  };
  for (const Case& k : cases) {
    PluginSettings s;
    s.QuilexUseLEDrangeOutput = 1;
    s.QuilexStartULEDrangeOutput = 1;
    s.QuilexEndULEDrangeOutput = 4;
    s.QuilexInverOutPuts = k.boardInverts ? 1 : 0;
    CycleOn c(s);
    EXPECT_EQ(c.state.invertOutput[2], k.boardInverts) << "starts as the profile says";
    c.Run(1);
    c.state.invertOutput[2] = k.invert;
    c.state.out[2] = k.out;
    c.Run(1);
    const std::vector<Report> low = c.link.WithCode(0x42);
    ASSERT_FALSE(low.empty());
    EXPECT_EQ((low.back()[2] & 0x04) != 0, k.bitSent)
        << k.boardInverts << " " << k.invert << " " << k.out;
    // Pin 4 keeps the profile's inversion: its bit is the out pin's.
    EXPECT_EQ(low.back()[2] & 0x08, 0);
    c.link.sent.clear();
    c.cycle.SendOff();
    const std::vector<Report> off = c.link.WithCode(0x42);
    ASSERT_FALSE(off.empty());
    EXPECT_EQ((off.back()[2] & 0x04) != 0, k.invert != k.boardInverts) << "off: out FALSE";
    EXPECT_EQ(off.back()[2] & 0x08, 0);
  }
}

TEST(LcdTemplate, FormatsOnlyDAndF) {
  struct Case {
    const char* templ;
    double a, b;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"X %8.3f", 12.3456, 0, "X   12.346"},
      {"%d rpm", 1499.9, 0, "1499 rpm"},
      {"%d", -7.9, 0, "-7"},
      {"%5d|%-5d", 42, 7, "   42|%-5d"},
      {"%f", 1.0, 0, "1.000000"},
      {"%.1f %.0f", 0.25, 2.5, "0.2 2"},
      {"%06.2f", -1.5, 0, "-01.50"},
      {"%03d", 5, 0, "005"},
      {"%d %d %d", 1, 2, "1 2 %d"},
      {"50% %x %s %n %", 1, 2, "50% %x %s %n %"},
      {"%123d %1.234f", 1, 2, "%123d %1.234f"},
      {"%d %f", nan, nan, "0 nan"},
      {"%d|%5f", inf, -inf, "9223372036854775807| -inf"},
      {"%.2f", 1e300, 0, nullptr},  // 301 digits and 2 decimals
      {"", 1, 2, ""},
      {"%", 1, 2, "%"},
      {"%.f", 2.5, 0, "2"},  // no digits after the point: precision 0, as printf
  };
  for (const Case& c : cases) {
    const double values[2] = {c.a, c.b};
    const std::string text = FormatLcdTemplate(c.templ, values);
    if (c.text == nullptr) {
      EXPECT_EQ(text.size(), 304U) << c.templ;
    } else {
      EXPECT_EQ(text, c.text) << c.templ;
    }
  }
}

TEST(ComponentHost, ShowsEachNewStatusTextOnce) {
  std::vector<std::string> lines;
  ComponentHost host([&](const std::string& l) { lines.push_back(l); });
  host.SetStatusText(" No Quilex Device found.");
  host.SetStatusText(" No Quilex Device found.");
  host.SetStatusText("Quilex IO Device up and running.");
  host.Note("board lost");
  // A discovery that runs again every second says why only once.
  host.ReportProblem("cannot open /dev/hidraw3: Permission denied");
  host.ReportProblem("cannot open /dev/hidraw3: Permission denied");
  EXPECT_EQ(lines, (std::vector<std::string>{"No Quilex Device found.",
                                             "Quilex IO Device up and running.", "board lost",
                                             "cannot open /dev/hidraw3: Permission denied"}));
  EXPECT_FALSE(host.GetOutputSignal(0).active) << "no host output signals: the ranges alone";
}

}  // namespace
}  // namespace quilex::hal
