// SPDX-License-Identifier: GPL-2.0-or-later
// What the device link needs of its host, and nothing more: the status text
// that discovery reports through, and the host's output signals, whose pins
// the set-up at connect makes digital outputs. A host without a signal table
// (the HAL component) answers every entry as inactive.
#pragma once

#include <cstdint>
#include <cstdio>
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
  // A line for the user beside the status text, saying why something went
  // wrong and what to do (a board found but not allowed to be opened). A
  // host without a log of its own leaves it on stderr.
  virtual void ReportProblem(std::string_view line) {
    std::fprintf(stderr, "quilex: %.*s\n", static_cast<int>(line.size()), line.data());
  }
  // Index 0..kOutputSignalCount-1.
  virtual OutputSignal GetOutputSignal(int index) const = 0;
};

}  // namespace quilex
