// SPDX-License-Identifier: GPL-2.0-or-later
// The 64-byte device report: framing, the two checksums, one builder per
// command and one parser per reply we read, into typed records. Pure
// functions over byte arrays; nothing here does I/O. The byte positions of
// both directions live in reports.cpp and nowhere else in the plug-in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Before the Report type: g++ 12's -Wshadow takes the scoped enumerator
// ReadStatus::Report for a name shadowing it when it comes second.
#include "device/hid_platform.h"

namespace quilex {

inline constexpr std::size_t kReportSize = 64;
inline constexpr std::size_t kHidBufferSize = 65;  // report ID 0, then the report
inline constexpr uint8_t kReportHeader = 0xBB;

using Report = std::array<uint8_t, kReportSize>;
using HidBuffer = std::array<uint8_t, kHidBufferSize>;

enum class Command : uint8_t {
  DeviceIdQuery = 0x03,
  PinFunction = 0x10,
  AnalogOutput = 0x41,
  DigitalOutputsLow = 0x42,
  DigitalOutputsHigh = 0x43,
  MatrixKeyboardSetup = 0xCA,
  PwmSetup = 0xCB,
  InputPoll = 0xCC,
  EncoderPoll = 0xCD,
  LcdSetup = 0xD0,
  LcdOperation = 0xD1,
};

// Given lengths of the long-form commands.
inline constexpr std::size_t kShortLength = 8;
inline constexpr std::size_t kLcdLength = 8;
inline constexpr std::size_t kMatrixKeyboardLength = 26;
inline constexpr std::size_t kLcdTextLength = 29;
inline constexpr std::size_t kPwmLength = 37;

// Sum of report bytes 0..6 modulo 256. Bytes missing from a shorter span count as 0.
uint8_t HeaderChecksum(std::span<const uint8_t> report);
// Sum of report bytes 0..62 modulo 256 (covers the header checksum). Bytes
// missing from a shorter span count as 0; byte 63 and beyond are ignored.
uint8_t ReportChecksum(std::span<const uint8_t> report);

// 0, report bytes 0..7 as given (byte 7 must already hold the header
// checksum), then zeros. At most 8 bytes are taken.
HidBuffer FrameShort(std::span<const uint8_t> given);
// 0, the first `length` given bytes (cut to the span and to 64), zeros; then
// byte 7 := header checksum, replacing what was given there, and byte 63 :=
// report checksum over bytes 0..62.
HidBuffer FrameLong(std::span<const uint8_t> given, std::size_t length);

// Builders. Short-form builders store the header checksum in byte 7.
Report BuildDeviceIdQuery();
Report BuildPinFunction(uint8_t pinIndex, uint8_t function);
// Pin index 42 and a 10-bit level: bits 9-2 in byte 3, bits 1-0 in bits
// 7-6 of byte 4; higher bits of the level are dropped.
Report BuildAnalogOutput(uint16_t level);
Report BuildDigitalOutputsLow(uint32_t mask);
Report BuildDigitalOutputsHigh(uint32_t mask);  // low 24 bits are sent
Report BuildInputPoll();
Report BuildEncoderPoll();
// Long-form builders leave byte 7 and byte 63 to the framing.
// rowPins and columnPins are the 1-based pin settings (RowPinNum, ColumnPinNum);
// the report carries each minus 1. Byte 9 is (columns * 16 + rows) mod 256.
Report BuildMatrixKeyboardSetup(int32_t rows, int32_t columns, std::span<const uint8_t, 8> rowPins,
                                std::span<const uint8_t, 8> columnPins);
// Channel bits 1, 2, 4; a channel whose bit is clear is sent with duty 0.
Report BuildPwmSetup(uint8_t channelMask, uint32_t duty1, uint32_t duty2, uint32_t duty3);
Report BuildLcdSetup(uint8_t rows, uint8_t columns);
Report BuildLcdOperation(uint8_t subCode);  // 0x00, 0x10 (clear)
Report BuildLcdGoto(uint8_t line, uint8_t column);
Report BuildLcdText(std::string_view text);  // at most 21 characters are sent
inline constexpr std::size_t kLcdTextMax = 21;

inline constexpr uint8_t kPinFunctionOutput = 0x04;
inline constexpr uint8_t kPinFunctionOutputInverted = 0x84;
inline constexpr uint8_t kPinFunctionAnalogOutput = 0x10;
inline constexpr uint8_t kLcdSubInit = 0x00;
inline constexpr uint8_t kLcdSubClear = 0x10;
inline constexpr uint8_t kLcdSubGoto = 0x20;
inline constexpr uint8_t kLcdSubText = 0x30;
inline constexpr uint32_t kPwmPeriod = 40000;

// The report carried in a received HID buffer: the report ID in buffer byte
// 0 is dropped, so report byte k is buffer byte k+1. The link calls this once
// per report read; nothing after it sees the report ID.
Report StripReportId(const HidBuffer& buffer);

// Reply recognition: report byte 1 holds the code of the command answered.
inline uint8_t ReplyCode(const Report& report) { return report[1]; }

// The parts of the board that the replies describe.
inline constexpr std::size_t kAnalogChannelCount = 4;
inline constexpr std::size_t kKeyboardRowCount = 8;
inline constexpr std::size_t kDeviceEncoderCount = 7;

// An input-poll reply (0xCC). The two words are the digital inputs as the
// board sends them, including bits that carry no pin: bits 23..31 of the high
// word (pins 56..64) do not exist, and its top byte is also analog channel
// 0's high byte. Analog words are the board's unsigned 16-bit readings;
// keyRows[r] bit c is the key in row r, column c (1 = pressed).
struct InputReply {
  uint32_t inputBitsLow = 0;   // bit 0 = pin 1 ... bit 31 = pin 32
  uint32_t inputBitsHigh = 0;  // bit 0 = pin 33 ... bit 22 = pin 55
  std::array<uint16_t, kAnalogChannelCount> analog{};
  std::array<uint8_t, kKeyboardRowCount> keyRows{};

  bool operator==(const InputReply&) const = default;
};

// An encoder-poll reply (0xCD): the signed count of device encoders 1..7.
struct EncoderReply {
  std::array<int32_t, kDeviceEncoderCount> counts{};

  bool operator==(const EncoderReply&) const = default;
};

// Parsers over a whole report (report ID already stripped). They read only
// the bytes named for the reply and trust the code in byte 1 to have been
// checked by the caller; nothing else is verified, checksums included.
InputReply ParseInputReply(const Report& report);
EncoderReply ParseEncoderReply(const Report& report);
// The device ID in the reply to the ID query, an unsigned byte.
uint8_t ParseDeviceIdReply(const Report& report);

}  // namespace quilex
