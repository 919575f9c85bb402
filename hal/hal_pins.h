// SPDX-License-Identifier: GPL-2.0-or-later
// The HAL-facing layer: creates the table's pins and parameters in HAL and
// copies values between HAL and the component's pin state once a period.
// The only file besides main.cpp that includes HAL's headers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hal/pin_layout.h"

namespace quilex::hal {

class HalPins {
 public:
  // Creates every row under "<prefix>.". On failure returns null and sets
  // error; the pins made so far go with the component at hal_exit.
  static std::unique_ptr<HalPins> Create(int componentId, const std::string& prefix,
                                         std::vector<PinEntry> table, std::string& error);
  HalPins();
  ~HalPins();
  HalPins(const HalPins&) = delete;
  HalPins& operator=(const HalPins&) = delete;

  // HAL's inputs and read-write parameters into the state.
  void ReadInputs();
  // The state into HAL's outputs and read-only parameters.
  void WriteOutputs();

 private:
  struct Row;
  std::vector<Row> m_rows;
};

}  // namespace quilex::hal
