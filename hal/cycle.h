// SPDX-License-Identifier: GPL-2.0-or-later
// One period of the component: poll the board, apply its replies to the pin
// state, and send what the HAL inputs changed. Unchanged outputs are re-sent
// at a slow keep-alive rate, the LCD only when a line's text changes; a board
// that is lost leaves its inputs in a safe state until it is back and set up
// again. Plain C++ over ReportLink (Quilex), so it is tested without HAL or a
// board.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "device/report_link.h"
#include "hal/pin_layout.h"

namespace quilex::hal {

using Clock = std::chrono::steady_clock;

struct CycleTiming {
  // Unchanged outputs, spindle and PWM go out again this often.
  std::chrono::milliseconds keepAlive{100};
  // A line that keeps changing (a moving DRO) is rewritten at most this often.
  std::chrono::milliseconds lcdInterval{50};
  // The period's two poll replies are waited for at most this long in all;
  // one that comes later is read in the next period. The plug-in's read wait
  // (10 ms) at most; the component waits at most one period, so a slow or
  // silent board cannot stretch the period much.
  std::chrono::microseconds replyWait{10'000};
  // A board that gives no poll reply for this long, over at least
  // silentPeriods periods, counts as lost, as an unplugged one does at once.
  std::chrono::milliseconds silenceLimit{50};
  int silentPeriods = 3;
  // A board that gives no poll reply for longer than this, over at least
  // faultPeriods periods, and answers again before it counts as lost, counts
  // one error (the plug-in's read wait: a reply later than that is missing).
  std::chrono::milliseconds faultLimit{10};
  int faultPeriods = 2;
};

// Reports other than the polls that one period sends at most. The bus
// socket's queue holds 10 messages: the board's answers to one period's
// reports and the next period's two poll replies must fit in it, or the board
// drops replies. Whatever does not fit goes out in the next period.
inline constexpr int kReportsPerPeriod = 8;

class ComponentCycle final : public ReplyHandler {
 public:
  // setUpBoard runs the device link's set-up at connect again (pin functions, LCD
  // and keyboard); note receives one-line notices for the user (stderr).
  ComponentCycle(const PinLayout& layout, PinState& state, ReportLink& link,
                 std::function<void()> setUpBoard, std::function<void(const std::string&)> note,
                 CycleTiming timing = {});

  // One period; now is its start. The board must have been set up already
  // when the link is active before the first period (discovery does it).
  void RunPeriod(Clock::time_point now);

  // Records that a fresh discovery has just set the board up, so that the
  // next connect need not.
  void NoteFreshSetUp() { m_setUpFresh = true; }

  // Before the component ends: the digital outputs (every out FALSE, through
  // its inversion), the spindle analog value and the spindle PWM off (contrast and back-light as
  // they are), then one input poll whose reply shows the board has taken everything before it.
  void SendOff();

  // ReplyHandler
  void OnInputReply(const InputReply& reply) override;
  void OnEncoderReply(const EncoderReply& reply) override;

  // Reports sent so far (polls included), for the measurements.
  uint64_t ReportsSent() const { return m_reportsSent; }

 private:
  struct Sent {
    uint32_t low = 0;
    uint32_t high = 0;
    uint16_t spindle = 0;
    uint8_t pwmMask = 0;
    std::array<uint32_t, kPwmChannelCount> pwmDuty{};
    std::array<std::string, kLcdMaxLines> lcd{};  // padded to the display's width
    std::array<bool, kLcdMaxLines> lcdTooLong{};
  };

  void MarkLost();
  void Connect();
  void ResetFaultOnRisingEdge();
  void ApplyEncoderReset();
  void ForgetEncoderOrigins();
  void UpdateVelocity(EncoderState& e, int32_t raw, double scale);
  bool OutputBit(std::size_t pin, bool out) const;
  void PollAndReceive(Clock::time_point now);
  Sent Wanted() const;
  void SendOutputs(const Sent& wanted, bool keepAlive, int& budget);
  void SendLcd(const Sent& wanted, Clock::time_point now, int& budget);
  void SendShort(const Report& report);
  void SendLong(const Report& report, std::size_t length);

  const PinLayout& m_layout;
  PinState& m_state;
  ReportLink& m_link;
  std::function<void()> m_setUpBoard;
  std::function<void(const std::string&)> m_note;
  CycleTiming m_timing;

  // Not answering: unplugged, silent, or not heard from since the start. The
  // first reply after that sets the board up again and resends everything.
  bool m_lost = true;
  bool m_everConnected = false;
  // Discovery has just set the board up: the first connect need not.
  bool m_setUpFresh = true;
  int m_silentPeriods = 0;
  Clock::time_point m_lastReply{};
  Clock::time_point m_periodStart{};  // of the period running
  int m_repliesDecoded = 0;
  // What the board holds; invalid after a connect, so everything goes out.
  Sent m_sent;
  bool m_outputsValid = false;
  std::array<bool, kLcdMaxLines> m_lcdValid{};
  bool m_lastFaultReset = false;  // fault-reset in the period before
  Clock::time_point m_lastKeepAlive{};
  Clock::time_point m_lastLcd{};
  uint64_t m_reportsSent = 0;
};

}  // namespace quilex::hal
