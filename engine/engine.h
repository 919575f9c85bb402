// The I/O engine: one pass of the update cycle per host Update, and the
// decoders that the receive step hands poll replies to.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "device/report_link.h"

namespace quilex {

class HostInterface;
struct PluginSettings;

// Plug-in-wide cycle counters: they start at 0 at module load and are never
// reset, so they live with the module state, not with the device object.
struct CycleCounters {
  int32_t PollPhase = 0;
  int16_t LcdPhase = 0;
};

// Decoded input words. The I/O monitor reads the two 32-bit words from its
// own thread without a lock.
struct InputWords {
  std::atomic<uint32_t> InputBitsLow{0};
  std::atomic<uint32_t> InputBitsHigh{0};
  uint64_t InputBits = 0;
};

class Engine final : public ReplyHandler {
 public:
  Engine(PluginSettings& settings, HostInterface& host, ReportLink& link, CycleCounters& counters);

  void UpdateCycle();

  void DecodeInputReply(std::span<const uint8_t, kHidBufferSize> buffer) override;
  void DecodeEncoderReply(std::span<const uint8_t, kHidBufferSize> buffer) override;

  const InputWords& Inputs() const { return m_inputs; }

 private:
  PluginSettings& m_settings;
  HostInterface& m_host;
  ReportLink& m_link;
  CycleCounters& m_counters;
  InputWords m_inputs;
  // Pendant latches live in the pendant step's state (engine/pendant.h).
};

}  // namespace quilex
