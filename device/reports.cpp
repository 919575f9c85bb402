// Builders, checksums and framing of the 64-byte device report. Every byte a
// command does not name stays 0; the builders of short-form commands store the
// header checksum themselves, long-form ones leave it to FrameLong.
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

Report BuildAnalogOutput(uint8_t high, uint8_t low) {
  Report r = Header(Command::AnalogOutput);
  r[2] = 0x2A;
  r[3] = high;
  r[4] = low;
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

}  // namespace quilex
