// SPDX-License-Identifier: GPL-2.0-or-later
// The board's rules, once: its sizes, what the settings make of its pins
// (outputs, and the pins reserved for the spindle output, the LCD and the
// keyboard), the LCD's lines and columns, the PWM channels and their duties,
// the analog output's scaling. Every host derives what it tells the board
// from here: the plug-in's set-up and engine, and the HAL component.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/reports.h"
#include "settings/pin_ranges.h"
#include "settings/plugin_settings.h"

namespace quilex {

inline constexpr int kBoardPinCount = 55;  // pins 1..55, indexes 0..54
inline constexpr int kBoardEncoderCount = static_cast<int>(kDeviceEncoderCount);
inline constexpr int kPwmChannelCount =
    3;  // 1 spindle (pin 22), 2 LCD contrast (21), 3 back-light (20)
inline constexpr int kAnalogInputCount = static_cast<int>(kAnalogChannelCount);
// Rows and columns of the matrix keyboard that the input reply can carry
// (8 rows of one byte).
inline constexpr int kKeyboardLines = static_cast<int>(kKeyboardRowCount);
// The keyboard rows (or columns) read for a configured count: at most
// kKeyboardLines, whatever the settings say.
inline int KeyboardLinesRead(int32_t configured) {
  return std::clamp(configured, 0, kKeyboardLines);
}
// Analog input channel 0 is pin 43: while that pin is the spindle's analog
// output, the channel carries no input and reads as 0.
inline bool AnalogChannelIsInput(int channel, bool spindleAnalog) {
  return !(channel == 0 && spindleAnalog);
}
inline constexpr int kLcdMaxLines = 4;
inline constexpr int kSpindlePin = 43;  // the analog spindle output
// The PWM channels' pins: channel 1 (spindle), 2 (LCD contrast), 3 (back-light).
inline constexpr std::array<int, 3> kPwmPins{22, 21, 20};
// The LCD's data and control pins.
inline bool IsLcdPin(int pin) { return (pin >= 23 && pin <= 26) || (pin >= 28 && pin <= 30); }
// What a line too wide for the display shows (on the LCD, and in the
// plug-in's user label and status text).
inline constexpr std::string_view kLcdTooLongText = "Error";
inline bool TooWideForLcd(std::string_view text, int64_t columns) {
  return static_cast<int64_t>(text.size()) > columns;
}
// The analog output and the analog inputs are 10-bit.
inline constexpr int kAnalogOutputFullScale = 1023;
inline constexpr double kAnalogInputFullScale = 1023.0;
inline constexpr int64_t kDutyPerPercent = kPwmPeriod / 100;

// Why a pin is never made a digital output while its function is on.
enum class PinReservation : uint8_t { None, SpindleOutput, Lcd, KeyboardRow };

// pin 1..55; any other pin is None.
PinReservation ReservationOf(const PluginSettings& settings, int pin);
inline bool IsReserved(const PluginSettings& settings, int pin) {
  return ReservationOf(settings, pin) != PinReservation::None;
}

// The pin function that makes a pin a digital output: inverted by the board
// for every output while QuilexInverOutPuts is on.
uint8_t OutputPinFunction(const PluginSettings& settings);

// The offsets (pin - 1) of a range's pins on the board: both ends raised to
// pin 1 and cut at pin 55, so no setting reaches a pin that does not exist.
inline PinOffsets BoardOffsetsOf(const PluginSettings& settings, const PinRange& range) {
  return OffsetsOf(settings, range).UpTo(kBoardPinCount - 1);
}

// Pin 1..32 sets (state on) or clears bit pin-1 of a mask; any other pin
// does nothing.
inline void SetPinBit(uint32_t& mask, bool state, int32_t pin);

// The digital outputs' two words: bit p-1 of low is pin p (1..32), bit p-33
// of high pin p (33..55). Any other pin sets nothing.
struct OutputMasks {
  uint32_t low = 0;
  uint32_t high = 0;

