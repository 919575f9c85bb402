// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated board's decoder of received reports and the replies it builds.
// Byte positions are read straight from the command layouts; only the two
// checksum helpers are shared with the plug-in.
//
// Notes on the board as emulated:
// - A short-form report is checked by its header checksum (byte 7), a long-form
//   one (0xCA, 0xCB, 0xD0, 0xD1) also by its report checksum (byte 63).
// - The LCD cursor is 1-based on the wire (column in byte 3, line in byte 4);
//   text is written from the cursor, stops at the first zero byte, and is cut
//   at the end of the line (no wrap).
// - The input poll reply carries the input mask in bytes 8-15 and then the
//   analog channels in bytes 15-22, so byte 15 ends up as channel 0's high
//   byte; pins above 55 do not exist.
#include "sim/device/board_model.h"

#include <algorithm>

namespace quilexsim {
namespace {

enum Code : uint8_t {
  kIdQuery = 0x03,
  kPinFunction = 0x10,
  kAnalogOut = 0x41,
  kOutputsLow = 0x42,
  kOutputsHigh = 0x43,
  kKeyboard = 0xCA,
  kPwm = 0xCB,
  kInputPoll = 0xCC,
  kEncoderPoll = 0xCD,
  kLcdSetup = 0xD0,
  kLcdOp = 0xD1,
};

uint32_t Le32(std::span<const uint8_t, 64> r, std::size_t at) {
  return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
         uint32_t(r[at + 3]) << 24;
}

void PutLe32(Report& r, std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
}

Report Frame(uint8_t code) {
  Report r{};
  r[0] = quilex::kReportHeader;
  r[1] = code;
  return r;
}

Report Seal(Report r) {
  r[7] = quilex::HeaderChecksum(r);
  r[63] = quilex::ReportChecksum(r);
  return r;
}

void LcdClear(BoardState& s) {
  for (auto& line : s.lcd) line.assign(std::size_t(s.lcdColumns), ' ');
  s.lcdCursorRow = 0;
  s.lcdCursorColumn = 0;
}

void LcdText(BoardState& s, std::span<const uint8_t, 64> r) {
  for (std::size_t i = 8; i <= 28 && r[i] != 0; ++i) {
    if (s.lcdCursorRow < 0 || s.lcdCursorRow >= s.lcdRows) return;
    if (s.lcdCursorColumn < 0 || s.lcdCursorColumn >= s.lcdColumns) return;
    s.lcd[std::size_t(s.lcdCursorRow)][std::size_t(s.lcdCursorColumn)] = char(r[i]);
    ++s.lcdCursorColumn;
  }
}

void ApplyLcdOperation(BoardState& s, std::span<const uint8_t, 64> r) {
  switch (r[2]) {
    case 0x00:  // initialise: the controller comes up cleared, cursor home
    case 0x10:
      LcdClear(s);
      break;
    case 0x20:
      s.lcdCursorColumn = int(r[3]) - 1;
      s.lcdCursorRow = int(r[4]) - 1;
      break;
    case 0x30:
      LcdText(s, r);
      break;
    default:
      break;
  }
}

}  // namespace

bool IsLongForm(uint8_t code) {
  return code == kKeyboard || code == kPwm || code == kLcdSetup || code == kLcdOp;
}

std::optional<Report> ApplyReport(BoardState& s, std::span<const uint8_t, 64> r) {
  const uint8_t code = r[1];
  if (r[0] != quilex::kReportHeader || r[7] != quilex::HeaderChecksum(r) ||
      (IsLongForm(code) && r[63] != quilex::ReportChecksum(r))) {
    ++s.badReports;
    return std::nullopt;
  }
  ++s.commandCounts[code];
  switch (code) {
    case kIdQuery:
      return BuildIdReply(s.deviceId);
    case kInputPoll:
      return BuildInputReply(s.inputs);
    case kEncoderPoll:
      return BuildEncoderReply(s.inputs);
    case kPinFunction:
      s.pinFunctions[r[2]] = r[3];
      break;
    case kAnalogOut:
      s.analogOutputPin = r[2];
      s.analogOutput = uint16_t(r[3] << 2 | r[4] >> 6);
      break;
    case kOutputsLow:
      s.outputsLow = Le32(r, 2);
      break;
    case kOutputsHigh:
      s.outputsHigh = uint32_t(r[2]) | uint32_t(r[3]) << 8 | uint32_t(r[4]) << 16;
      break;
    case kKeyboard: {
      KeyboardSetup k;
      k.layout = r[9];
      std::copy_n(r.begin() + 10, 8, k.rowPins.begin());
      std::copy_n(r.begin() + 18, 8, k.columnPins.begin());
      s.keyboard = k;
      break;
    }
    case kPwm: {
      PwmSetup p;
      p.channelMask = r[8];
      p.duty = {Le32(r, 9), Le32(r, 13), Le32(r, 17)};
      p.period = Le32(r, 33);
      s.pwm = p;
      break;
    }
    case kLcdSetup:
      s.lcdRows = std::clamp(int(r[4]), 0, kLcdMaxRows);
      s.lcdColumns = std::clamp(int(r[5]), 0, kLcdMaxColumns);
      s.lcd.assign(std::size_t(s.lcdRows), std::string(std::size_t(s.lcdColumns), ' '));
      s.lcdCursorRow = 0;
      s.lcdCursorColumn = 0;
      break;
    case kLcdOp:
      ApplyLcdOperation(s, r);
      break;
    default:
      break;
  }
  return BuildAck(code);
}

Report BuildIdReply(uint8_t deviceId) {
  Report r = Frame(kIdQuery);
  r[2] = deviceId;
  return Seal(r);
}

Report BuildInputReply(const InputState& in) {
  Report r = Frame(kInputPoll);
  const uint64_t mask = in.inputMask & ((uint64_t(1) << kPinCount) - 1);
  for (std::size_t i = 0; i < 8; ++i) r[8 + i] = uint8_t(mask >> (8 * i));
  for (std::size_t ch = 0; ch < kAnalogChannels; ++ch) {
    r[15 + 2 * ch] = uint8_t(in.analog[ch] >> 8);
    r[16 + 2 * ch] = uint8_t(in.analog[ch]);
  }
  std::copy(in.keyRows.begin(), in.keyRows.end(), r.begin() + 50);
  return Seal(r);
}

Report BuildEncoderReply(const InputState& in) {
  Report r = Frame(kEncoderPoll);
  for (std::size_t n = 0; n < kEncoderCount; ++n) PutLe32(r, 8 + 4 * n, uint32_t(in.encoder[n]));
  return Seal(r);
}

Report BuildAck(uint8_t code) { return Seal(Frame(code)); }

void SetInputPin(InputState& in, int pin, bool high) {
  if (pin < 1 || pin > kPinCount) return;
  const uint64_t bit = uint64_t(1) << (pin - 1);
  in.inputMask = high ? (in.inputMask | bit) : (in.inputMask & ~bit);
}

}  // namespace quilexsim
