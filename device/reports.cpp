// SPDX-License-Identifier: GPL-2.0-or-later
// Builders, checksums and framing of the 64-byte device report, and the
// parsers of the three replies we read. Every byte a command does not name
// stays 0; the builders of short-form commands store the header checksum
// themselves, long-form ones leave it to FrameLong.
//
// Notes on the board's protocol, as far as it is known:
// - Every report is 64 bytes, carried over HID as 65 with report ID 0 first,
//   in both directions. Byte 0 is the header 0xBB, byte 1 the command code,
//   byte 7 the sum of bytes 0..6. Long-form commands (0xCA, 0xCB, 0xD0, 0xD1)
//   also carry the sum of bytes 0..62 in byte 63; short-form ones end at
//   byte 7 and leave the rest 0.
// - A reply's byte 1 repeats the code of the command it answers. Only three
//   replies carry data: the ID query (byte 2 = the device ID), the input poll
//   and the encoder poll. Replies to set-up and output commands, where the
//   board sends them, carry nothing we use and are skipped.
// - Input poll reply: bytes 8..15 are the inputs as one 64-bit little-endian
//   mask, bit p-1 = pin p; pins 1..55 exist. The four analog channels follow
//   big-endian at bytes 15+2i (high) and 16+2i (low), so byte 15 is both the
//   mask's top byte and channel 0's high byte. The keyboard rows are bytes
//   50..57, bit c = column c, 1 = pressed.
// - Encoder poll reply: seven signed 32-bit little-endian counts at bytes
//   8 + 4(n-1), n = 1..7, taken as the host's counts as they are (no
//   difference to the last poll, no scaling).
// - Not known: whether the board checks our checksums (we assume it may, and
//   always send them right); what the checksums of its replies hold (we never
//   read them, nor bytes 0, 7 and 63 of a reply); what bytes 2..6, 23..49 and
//   58..62 of an input reply and 2..6 and 36..62 of an encoder reply carry;
//   how many analog bits are significant and whether channel 0 reads
//   anything while pin 43 is the analog output; the board's answer to a code
//   it does not know; how long it takes to answer (we wait 10 ms per read);
//   and what a keyboard set-up with more than 8 rows or columns does.
#include "device/reports.h"

#include <algorithm>

namespace quilex {
namespace {

constexpr std::size_t kHeaderChecksumAt = 7;
constexpr std::size_t kReportChecksumAt = 63;

uint8_t SumModulo256(std::span<const uint8_t> bytes, std::size_t count) {
  unsigned sum = 0;
  const std::size_t n = std::min(count, bytes.size());
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum & 0xFFu);
}

Report Header(Command command) {
  Report r{};
  r[0] = kReportHeader;
  r[1] = static_cast<uint8_t>(command);
  return r;
}

Report Sealed(Report r) {
  r[kHeaderChecksumAt] = HeaderChecksum(r);
  return r;
}

void PutLe32(Report& r, std::size_t at, uint32_t v) {
  r[at] = static_cast<uint8_t>(v & 0xFFu);
  r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFFu);
  r[at + 2] = static_cast<uint8_t>((v >> 16) & 0xFFu);
  r[at + 3] = static_cast<uint8_t>((v >> 24) & 0xFFu);
}

uint32_t le32(const Report& r, std::size_t at) {
  return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 |
         uint32_t(r[at + 3]) << 24;
}

uint16_t be16(const Report& r, std::size_t at) {
  return static_cast<uint16_t>(uint16_t(r[at]) << 8 | r[at + 1]);
}

// Reply byte positions.
constexpr std::size_t kDeviceIdAt = 2;
constexpr std::size_t kInputsLowAt = 8;
constexpr std::size_t kInputsHighAt = 12;
constexpr std::size_t kAnalogAt = 15;  // overlaps the inputs' top byte
constexpr std::size_t kKeyRowsAt = 50;
constexpr std::size_t kEncoderCountsAt = 8;

// A pin setting is 1-based; the wire carries the index. A setting of 0 (no
// pin assigned) becomes 0xFF, 0 - 1 as a byte: the device has no pin 0xFF, so
// the entry names no pin.
uint8_t PinIndex(uint8_t pinSetting) { return static_cast<uint8_t>(pinSetting - 1u); }

}  // namespace

uint8_t HeaderChecksum(std::span<const uint8_t> report) {
  return SumModulo256(report, kHeaderChecksumAt);
}

uint8_t ReportChecksum(std::span<const uint8_t> report) {
  return SumModulo256(report, kReportChecksumAt);
}

HidBuffer FrameShort(std::span<const uint8_t> given) {
  HidBuffer b{};
  const std::size_t n = std::min(given.size(), kShortLength);
  std::copy_n(given.begin(), n, b.begin() + 1);
  return b;
}

HidBuffer FrameLong(std::span<const uint8_t> given, std::size_t length) {
  HidBuffer b{};
  const std::size_t n = std::min({length, given.size(), kReportSize});
  std::copy_n(given.begin(), n, b.begin() + 1);
  const std::span<uint8_t> report(b.data() + 1, kReportSize);
  report[kHeaderChecksumAt] = HeaderChecksum(report);
  report[kReportChecksumAt] = ReportChecksum(report);
  return b;
}