  inline void Set(int pin);
  bool operator==(const OutputMasks&) const = default;
};

// The 10-bit level of the analog output for a fraction of full scale;
// outside 0..1 (or NaN) it is held to the range.
inline uint16_t AnalogOutputLevel(double fraction);

// A duty for a fraction of the period (the spindle's), as percent times
// kDutyPerPercent; outside 0..1 (or NaN) it is held to 0..period.
inline uint32_t FractionDuty(double fraction);

// How a percent setting outside 0..100 (a hand-edited profile: 250, -5)
// becomes a duty. This is the one place where the hosts differ on purpose:
// - the plug-in sends it as the profile has it (250 % is a duty of 100000,
//   -5 % the low 32 bits of -2000), as it always has, so a board that a
//   user has tuned to such a profile keeps behaving as before;
// - the HAL component drives a machine unattended from a profile it does not
//   write, and sends no duty the board cannot hold: it holds the percentage
//   to 0..100, a duty within the period.
enum class PercentBeyondRange : uint8_t { SentAsStored, HeldToPeriod };
inline constexpr PercentBeyondRange kPlugInPercents = PercentBeyondRange::SentAsStored;
inline constexpr PercentBeyondRange kComponentPercents = PercentBeyondRange::HeldToPeriod;

inline uint32_t PercentDuty(int32_t percent, PercentBeyondRange beyond);

// Lines the LCD refresh writes for a row count: 1, 2 and 4 that many, any
// other count none.
inline int LcdLineCount(int32_t rows);

// The PWM channels the settings enable. Channel c (0-based) is enabled with
// bit 1 << c of mask. The spindle's duty comes from the host on every pass;
// contrast and back-light have the duty of their percent setting.
struct PwmChannels {
  uint8_t mask = 0;
  std::array<uint32_t, kPwmChannelCount> duty{};

  bool Enabled(int channel) const { return ((mask >> channel) & 1U) != 0; }
};

inline PwmChannels PwmFromSettings(const PluginSettings& settings, PercentBeyondRange percents);

// What the settings make of the board, as every host tells it.
struct BoardModel {
  // Pins (index pin - 1) that the output ranges make digital outputs: the
  // ranges' pins on the board, the reserved ones left out.
  std::array<bool, kBoardPinCount> output{};
  std::array<PinReservation, kBoardPinCount> reserved{};
  bool invertOutputs = false;  // QuilexInverOutPuts: the board inverts every output
  uint8_t outputFunction = kPinFunctionOutput;
  bool spindleAnalog = false;  // Quilexspinoutput: pin 43 is the analog output
  bool lcd = false;
  int lcdRows = 0;  // as configured, and sent in the LCD set-up
  int lcdColumns = 0;
  int lcdLines = 0;  // written by a refresh: 0, 1, 2 or 4
  bool keyboard = false;
  int keyboardRows = 0;  // as configured, and sent in the keyboard set-up
  int keyboardColumns = 0;
  PwmChannels pwm;
};

BoardModel BoardFromSettings(const PluginSettings& settings, PercentBeyondRange percents);

// The jobs a pin can have; a pin may have several, and more than one is a
// conflict on the board (it can only do one of them).
enum class PinJob : uint16_t {
  InputRange1 = 1U << 0,
  InputRange2 = 1U << 1,
  OutputRange1 = 1U << 2,
  OutputRange2 = 1U << 3,
  Lcd = 1U << 4,
  KeyboardRow = 1U << 5,
  KeyboardColumn = 1U << 6,
  SpindleAnalog = 1U << 7,  // pin 43
  SpindlePwm = 1U << 8,     // pin 22
  ContrastPwm = 1U << 9,    // pin 21
  BackLightPwm = 1U << 10,  // pin 20
};
inline constexpr int kPinJobCount = 11;

// What the settings make of one pin.
struct PinUse {
  uint16_t jobs = 0;       // PinJob bits
  bool output = false;     // made a digital output at connect
  bool inverted = false;   // ... and inverted by the board
  int keyboardRow = 0;     // 1..8 when the pin is that keyboard row
  int keyboardColumn = 0;  // 1..8 when the pin is that keyboard column

