// SPDX-License-Identifier: GPL-2.0-or-later
// What the component offers HAL: which of the board's functions the settings
// put in use (the layout), the values of every pin and parameter (the state,
// plain C++ so that the cycle is tested without HAL), and the table that names
// each pin and points it at its value.
#pragma once

#include <array>
#include <chrono>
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

// The velocity filter's defaults, in seconds (see EncoderState).
inline constexpr double kDefaultVelocityWindow = 0.01;
inline constexpr double kDefaultVelocityTimeout = 0.5;

struct EncoderState {
  int32_t rawCounts = 0;  // out: the board's own count
  int32_t count = 0;      // out: 0 when the component starts
  double position = 0.0;  // out: count / scale
  double velocity = 0.0;  // out: position units per second
  bool reset = false;     // in
  double scale = 1.0;     // parameter: counts per position unit
  // Parameters of the velocity filter: the counts are averaged over at least
  // velWindow seconds; without a count for velTimeout seconds it reads 0.
  double velWindow = kDefaultVelocityWindow;
  double velTimeout = kDefaultVelocityTimeout;

  // Not pins. offset: the board count that reads as count 0; anchored: the
  // offset is set (the first reply at the start, and after the board is
  // back, sets it so that count goes on from where it was).
  int32_t offset = 0;
  bool anchored = false;
  // The velocity filter: the board count and time of the window's start.
  bool velValid = false;
  int32_t velCount = 0;
  std::chrono::steady_clock::time_point velTime{};
};

struct AnalogInputState {
  int32_t raw = 0;      // out: the board's 10-bit reading
  double value = 0.0;   // out: raw / 1023 * scale + offset
  double scale = 1.0;   // parameter
  double offset = 0.0;  // parameter
};

struct PinState {
  // gpio: in and in-not are outputs of the component, out its inputs.
  std::array<bool, kBoardPinCount> in{};
  std::array<bool, kBoardPinCount> inNot{};
  std::array<bool, kBoardPinCount> out{};
  // Parameters: an output pin drives the board's pin to out XOR
  // invert-output (writable, the profile's inversion to start with); every
  // pin's direction as the profile makes it (read-only).
  std::array<bool, kBoardPinCount> invertOutput{};
  std::array<bool, kBoardPinCount> isOutput{};
  std::array<EncoderState, kBoardEncoderCount> encoder{};
  std::array<AnalogInputState, kAnalogInputCount> analog{};
  // The spindle's analog output: |speed| / scale of full output while enable
  // is TRUE, 0 V otherwise (see SpindleFraction).
  double spindleSpeed = 0.0;   // in
  bool spindleEnable = false;  // in
  double spindleScale = 1.0;   // parameter: the speed of full output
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
// duties at their start values, the direction and inversion parameters from
// the settings.
PinState InitialState(const PinLayout& layout);

// The spindle output as a fraction of full scale, 0.0 to 1.0: 0 while enable
// is FALSE, otherwise the speed's magnitude (the direction is a gpio output of
// its own) over the scale. A scale of 0 or NaN, or a NaN speed, gives 0, never
// full output; a negative scale counts by its magnitude.
double SpindleFraction(const PinState& state);

// An analog input's value for its raw reading.
inline double AnalogValue(int32_t raw, double scale, double offset) {
  return raw / kAnalogInputFullScale * scale + offset;
}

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
