// SPDX-License-Identifier: GPL-2.0-or-later
// What the component offers HAL: which of the board's functions the settings
// put in use (the layout), the values of every pin and parameter (the state,
// plain C++ so that the cycle is tested without HAL), and the table that names
// each pin after LinuxCNC's drivers and points it at its value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "device/board.h"

namespace quilex {
struct PluginSettings;
}

namespace quilex::hal {

inline constexpr int kLcdValuesPerLine = 2;

struct PinLayout {
  // What the settings make of the board, as the plug-in tells it too; the
  // percent settings held to 0..100 (see PercentBeyondRange).
  BoardModel board;
  std::array<bool, kBoardEncoderCount> encoder{};
  // The start values of pwm.N.duty, 0.0 to 1.0: the spindle stopped,
  // contrast and back-light at the profile's percentage.
  std::array<double, kPwmChannelCount> pwmStartDuty{};
  int keyRows = 0;     // rows read, at most 8
  int keyColumns = 0;  // bits read per row, at most 8
  std::array<std::string, kLcdMaxLines> lcdTemplate{};
};

// Output pins are those of the two output ranges that the set-up at connect
// makes outputs (the reserved pins left out); the component has no host
// output-signal table, so the ranges are the only source.
PinLayout LayoutFromSettings(const PluginSettings& settings);

struct EncoderState {
  int32_t count = 0;      // out
  double position = 0.0;  // out
  bool reset = false;     // in
  double scale = 1.0;     // parameter
  int32_t offset = 0;     // board count that reads as 0 (not a pin)
};

struct PinState {
  // gpio: in and in-not are outputs of the component, out its inputs.
  std::array<bool, kBoardPinCount> in{};
  std::array<bool, kBoardPinCount> inNot{};
  std::array<bool, kBoardPinCount> out{};
  std::array<bool, kBoardPinCount> invertOutput{};  // read-only parameter
  std::array<EncoderState, kBoardEncoderCount> encoder{};
  std::array<int32_t, kAnalogInputCount> analogRaw{};
  std::array<double, kAnalogInputCount> analogValue{};
  double spindleSpeed = 0.0;
  std::array<double, kPwmChannelCount> pwmDuty{};
  std::array<std::array<bool, kKeyboardLines>, kKeyboardLines> key{};  // [row][column]
  std::array<std::array<double, kLcdValuesPerLine>, kLcdMaxLines> lcdValue{};
  bool connected = false;
  uint32_t cycles = 0;
  uint32_t errors = 0;
  // Toggles every period, for LinuxCNC's watchdog component: it stops
  // toggling when the component stops running (killed, hung).
  bool heartbeat = false;
  // Latched: set at the start and by every loss of the board, cleared only
  // by a rising edge of fault-reset while the board answers.
  bool fault = true;
  bool faultReset = false;  // in
};

// A fresh state for the layout: every in-not TRUE (nothing read yet), the PWM
// duties at their start values, the inversion parameters from the settings.
PinState InitialState(const PinLayout& layout);

// Direction as HAL sees it: In is written by HAL and read by the component.
enum class PinDirection : uint8_t { In, Out, ParameterReadOnly, ParameterReadWrite };
using PinField = std::variant<bool*, int32_t*, uint32_t*, double*>;

struct PinEntry {
  std::string name;  // after the component's name and a '.', e.g. "gpio.05.in"
  PinDirection direction;
  PinField field;
};

// Every pin and parameter of the layout, in the order created. The fields
// point into state, which must outlive the table.
std::vector<PinEntry> PinTable(const PinLayout& layout, PinState& state);

}  // namespace quilex::hal
