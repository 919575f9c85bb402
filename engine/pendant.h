// SPDX-License-Identifier: GPL-2.0-or-later
// The pendant step: pendant switches (user LEDs of input range 1) become host
// button presses, host LEDs become pendant lamps (user LEDs of output range 1).
// The behaviour of each pendant type is a table of rows in pendant.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quilex {

class HostInterface;
struct PluginSettings;

// The rising-edge latches. Step x1, x10 and x100 are shared by all pendant
// types, so a latch belongs to a function, not to a table row.
enum class PendantLatch : uint8_t {
  Step1,
  Step10,
  Step100,
  Step1000,
  CycleStart,
  FeedHold,
  Stop,
  HomeX,
  HomeY,
  HomeZ,
  HomeA,
  HomeB,
  HomeC,
  ReferenceAll,
  Count
};

// 0 at load, kept across passes.
struct PendantState {
  bool EstopLatch = false;
  std::array<bool, static_cast<std::size_t>(PendantLatch::Count)> RisingEdgeLatch{};
};

// `UseFOURaxes` selects the table: 0 stock 4-axis, 1 stock 6-axis,
// 2 QuilexPendant (also writes user labels 101..104 and DROs 74 and 821);
// any other value does nothing.
void UpdatePendant(const PluginSettings& settings, HostInterface& host, PendantState& state);

}  // namespace quilex
