// SPDX-License-Identifier: GPL-2.0-or-later
// Wire bytes of every command, the two checksums and the two framings, as hex
// fixtures that read like the board receives them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "device/reports.h"
#include "tests/fakes/fake_hid.h"

namespace quilex {
namespace {

using testing::HidFromHex;
using testing::ReportHex;

// The whole 64-byte report on the wire: `head` from byte 0 on, zeros, and
// `byte63` in the last byte.
std::string Wire(const std::string& head, uint8_t byte63 = 0) {
  HidBuffer b = HidFromHex(head);
  b[64] = byte63;
  return ReportHex(b);
}

struct FrameCase {
  const char* name;
  Report report;
  std::size_t longLength;  // 0: short form
  std::string wire;
};

class Framing : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Framing, GoesOutAsFixture) {
  const FrameCase& c = GetParam();
  const HidBuffer b = c.longLength == 0 ? FrameShort(c.report) : FrameLong(c.report, c.longLength);
  EXPECT_EQ(b[0], 0) << "report ID";
  EXPECT_EQ(ReportHex(b), c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, Framing,
    ::testing::Values(
        FrameCase{"InputPoll", BuildInputPoll(), 0, Wire("bb cc 00 00 00 00 01 88")},
        FrameCase{"EncoderPoll", BuildEncoderPoll(), 0, Wire("bb cd 00 00 00 00 02 8a")},
        FrameCase{"DeviceIdQuery", BuildDeviceIdQuery(), 0, Wire("bb 03 00 00 00 00 01 bf")},
        FrameCase{"LcdClear", BuildLcdOperation(kLcdSubClear), kLcdLength,
                  Wire("bb d1 10 00 00 00 00 9c", 0x38)},
        FrameCase{"LcdInit", BuildLcdOperation(kLcdSubInit), kLcdLength,
                  Wire("bb d1 00 00 00 00 00 8c", 0x18)},
        FrameCase{"SpindlePinAnalog", BuildPinFunction(0x2A, kPinFunctionAnalogOutput), 0,
                  Wire("bb 10 2a 10 00 00 00 05")},
        FrameCase{"OutputsLow", BuildDigitalOutputsLow(0x80000001u), 0,
                  Wire("bb 42 01 00 00 80 00 7e")},
        // Pin 55 is bit 22 of the high mask; bits above 23 are never sent.
        FrameCase{"OutputsHighDropsTopByte", BuildDigitalOutputsHigh(0xFF400001u), 0,
                  Wire("bb 43 01 00 40 00 00 3f")},
        FrameCase{"AnalogFullScale", BuildAnalogOutput(1023), 0, Wire("bb 41 2a ff c0 00 00 e5")},
        FrameCase{"LcdSetup4x20", BuildLcdSetup(4, 20), kLcdLength,
                  Wire("bb d0 00 01 04 14 00 a4", 0x48)},
        FrameCase{"LcdGotoLine2", BuildLcdGoto(2, 1), kLcdLength,
                  Wire("bb d1 20 01 02 00 00 af", 0x5e)},
        FrameCase{"Pwm", BuildPwmSetup(7, 10000, 20000, 40000), kPwmLength,
                  Wire("bb cb 01 00 00 00 00 87 07 10 27 00 00 20 4e 00 00 40 9c 00 00"
                       " 00 00 00 00 00 00 00 00 00 00 00 00 40 9c 00 00",
                       0x72)},
        // A disabled channel carries duty 0 whatever it was given.
        FrameCase{"PwmAllOff", BuildPwmSetup(0, 10000, 20000, 40000), kPwmLength,
                  Wire("bb cb 01 00 00 00 00 87 00 00 00 00 00 00 00 00 00 00 00 00 00"
                       " 00 00 00 00 00 00 00 00 00 00 00 00 40 9c 00 00",
                       0xea)},
        FrameCase{"LcdText25Cut", BuildLcdText("ABCDEFGHIJKLMNOPQRSTUVWXY"), kLcdTextLength,
                  Wire("bb d1 30 00 00 00 00 bc 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f"
                       " 50 51 52 53 54 55",
                       0x9f)},
        // 8-bit text goes out as its bytes, whether char is signed (x86-64)
        // or unsigned (arm64); in the host's code page it reads "°C café €ÿ".
        FrameCase{"LcdText8Bit",
                  BuildLcdText("\xB0"
                               "C caf\xE9 \x80\xFF"),
                  kLcdTextLength,
                  Wire("bb d1 30 00 00 00 00 bc b0 43 20 63 61 66 e9 20 80 ff", 0x3d)}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Checksums, WrapModulo256) {
  struct {
    const char* bytes;
    uint8_t header;
    uint8_t report;
  } cases[] = {
      {"bb 45", 0x00, 0x00},                 // 256
      {"ff ff 02", 0x00, 0x00},              // 512
      {"ff ff ff ff ff ff ff", 0xf9, 0xf9},  // 7 x 255
  };
  for (const auto& c : cases) {
    const Report r = testing::ReportFromHex(c.bytes);
    EXPECT_EQ(HeaderChecksum(r), c.header) << c.bytes;
    EXPECT_EQ(ReportChecksum(r), c.report) << c.bytes;
  }
  // The report checksum spans bytes 0..62 and never byte 63.
  Report r{};
  r[0] = 0xFF;
  r[62] = 0x01;
  r[63] = 0x77;
  EXPECT_EQ(ReportChecksum(r), 0x00);
  r[7] = 0x10;  // outside the header sum, inside the report sum
  EXPECT_EQ(HeaderChecksum(r), 0xFF);
  EXPECT_EQ(ReportChecksum(r), 0x10);
}

TEST(FrameLong, ReplacesGivenByte7AndCoversIt) {
  const Report given = testing::ReportFromHex("bb d1 10 00 00 00 00 55");
  EXPECT_EQ(ReportHex(FrameLong(given, kLcdLength)), Wire("bb d1 10 00 00 00 00 9c", 0x38));
}

TEST(FrameLong, SendsOnlyTheGivenLength) {
  Report given = BuildLcdText("ABC");
  given[29] = 0xEE;  // beyond the 29 given bytes
  given[63] = 0x11;
  const HidBuffer b = FrameLong(given, kLcdTextLength);
  EXPECT_EQ(b[30], 0);
  const uint8_t sum = static_cast<uint8_t>((0xBB + 0xD1 + 0x30) * 2 + 'A' + 'B' + 'C');
  EXPECT_EQ(b[64], sum);
  // A length beyond the report is cut, never read past the array.
  Report full{};
  full.fill(0x01);
  const HidBuffer whole = FrameLong(full, 1000);
  EXPECT_EQ(whole[8], 7);        // header checksum of seven 1s
  EXPECT_EQ(whole[64], 62 + 7);  // 62 ones plus the header checksum
}

TEST(FrameShort, ZeroesEverythingAfterByte7) {
  Report given = BuildInputPoll();
  for (std::size_t i = 8; i < kReportSize; ++i) given[i] = 0xA5;
  EXPECT_EQ(ReportHex(FrameShort(given)), Wire("bb cc 00 00 00 00 01 88"));
}

TEST(LcdText, LongTextIsCutInTheReportItself) {
  const Report r = BuildLcdText("ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(r[28], 'U');
  for (std::size_t i = 29; i < kReportSize; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
}

TEST(LcdText, ShortTextLeavesTheRestZero) {
  const Report r = BuildLcdText("abc");
  EXPECT_EQ(r[8], 'a');
  EXPECT_EQ(r[10], 'c');
  for (std::size_t i = 11; i < kReportSize; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
}

TEST(MatrixKeyboard, LayoutWithUnsetPins) {
  const std::array<uint8_t, 8> rows{5, 6, 7, 8, 0, 0, 0, 0};
  const std::array<uint8_t, 8> columns{1, 2, 3, 0, 0, 0, 0, 0};
  // An unset pin (0) goes out as 0xFF: no pin of the board.
  EXPECT_EQ(
      ReportHex(FrameLong(BuildMatrixKeyboardSetup(4, 3, rows, columns), kMatrixKeyboardLength)),
      Wire("bb ca 01 00 00 00 00 86 01 34 04 05 06 07 ff ff ff ff 00 01 02 ff ff ff ff ff", 0x51));
}

TEST(MatrixKeyboard, CountsByteWrapsWithoutOverflow) {
  struct {
    int32_t rows, columns;
    uint8_t byte9;
  } cases[] = {
      {4, 3, 0x34},
      {2, 4, 0x42},
      {12, 9, 0x9c},
      {9, 16, 0x09},
      {-1, 0, 0xff},
      {INT_MAX, INT_MAX, 0xef},
      {INT_MIN, INT_MIN, 0x00},
  };
  const std::array<uint8_t, 8> pins{};
  for (const auto& c : cases) {
    EXPECT_EQ(BuildMatrixKeyboardSetup(c.rows, c.columns, pins, pins)[9], c.byte9)
        << c.rows << " x " << c.columns;
  }
}

// Whole replies written out by hand, eight bytes a line (bytes 0-7, 8-15,
// ...). Every byte the parser reads holds a value of its own, so a parser
// that reads one byte off, or the wrong byte order, gives other numbers.
constexpr const char* kInputReplyHex =
    "bb cc 00 00 00 00 01 88 "  // header, code, byte 7
    "01 00 00 80 01 00 40 80 "  // pins 1, 32, 33, 55; byte 15 also analog 0 high
    "34 12 56 ff fe 00 07 00 "  // analog 0 = 80 34, 1 = 12 56, 2 = ff fe, 3 = 00 07
    "00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 "
    "00 00 01 02 04 08 10 20 "  // keyboard rows 0-5 at 50-55
    "40 81 00 00 00 00 00 00";  // rows 6-7 at 56-57

constexpr const char* kEncoderReplyHex =
    "bb cd 00 00 00 00 02 8a "
    "01 00 00 00 fb ff ff ff "  // encoders 1 and 2: 1 and -5
    "00 00 00 80 ff ff ff 7f "  // 3 and 4: INT32_MIN and INT32_MAX
    "78 56 34 12 00 01 00 00 "  // 5 and 6: 0x12345678 and 256
    "ff ff ff ff 55 55 55 55 "  // 7: -1; bytes 36 on are not counts
    "55 55 55 55 55 55 55 55 "
    "55 55 55 55 55 55 55 55 "
    "55 55 55 55 55 55 55 55";

TEST(ReplyParsers, InputReplyFromItsBytes) {
  const InputReply reply = ParseInputReply(testing::ReportFromHex(kInputReplyHex));
  EXPECT_EQ(reply.inputBitsLow, 0x80000001U);
  EXPECT_EQ(reply.inputBitsHigh, 0x80400001U);
  EXPECT_EQ(reply.analog, (std::array<uint16_t, 4>{0x8034, 0x1256, 0xFFFE, 0x0007}));
  EXPECT_EQ(reply.keyRows,
            (std::array<uint8_t, 8>{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x81}));
}

TEST(ReplyParsers, EncoderReplyFromItsBytes) {
  const EncoderReply reply = ParseEncoderReply(testing::ReportFromHex(kEncoderReplyHex));
  EXPECT_EQ(reply.counts,
            (std::array<int32_t, 7>{1, -5, INT32_MIN, INT32_MAX, 0x12345678, 256, -1}));
}

TEST(ReplyParsers, DeviceIdIsByte2) {
  EXPECT_EQ(ParseDeviceIdReply(testing::ReportFromHex("bb 03 03 00 00 00 00 c1")), 3);
  // Nothing but byte 2 is read, byte 1 included.
  EXPECT_EQ(ParseDeviceIdReply(testing::ReportFromHex("00 00 fe ff ff ff ff ff")), 0xFE);
}

// The parsers read only the bytes named for their reply: header, code,
// checksums and every other byte may hold anything.
TEST(ReplyParsers, BytesNotNamedAreNotRead) {
  std::vector<std::size_t> inputBytes;
  for (std::size_t k = 8; k <= 22; ++k) inputBytes.push_back(k);
  for (std::size_t k = 50; k <= 57; ++k) inputBytes.push_back(k);
  std::vector<std::size_t> encoderBytes;
  for (std::size_t k = 8; k <= 35; ++k) encoderBytes.push_back(k);

  const Report input = testing::ReportFromHex(kInputReplyHex);
  const Report encoder = testing::ReportFromHex(kEncoderReplyHex);
  for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xA5}, uint8_t{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(fill));
    Report otherInput;
    otherInput.fill(fill);
    for (std::size_t k : inputBytes) otherInput[k] = input[k];
    EXPECT_EQ(ParseInputReply(otherInput), ParseInputReply(input));
    Report otherEncoder;
    otherEncoder.fill(fill);
    for (std::size_t k : encoderBytes) otherEncoder[k] = encoder[k];
    EXPECT_EQ(ParseEncoderReply(otherEncoder), ParseEncoderReply(encoder));
  }
}

TEST(ReplyParsers, TheLinkDropsTheReportId) {
  HidBuffer buffer{};
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(0x80 + i);
  const Report report = StripReportId(buffer);
  for (std::size_t k = 0; k < report.size(); ++k)
    EXPECT_EQ(report[k], static_cast<uint8_t>(0x81 + k)) << "report byte " << k;
  EXPECT_EQ(ReplyCode(report), 0x82);
}

}  // namespace
}  // namespace quilex
