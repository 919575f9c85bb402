// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O engine: one pass of the update cycle per host Update, and the
// handler that the receive step hands parsed poll replies to. The steps of a
// pass are free functions of the settings, the host and the link
// (engine/steps.h, engine/pendant.h); Engine strings them together and holds
// their state.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/report_link.h"
#include "engine/pendant.h"

namespace quilex {

class HostInterface;
struct PluginSettings;

// Plug-in-wide cycle counters: they start at 0 at module load and are never
// reset, so they live with the module state, not with the device link or
// the engine. A pass while the link is not active leaves both as they are.
struct CycleCounters {
  int32_t PollPhase = 0;  // 0: this pass sends the input poll, 1: the encoder poll
  int16_t LcdPhase = 0;   // the LCD refresh runs in passes where it is 0
};

// Decoded input words of the last input-poll reply. The I/O monitor reads
// the two 32-bit words from its own thread without a lock.
struct InputWords {
  std::atomic<uint32_t> InputBitsLow{0};   // bit 0 = pin 1 ... bit 31 = pin 32
  std::atomic<uint32_t> InputBitsHigh{0};  // bit 0 = pin 33 ... bit 22 = pin 55
  uint64_t InputBits = 0;                  // bit p-1 = pin p; UI thread only
};

// Owns nothing but its latches and input words; settings, host, link and
// counters are borrowed and must outlive it. Register it with the link
// (Quilex::SetReplyHandler) so that poll replies reach the host, also
// when the link's receive timer reads them between passes.
class Engine final : public ReplyHandler {
 public:
  Engine(PluginSettings& settings, HostInterface& host, ReportLink& link, CycleCounters& counters);

  // One pass: poll, receive, outputs, pendant, PWM, LCD. Does nothing, and
  // advances no counter, while link.Active() is false.
  void UpdateCycle();

  // ReplyHandler: the poll replies, applied to the host as they come.
  void OnInputReply(const InputReply& reply) override;
  void OnEncoderReply(const EncoderReply& reply) override;

  const InputWords& Inputs() const { return m_inputs; }
  const PendantState& Pendant() const { return m_pendant; }

 private:
  PluginSettings& m_settings;
  HostInterface& m_host;
  ReportLink& m_link;
  CycleCounters& m_counters;
  InputWords m_inputs;
  PendantState m_pendant;
};

}  // namespace quilex
