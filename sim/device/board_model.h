// SPDX-License-Identifier: GPL-2.0-or-later
// What the emulated board does with one received report: the board's own
// decoder of the command catalogue (written apart from the plug-in's
// builders, so that a mistake on one side is not mirrored on the other) and
// the state it keeps. Pure: no sockets, no threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/reports.h"

namespace quilexsim {

using quilex::Report;

inline constexpr int kPinCount = 55;
inline constexpr int kEncoderCount = 7;
inline constexpr int kAnalogChannels = 4;
inline constexpr int kKeyRows = 8;
// The frame buffer is kept within what character displays offer.
inline constexpr int kLcdMaxRows = 4;
inline constexpr int kLcdMaxColumns = 40;

struct PwmSetup {
  uint8_t channelMask = 0;
  std::array<uint32_t, 3> duty{};
  uint32_t period = 0;
  bool operator==(const PwmSetup&) const = default;
};

struct KeyboardSetup {
  uint8_t layout = 0;  // byte 9: columns in the high nibble, rows in the low
  std::array<uint8_t, 8> rowPins{};
  std::array<uint8_t, 8> columnPins{};
  int Rows() const { return layout & 0x0F; }
  int Columns() const { return layout >> 4; }
};

// What the board reports when polled; set by tests and by quilex-sim's user.
struct InputState {
  uint64_t inputMask = 0;  // bit p-1 = pin p; bits above pin 55 are not sent
  std::array<uint16_t, kAnalogChannels> analog{};
  std::array<int32_t, kEncoderCount> encoder{};  // encoder n at index n-1
  std::array<uint8_t, kKeyRows> keyRows{};
};

// Everything the board has been told.
struct BoardState {
  uint8_t deviceId = 1;
  InputState inputs;

  std::map<int, uint8_t> pinFunctions;  // pin index -> function byte, last one wins
  uint32_t outputsLow = 0;              // pins 1-32
  uint32_t outputsHigh = 0;             // pins 33-55 (24 bits)
  uint16_t analogOutput = 0;            // 10-bit level
  uint8_t analogOutputPin = 0;          // pin index carried with it (0x2A)
  std::optional<PwmSetup> pwm;
  std::optional<KeyboardSetup> keyboard;

  int lcdRows = 0;
  int lcdColumns = 0;
  int lcdCursorRow = 0;          // 0-based
  int lcdCursorColumn = 0;       // 0-based
  std::vector<std::string> lcd;  // lcdRows lines of lcdColumns characters

  std::map<uint8_t, int> commandCounts;  // command code -> reports accepted
  int badReports = 0;                    // wrong header or checksum: ignored
};

// True for the commands that travel in the long form (both checksums).
bool IsLongForm(uint8_t code);

// Applies one received report (64 bytes, report ID already removed) and
// returns the reply the board sends, if any. A report whose header is not
// 0xBB, whose header checksum is wrong, or (long form) whose report checksum
// is wrong is counted in badReports and ignored without a reply, as the
// board's firmware would.
std::optional<Report> ApplyReport(BoardState& state, std::span<const uint8_t, 64> report);

// The reply frames, also used to check what the plug-in decodes.
Report BuildIdReply(uint8_t deviceId);
Report BuildInputReply(const InputState& inputs);
Report BuildEncoderReply(const InputState& inputs);
Report BuildAck(uint8_t code);

// Pin p (1-55) as a digital input level.
void SetInputPin(InputState& inputs, int pin, bool high);

}  // namespace quilexsim
