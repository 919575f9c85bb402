// SPDX-License-Identifier: GPL-2.0-or-later
// The period: the two polls first (so the inputs are at most one period old),
// then what changed goes out. Reports are built by device/'s builders and sent
// through the device link (Quilex); replies arrive as the parsed records.
#include "hal/cycle.h"

#include <algorithm>
#include <cmath>

#include "device/reports.h"
#include "hal/lcd_template.h"

namespace quilex::hal {
namespace {

constexpr int kPollsPerPeriod = 2;
// After the waits for this period's replies, whatever else is queued is read
// without waiting, until this many further poll replies are read (a batch
// more at most) or this much time has passed: a backlog of a few hundred replies (the bus socket
// holds about 270, a stalled board answers everything it had queued at once when it reads again) is
// gone within a few periods, and a flood cannot hold one.
constexpr int kMaxLateReplies = 64;
constexpr auto kLateReadLimit = std::chrono::milliseconds(2);

// A line is written from column 1 and padded with blanks to the display's
// width, so that a shorter text leaves nothing of the longer one before it.
std::string PaddedLine(const std::string& text, int columns) {
  const std::size_t width =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(columns, 0)), kLcdTextMax);
  std::string line = text.substr(0, kLcdTextMax);
  if (line.size() < width) line.append(width - line.size(), ' ');
  return line;
}

}  // namespace

ComponentCycle::ComponentCycle(const PinLayout& layout, PinState& state, ReportLink& link,
                               std::function<void()> setUpBoard,
                               std::function<void(const std::string&)> note, CycleTiming timing)
    : m_layout(layout),
      m_state(state),
      m_link(link),
      m_setUpBoard(std::move(setUpBoard)),
      m_note(std::move(note)),
      m_timing(timing) {}

void ComponentCycle::SendShort(const Report& report) {
  m_link.SendShortReport(report);
  ++m_reportsSent;
}

void ComponentCycle::SendLong(const Report& report, std::size_t length) {
  m_link.SendLongReport(report, length);
  ++m_reportsSent;
}