  bool Has(PinJob job) const { return (jobs & static_cast<uint16_t>(job)) != 0; }
  int JobCount() const { return std::popcount(jobs); }
};

// A setting the board cannot carry out as given.
struct BoardConflict {
  enum class Kind : uint8_t {
    PinWithTwoJobs,     // pin: the pin's jobs are all in its PinUse
    RangeBackwards,     // range (0..3 as kPinRanges): its start lies above its end
    KeyboardNoKeys,     // the keyboard is on with 0 rows or 0 columns
    KeyboardLineNoPin,  // line: a row (1..8) or column (-1..-8) the keyboard scans has pin 0
    EncodersShareMap,   // encoder and other (1..7) are mapped to the same host counter
  };
  Kind kind;
  int pin = 0;
  int range = -1;
  int line = 0;
  int encoder = 0;
  int other = 0;
  std::string text;  // one line, for the user
};

struct PinMap {
  std::array<PinUse, kBoardPinCount> pins{};
  std::vector<BoardConflict> conflicts;
};

// The pin map for the settings: every pin's jobs as the set-up at connect,
// the inputs and the PWM step see them, and the conflicts among them.
PinMap PinMapFromSettings(const PluginSettings& settings);

// Whether two settings records give the board the same set-up at connect
// (pin functions, LCD and keyboard set-up): a difference reaches the board
// only when a host next connects to it.
bool SameConnectSetUp(const PluginSettings& a, const PluginSettings& b);

// What an encoder map value counts into: 0..3 the host's encoders 1..4,
// 4..6 its MPGs 1..3 ("host MPG 2").
std::string HostCounterName(int map);

// A job's name for the user ("output range 1", "LCD", "keyboard row").
std::string_view PinJobName(PinJob job);

// The small rules are defined here, inline: the plug-in's engine applies
// them on every pass.

inline void SetPinBit(uint32_t& mask, bool state, int32_t pin) {
  if (pin < 1 || pin > 32) return;
  const uint32_t bit = uint32_t{1} << (pin - 1);
  mask = state ? (mask | bit) : (mask & ~bit);
}

inline void OutputMasks::Set(int pin) {
  if (pin >= 1 && pin <= 32) SetPinBit(low, true, pin);
  if (pin >= 33 && pin <= kBoardPinCount) SetPinBit(high, true, pin - 32);
}

inline uint16_t AnalogOutputLevel(double fraction) {
  constexpr double kFull = kAnalogOutputFullScale;
  const double value = fraction * kFull;
  if (!(value > 0.0)) return 0;
  return static_cast<uint16_t>(std::min(value, kFull));
}

inline uint32_t FractionDuty(double fraction) {
  // Percent first, then the duty per percent: the plug-in has always formed
  // it in this order, and its boards have seen exactly these values.
  const double duty = (fraction * 100.0) * static_cast<double>(kDutyPerPercent);
  if (!(duty > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(duty, static_cast<double>(kPwmPeriod)));
}

inline uint32_t PercentDuty(int32_t percent, PercentBeyondRange beyond) {
  const int64_t used =
      beyond == PercentBeyondRange::HeldToPeriod ? std::clamp(percent, 0, 100) : percent;
  // Formed in 64 bits; sent as its low 32 bits.
  return static_cast<uint32_t>(used * kDutyPerPercent);
}

inline int LcdLineCount(int32_t rows) { return (rows == 1 || rows == 2 || rows == 4) ? rows : 0; }

inline PwmChannels PwmFromSettings(const PluginSettings& settings, PercentBeyondRange percents) {
  PwmChannels pwm;
  if (settings.QuilexUsePWMSpindle != 0) pwm.mask |= 1;
  if (settings.UseTextContrastControl != 0) {
    pwm.mask |= 2;
    pwm.duty[1] = PercentDuty(settings.SliderTextPWMval, percents);
  }
  if (settings.UseLEDbackLight != 0) {
    pwm.mask |= 4;
    pwm.duty[2] = PercentDuty(settings.LCDledPWMval, percents);
  }
  return pwm;
}

}  // namespace quilex