Report BuildDeviceIdQuery() {
  Report r = Header(Command::DeviceIdQuery);
  r[6] = 0x01;
  return Sealed(r);
}

Report BuildPinFunction(uint8_t pinIndex, uint8_t function) {
  Report r = Header(Command::PinFunction);
  r[2] = pinIndex;
  r[3] = function;
  return Sealed(r);
}

Report BuildAnalogOutput(uint16_t level) {
  Report r = Header(Command::AnalogOutput);
  r[2] = 0x2A;
  r[3] = static_cast<uint8_t>((level >> 2) & 0xFF);
  r[4] = static_cast<uint8_t>((level & 3U) << 6);
  return Sealed(r);
}

Report BuildDigitalOutputsLow(uint32_t mask) {
  Report r = Header(Command::DigitalOutputsLow);
  PutLe32(r, 2, mask);
  return Sealed(r);
}

Report BuildDigitalOutputsHigh(uint32_t mask) {
  Report r = Header(Command::DigitalOutputsHigh);
  PutLe32(r, 2, mask & 0x00FFFFFFu);
  return Sealed(r);
}

Report BuildInputPoll() {
  Report r = Header(Command::InputPoll);
  r[6] = 0x01;
  return Sealed(r);
}

Report BuildEncoderPoll() {
  Report r = Header(Command::EncoderPoll);
  r[6] = 0x02;
  return Sealed(r);
}

Report BuildMatrixKeyboardSetup(int32_t rows, int32_t columns, std::span<const uint8_t, 8> rowPins,
                                std::span<const uint8_t, 8> columnPins) {
  Report r = Header(Command::MatrixKeyboardSetup);
  r[2] = 0x01;
  r[8] = 0x01;
  // Unsigned arithmetic wraps instead of overflowing, and gives the same
  // remainder modulo 256 as the signed sum for any stored counts.
  const uint32_t packed = static_cast<uint32_t>(columns) * 16u + static_cast<uint32_t>(rows);
  r[9] = static_cast<uint8_t>(packed & 0xFFu);
  for (std::size_t i = 0; i < 8; ++i) {
    r[10 + i] = PinIndex(rowPins[i]);
    r[18 + i] = PinIndex(columnPins[i]);
  }
  return r;
}

Report BuildPwmSetup(uint8_t channelMask, uint32_t duty1, uint32_t duty2, uint32_t duty3) {
  Report r = Header(Command::PwmSetup);
  r[2] = 0x01;
  r[8] = channelMask;
  PutLe32(r, 9, (channelMask & 0x01u) != 0 ? duty1 : 0);
  PutLe32(r, 13, (channelMask & 0x02u) != 0 ? duty2 : 0);
  PutLe32(r, 17, (channelMask & 0x04u) != 0 ? duty3 : 0);
  PutLe32(r, 33, kPwmPeriod);
  return r;
}

Report BuildLcdSetup(uint8_t rows, uint8_t columns) {
  Report r = Header(Command::LcdSetup);
  r[2] = 0x00;
  r[3] = 0x01;
  r[4] = rows;
  r[5] = columns;
  return r;
}

Report BuildLcdOperation(uint8_t subCode) {
  Report r = Header(Command::LcdOperation);
  r[2] = subCode;
  return r;
}

Report BuildLcdGoto(uint8_t line, uint8_t column) {
  Report r = Header(Command::LcdOperation);
  r[2] = kLcdSubGoto;
  r[3] = column;
  r[4] = line;
  return r;
}

Report BuildLcdText(std::string_view text) {
  Report r = Header(Command::LcdOperation);
  r[2] = kLcdSubText;
  const std::size_t n = std::min(text.size(), kLcdTextMax);
  for (std::size_t i = 0; i < n; ++i) r[8 + i] = static_cast<uint8_t>(text[i]);
  return r;
}

Report StripReportId(const HidBuffer& buffer) {
  Report report{};
  std::copy(buffer.begin() + 1, buffer.end(), report.begin());
  return report;
}

InputReply ParseInputReply(const Report& report) {
  InputReply reply;
  reply.inputBitsLow = le32(report, kInputsLowAt);
  reply.inputBitsHigh = le32(report, kInputsHighAt);
  for (std::size_t i = 0; i < reply.analog.size(); ++i)
    reply.analog[i] = be16(report, kAnalogAt + 2 * i);
  std::copy_n(report.begin() + kKeyRowsAt, reply.keyRows.size(), reply.keyRows.begin());
  return reply;
}

EncoderReply ParseEncoderReply(const Report& report) {
  EncoderReply reply;
  // Two's complement on the wire: the unsigned word converts to the signed
  // count (well defined since C++20).
  for (std::size_t n = 0; n < reply.counts.size(); ++n)
    reply.counts[n] = static_cast<int32_t>(le32(report, kEncoderCountsAt + 4 * n));
  return reply;
}

uint8_t ParseDeviceIdReply(const Report& report) { return report[kDeviceIdAt]; }

}  // namespace quilex