void ComponentCycle::OnInputReply(const InputReply& reply) {
  ++m_repliesDecoded;
  const uint64_t bits = uint64_t{reply.inputBitsLow} | uint64_t{reply.inputBitsHigh} << 32;
  for (int p = 0; p < kBoardPinCount; ++p) {
    const bool on = ((bits >> p) & 1U) != 0;
    m_state.in[static_cast<std::size_t>(p)] = on;
    m_state.inNot[static_cast<std::size_t>(p)] = !on;
  }
  for (int c = 0; c < kAnalogInputCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    AnalogInputState& a = m_state.analog[i];
    a.raw = AnalogChannelIsInput(c, m_layout.board.spindleAnalog) ? reply.analog[i] : 0;
    a.value = AnalogValue(a.raw, a.scale, a.offset);
  }
  for (int r = 0; r < m_layout.keyRows; ++r) {
    const uint8_t row = reply.keyRows[static_cast<std::size_t>(r)];
    for (int c = 0; c < m_layout.keyColumns; ++c)
      m_state.key[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          ((row >> c) & 1U) != 0;
  }
}

void ComponentCycle::OnEncoderReply(const EncoderReply& reply) {
  ++m_repliesDecoded;
  for (std::size_t n = 0; n < m_state.encoder.size(); ++n) {
    if (!m_layout.encoder[n]) continue;
    EncoderState& e = m_state.encoder[n];
    const int32_t raw = reply.counts[n];
    e.rawCounts = raw;
    // The first reply sets where count 0 is: the board's count at the start
    // reads 0, and after the board was lost count goes on from where it
    // stood, so that a board that restarted its counter (or counted while it
    // could not be read) does not make count jump. While reset is TRUE the
    // count reads 0, and it counts on from 0 after. Differences wrap as the
    // board's counter does.
    if (!e.anchored) {
      e.offset = static_cast<int32_t>(static_cast<uint32_t>(raw) - static_cast<uint32_t>(e.count));
      e.anchored = true;
    }
    if (e.reset) e.offset = raw;
    e.count = static_cast<int32_t>(static_cast<uint32_t>(raw) - static_cast<uint32_t>(e.offset));
    // A scale of 0 would make the position infinite; it counts as 1.
    const double scale = std::abs(e.scale) < 1e-20 ? 1.0 : e.scale;
    e.position = e.count / scale;
    UpdateVelocity(e, raw, scale);
  }
}

// The board counts without time stamps: each reply counts as read at the
// start of the period that polled it. One count of a 1 ms period is 1000
// counts a second, so the counts are averaged over at least vel-window
// seconds: the velocity is updated when the count has changed and the
// window is full, from the counts and the time since the window began. While
// the count stands still the speed is at most one count over the time since
// the last change, and the velocity is held to that (it falls towards 0 as
// it would on an encoder that slows down); after vel-timeout seconds without
// a count it is 0.
void ComponentCycle::UpdateVelocity(EncoderState& e, int32_t raw, double scale) {
  const Clock::time_point t = m_periodStart;
  if (!e.velValid) {
    e.velValid = true;
    e.velCount = raw;
    e.velTime = t;
    e.velocity = 0.0;
    return;
  }
  const double dt = std::chrono::duration<double>(t - e.velTime).count();
  const auto counts =
      static_cast<int32_t>(static_cast<uint32_t>(raw) - static_cast<uint32_t>(e.velCount));
  if (counts != 0) {
    // A negative or NaN window counts as none.
    if (dt > 0.0 && !(dt < e.velWindow)) {
      e.velocity = counts / dt / scale;
      e.velCount = raw;
      e.velTime = t;
    }
    return;
  }
  if (!(dt < e.velTimeout)) {
    e.velocity = 0.0;
  } else if (dt > 0.0) {
    const double bound = 1.0 / dt / std::abs(scale);
    if (std::abs(e.velocity) > bound) e.velocity = std::copysign(bound, e.velocity);
  }
}

void ComponentCycle::ApplyEncoderReset() {
  for (EncoderState& e : m_state.encoder) {
    if (!e.reset) continue;
    e.count = 0;
    e.position = 0.0;
  }
}

void ComponentCycle::ForgetEncoderOrigins() {
  // Velocity is not known across a loss: it reads 0 until the next window.
  for (EncoderState& e : m_state.encoder) {
    e.anchored = false;
    e.velValid = false;
    e.velocity = 0.0;
  }
}

void ComponentCycle::MarkLost() {
  if (!m_lost) {
    ++m_state.errors;
    m_note("board lost: inputs read FALSE until it is back");
  }
  m_lost = true;
  m_state.fault = true;
  m_silentPeriods = 0;
  m_state.connected = false;
  // An E-stop chain wired through an input opens; the complements stay
  // complements. Counts and analog values keep their last reading.
  m_state.in.fill(false);
  m_state.inNot.fill(true);
  for (auto& row : m_state.key) row.fill(false);
  ForgetEncoderOrigins();
}

void ComponentCycle::Connect() {
  // Unplugged or silent, the board may have lost its configuration: it is
  // set up again, as at the start, before anything else is sent.
  if (!m_setUpFresh) {
    m_setUpBoard();
    // The answers to the set-up overflow the bus socket's short queue; one
    // receive step reads what is queued, so the next polls' replies have room.
    m_link.ReceiveReplies(kReadWaitMs);
  }
  m_setUpFresh = false;
  m_outputsValid = false;
  m_lcdValid.fill(false);
  m_lost = false;
  m_silentPeriods = 0;
  m_state.connected = true;
  m_note(m_everConnected ? "board back: set up again" : "board connected");
  m_everConnected = true;
}

void ComponentCycle::PollAndReceive(Clock::time_point now) {
  // Both polls in one hand-over: one system call on the bus.
  const std::array<Report, kPollsPerPeriod> polls = {BuildInputPoll(), BuildEncoderPoll()};
  m_link.SendShortReports(polls);
  m_reportsSent += polls.size();
  const int before = m_repliesDecoded;
  // Both replies share one wait, so that a silent board stretches the period
  // by one wait at most and the heartbeat keeps its pace. Each step waits
  // for the first report and takes everything queued with it: replies that
  // come together cost one wait and one read.
  const Clock::time_point waitEnd = Clock::now() + m_timing.replyWait;
  bool more = false;
  while (m_repliesDecoded - before < kPollsPerPeriod) {
    const auto left =
        std::max(std::chrono::microseconds(0),
                 std::chrono::duration_cast<std::chrono::microseconds>(waitEnd - Clock::now()));
    const ReceivedReports got = m_link.ReceiveQueued(left);
    more = got.more;
    if (got.reports == 0 || left == std::chrono::microseconds(0)) break;
  }
  // Replies that came after an earlier period's wait are queued before this
  // period's, and the steps above read the oldest first: unless the queue is
  // read up now, every later reply would stay that many periods old for
  // good. A batch that was not full took all there was; after a full one,
  // the rest is read without waiting. The last reply read is the newest.
  const Clock::time_point lateStart = Clock::now();
  const int afterWait = m_repliesDecoded;
  while (more && m_repliesDecoded - afterWait < kMaxLateReplies &&
         Clock::now() - lateStart < kLateReadLimit)
    more = m_link.ReceiveQueued(std::chrono::microseconds(0)).more;
  if (m_repliesDecoded != before) {
    // A board that went without any reply for a while, and answers again
    // before it counts as lost, had a fault all the same; a reply that is
    // only late (read a period later) is not one.
    if (!m_lost && m_silentPeriods >= m_timing.faultPeriods &&
        now - m_lastReply > m_timing.faultLimit)
      ++m_state.errors;
    m_silentPeriods = 0;
    m_lastReply = now;
    if (m_lost) Connect();
  } else if (!m_lost && ++m_silentPeriods >= m_timing.silentPeriods &&
             now - m_lastReply >= m_timing.silenceLimit) {
    MarkLost();
  }
}

// The board inverts every output itself when the profile says so (the pin
// function of the set-up at connect); invert-output starts as that, and the
// bit sent undoes the board's inversion where the user changed it, so that
// the pin is out XOR invert-output.
bool ComponentCycle::OutputBit(std::size_t pin, bool out) const {
  return (out != m_state.invertOutput[pin]) != m_layout.board.invertOutputs;
}

ComponentCycle::Sent ComponentCycle::Wanted() const {
  const BoardModel& board = m_layout.board;
  Sent wanted;
  OutputMasks masks;
  for (int p = 1; p <= kBoardPinCount; ++p) {
    const auto i = static_cast<std::size_t>(p - 1);
    if (board.output[i] && OutputBit(i, m_state.out[i])) masks.Set(p);
  }
  wanted.low = masks.low;
  wanted.high = masks.high;
  if (board.spindleAnalog) wanted.spindle = AnalogOutputLevel(SpindleFraction(m_state));
  wanted.pwmMask = board.pwm.mask;
  for (int c = 0; c < kPwmChannelCount; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (!board.pwm.Enabled(c)) continue;
    // Until HAL writes another value the duty is the profile's, as the
    // plug-in sends it: a whole percentage as a fraction is not always a
    // whole number of duty steps (0.57 of the period computes to 22799).
    wanted.pwmDuty[i] = m_state.pwmDuty[i] == m_layout.pwmStartDuty[i]
                            ? board.pwm.duty[i]
                            : FractionDuty(m_state.pwmDuty[i]);
  }
  for (int l = 0; l < board.lcdLines; ++l) {
    const auto i = static_cast<std::size_t>(l);
    const std::string text = FormatLcdTemplate(m_layout.lcdTemplate[i], m_state.lcdValue[i]);
    // Too long for the display: "Error", as the plug-in shows such a line.
    wanted.lcdTooLong[i] = TooWideForLcd(text, board.lcdColumns);
    wanted.lcd[i] =
        PaddedLine(wanted.lcdTooLong[i] ? std::string(kLcdTooLongText) : text, board.lcdColumns);
  }
  return wanted;
}

void ComponentCycle::SendOutputs(const Sent& wanted, bool keepAlive, int& budget) {
  const bool all = keepAlive || !m_outputsValid;
  if (all || wanted.low != m_sent.low) {
    SendShort(BuildDigitalOutputsLow(wanted.low));
    --budget;
  }
  if (all || wanted.high != m_sent.high) {
    SendShort(BuildDigitalOutputsHigh(wanted.high));
    --budget;
  }
  if (m_layout.board.spindleAnalog && (all || wanted.spindle != m_sent.spindle)) {
    SendShort(BuildAnalogOutput(wanted.spindle));
    --budget;
  }
  if (wanted.pwmMask != 0 && (all || wanted.pwmDuty != m_sent.pwmDuty)) {
    SendLong(BuildPwmSetup(wanted.pwmMask, wanted.pwmDuty[0], wanted.pwmDuty[1], wanted.pwmDuty[2]),
             kPwmLength);
    --budget;
  }
  m_sent.low = wanted.low;
  m_sent.high = wanted.high;
  m_sent.spindle = wanted.spindle;
  m_sent.pwmMask = wanted.pwmMask;
  m_sent.pwmDuty = wanted.pwmDuty;
  m_outputsValid = true;
}

void ComponentCycle::SendLcd(const Sent& wanted, Clock::time_point now, int& budget) {
  bool anyInvalid = false;
  for (int l = 0; l < m_layout.board.lcdLines; ++l)
    anyInvalid |= !m_lcdValid[static_cast<std::size_t>(l)];
  if (!anyInvalid && now - m_lastLcd < m_timing.lcdInterval) return;
  bool wrote = false;
  // Two reports a line: the cursor to the line's start, then its text.
  for (int l = 0; l < m_layout.board.lcdLines && budget >= 2; ++l) {
    const auto i = static_cast<std::size_t>(l);
    if (m_lcdValid[i] && wanted.lcd[i] == m_sent.lcd[i]) continue;
    if (wanted.lcdTooLong[i] && !m_sent.lcdTooLong[i])
      m_note("LCD line " + std::to_string(l + 1) + " is longer than " +
             std::to_string(m_layout.board.lcdColumns) + " characters: it shows Error");
    SendLong(BuildLcdGoto(static_cast<uint8_t>(l + 1), 1), kLcdLength);
    SendLong(BuildLcdText(wanted.lcd[i]), kLcdTextLength);
    budget -= 2;
    m_sent.lcd[i] = wanted.lcd[i];
    m_sent.lcdTooLong[i] = wanted.lcdTooLong[i];
    m_lcdValid[i] = true;
    wrote = true;
  }
  if (wrote) m_lastLcd = now;
}

// As hostmot2's watchdog bit: a loss is never cleared by the board coming
// back, only by the user, so that a replugged board cannot close an E-stop
// chain by itself. A reset held TRUE across a loss clears nothing.
void ComponentCycle::ResetFaultOnRisingEdge() {
  const bool rising = m_state.faultReset && !m_lastFaultReset;
  m_lastFaultReset = m_state.faultReset;
  if (rising && !m_lost) m_state.fault = false;
}

void ComponentCycle::RunPeriod(Clock::time_point now) {
  ++m_state.cycles;
  m_state.heartbeat = !m_state.heartbeat;
  ApplyEncoderReset();
  if (!m_link.Active()) {
    MarkLost();
    ResetFaultOnRisingEdge();
    return;
  }
  m_link.BeginPass();
  m_periodStart = now;
  PollAndReceive(now);
  ResetFaultOnRisingEdge();
  if (m_lost) return;

  const Sent wanted = Wanted();
  int budget = kReportsPerPeriod;
  const bool keepAlive = now - m_lastKeepAlive >= m_timing.keepAlive;
  SendOutputs(wanted, keepAlive, budget);
  if (keepAlive) m_lastKeepAlive = now;
  SendLcd(wanted, now, budget);
}

void ComponentCycle::SendOff() {
  if (!m_link.Active()) return;
  m_link.BeginPass();
  Sent off = Wanted();
  // Every out FALSE, as the inversions make it.
  OutputMasks masks;
  for (int p = 1; p <= kBoardPinCount; ++p) {
    const auto i = static_cast<std::size_t>(p - 1);
    if (m_layout.board.output[i] && OutputBit(i, false)) masks.Set(p);
  }
  off.low = masks.low;
  off.high = masks.high;
  off.spindle = 0;
  off.pwmDuty[0] = 0;
  int budget = kReportsPerPeriod;
  SendOutputs(off, true, budget);
  SendShort(BuildInputPoll());
  m_link.ReceiveReplies(kReadWaitMs);
}

}  // namespace quilex::hal
