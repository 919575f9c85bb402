// SPDX-License-Identifier: GPL-2.0-or-later
// What the device link needs of its host, and nothing more: the status text
// that discovery reports through, and the host's output signals, whose pins
// the set-up at connect makes digital outputs. A host without a signal table
// (the HAL component) answers every entry as inactive.
#pragma once

#include <cstdint>
#include <string_view>

#include "sdk/vexa_constants.h"

namespace quilex {

using vexa::kOutputSignalCount;
using vexa::kPluginPort;

struct OutputSignal {
  uint8_t active = 0;
  int8_t pin = 0;
  int8_t port = 0;
  uint8_t activeLow = 0;
  uint8_t activated = 0;
};

class DeviceHost {
 public:
  virtual ~DeviceHost() = default;

  virtual void SetStatusText(std::string_view text) = 0;
  // Index 0..kOutputSignalCount-1.
  virtual OutputSignal GetOutputSignal(int index) const = 0;
};

}  // namespace quilex
