// SPDX-License-Identifier: GPL-2.0-or-later
// The set-up sent when the board is bound: the pin functions for every output
// range and host output, pin 43 as analog output, the LCD and the keyboard,
// in that order; the same again on SetUpBoard, and after a rediscovery.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/quilex.h"
#include "settings/plugin_settings.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/fake_host.h"

namespace quilex {
namespace {

using testing::CodeOf;
using testing::FakeHidInterface;
using testing::FakeHidPlatform;
using testing::FakeHost;

// Command code, report byte 1, of the reports that Connect accepts after the ID query.
constexpr uint8_t kPinFunction = 0x10;

// One pin-function report as the board gets it. The index is zero-based, so pin 10 in the settings
// or host table appears here as 9.
struct PinReport {
  int index;
  uint8_t function;
  bool operator==(const PinReport&) const = default;
};

// Lets a failed comparison print its pins. The cast is needed because a uint8_t streams as a
// character, and std::dec undoes std::hex, which otherwise stays set on the stream.
std::ostream& operator<<(std::ostream& os, const PinReport& p) {
  return os << "(" << p.index << ", 0x" << std::hex << int(p.function) << std::dec << ")";
}

// Both ends are included and are indices, not pin numbers: pins 50 to 55 are Range(49, 54, ...). A
// last below first gives an empty list.
std::vector<PinReport> Range(int first, int last, uint8_t function) {
  std::vector<PinReport> out;
  for (int i = first; i <= last; ++i) out.push_back({i, function});
  return out;
}

// The members are public because the arrange lambdas of the pin cases call HostOutput from outside
// the class.
class DeviceSetUp : public ::testing::Test {
 public:
  DeviceSetUp() {
    hid.AddInterface("/run/vhid/hid#vid_1dc3&pid_1001&mi_00#A", kQuilexVendorId, kQuilexProductId);
    board = &hid.AddInterface("/run/vhid/hid#vid_1dc3&pid_1001&mi_01#A", kQuilexVendorId,
                              kQuilexProductId);
    // Only the second of the two interfaces gets this ID. Tests that set it to 2 or 3 expect
    // discovery to find no board.
    board->deviceId = 1;
  }

  // Discovery on a bound board; returns the pin-function reports it sent.
  std::vector<PinReport> Connect() {
    // The pin functions go out during discovery, so settings and host outputs must be arranged
    // before Connect is called.
    quilex = std::make_unique<Quilex>(settings, host, hid, 1);
    EXPECT_TRUE(quilex->DiscoverDevice());
    std::vector<PinReport> pins;
    // Starts at 1 because written[0] is the ID query.
    for (std::size_t i = 1; i < board->written.size(); ++i) {
      const HidBuffer& b = board->written[i];
      EXPECT_EQ(CodeOf(b), kPinFunction) << "only pin functions follow the ID query";
      // Short form: the header checksum, then nothing.
      EXPECT_EQ(b[8], HeaderChecksum(std::span<const uint8_t>(b).subspan(1)));
      for (std::size_t k = 9; k < b.size(); ++k) EXPECT_EQ(b[k], 0);
      // A buffer starts with the report ID, so report bytes 2 and 3 sit at 3 and 4. For the
      // spindle pin, bb 10 2a 10 becomes {42, 0x10}.
      pins.push_back({b[3], b[4]});
    }
    return pins;
  }

  // The pin is the host's one-based number, and as an int8_t it can be zero, negative or at most
  // 127.
  void HostOutput(int entry, uint8_t active, int8_t pin, int8_t port) {
    host.outputs[entry].active = active;
    host.outputs[entry].pin = pin;
    host.outputs[entry].port = port;
  }

  PluginSettings settings;
  FakeHost host;
  FakeHidPlatform hid;
  FakeHidInterface* board = nullptr;
  // Declared last so that it is destroyed first, while the settings, host and HID platform it was
  // built on still exist.
  std::unique_ptr<Quilex> quilex;
};

// One row of the table: arrange changes settings and host outputs before discovery, and expected
// lists the reports in sending order, repeats included.
struct PinCase {
  const char* name;
  std::function<void(PluginSettings&, DeviceSetUp&)> arrange;
  std::vector<PinReport> expected;
};

// Start and end are one-based pin numbers with both ends included, unlike the zero-based indices
// in the expected reports.
void FirstRange(PluginSettings& s, int32_t start, int32_t end) {
  s.QuilexUseLEDrangeOutput = 1;
  s.QuilexStartULEDrangeOutput = start;
  s.QuilexEndULEDrangeOutput = end;
}

void SecondRange(PluginSettings& s, int32_t start, int32_t end) {
  s.QuilexUseLEDrangeOutput2 = 1;
  s.QuilexStartULEDrangeOutput2 = start;
  s.QuilexEndULEDrangeOutput2 = end;
}

std::vector<PinReport> Concat(std::initializer_list<std::vector<PinReport>> parts) {
  std::vector<PinReport> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// DeviceSetUp already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PinFunctions : public DeviceSetUp, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinFunctions, SentForEveryOutputPin) {
  GetParam().arrange(settings, *this);
  EXPECT_EQ(Connect(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinFunctions,
    ::testing::Values(PinCase{"Range10To12",
                              [](PluginSettings& s, DeviceSetUp&) { FirstRange(s, 10, 12); },
                              {{9, 0x04}, {10, 0x04}, {11, 0x04}}},
                      PinCase{"Inverted",
                              [](PluginSettings& s, DeviceSetUp&) {
                                FirstRange(s, 10, 12);
                                // Inversion sets the top bit of the function byte: 0x04 becomes
                                // 0x84.
                                s.QuilexInverOutPuts = 1;
                              },
                              {{9, 0x84}, {10, 0x84}, {11, 0x84}}},
                      PinCase{"LcdPinsReserved",
                              [](PluginSettings& s, DeviceSetUp&) {
                                // Pins 20 to 31 would be indices 19 to 30. With the LCD on,
                                // indices 22 to 25 and 27 to 29 are left out, which are pins 23 to
                                // 26 and 28 to 30.
                                FirstRange(s, 20, 31);
                                s.QuilexUSELCD = 1;
                              },
                              {{19, 0x04}, {20, 0x04}, {21, 0x04}, {26, 0x04}, {30, 0x04}}},
                      PinCase{"RowPinReservedFromRangeAndHost",
                              [](PluginSettings& s, DeviceSetUp& fx) {
                                s.UseMatrixKB = 1;
                                s.RowPinNum[0] = 5;
                                s.ColumnPinNum[0] = 6;  // column pins are not reserved
                                FirstRange(s, 3, 7);
                                // Pin 5 is a keyboard row, so index 4 must be missing twice: from
                                // the range 3 to 7 and from this host output.
                                fx.HostOutput(0, 1, 5, kPluginPort);
                              },
                              {{2, 0x04}, {3, 0x04}, {5, 0x04}, {6, 0x04}}},
                      PinCase{"SpindlePinSkippedThenAnalog",
                              [](PluginSettings& s, DeviceSetUp&) {
                                // Pin 43 (index 42) is left out of the range and follows at the
                                // end as analog output, 0x10, so the range cannot set it to 0x04.
                                FirstRange(s, 41, 44);
                                s.Quilexspinoutput = 1;
                              },
                              {{40, 0x04}, {41, 0x04}, {43, 0x04}, {42, 0x10}}},
                      PinCase{"OverlapsSentOnceEachInOrder",
                              [](PluginSettings& s, DeviceSetUp& fx) {
                                FirstRange(s, 1, 2);
                                SecondRange(s, 2, 3);
                                fx.HostOutput(0, 1, 7, kPluginPort);
                                fx.HostOutput(1, 0, 8, kPluginPort);  // disabled
                                fx.HostOutput(2, 1, 9, 3);            // another port
                                // Pin 2 is now in both ranges and in the host table, so index 1 is
                                // expected three times: each source sends its own pins, with no
                                // check for repeats across them.
                                fx.HostOutput(29, 1, 2, kPluginPort);
                              },
                              {{0, 0x04}, {1, 0x04}, {1, 0x04}, {2, 0x04}, {6, 0x04}, {1, 0x04}}},
                      PinCase{"EndBelowStartSendsNothing",
                              [](PluginSettings& s, DeviceSetUp&) { FirstRange(s, 12, 10); },
                              {}},
                      PinCase{"RangeOffSendsNothing",
                              [](PluginSettings& s, DeviceSetUp&) {
                                // The bounds are valid, so only the cleared switch below can keep
                                // the range from being sent.
                                FirstRange(s, 1, 5);
                                s.QuilexUseLEDrangeOutput = 0;
                              },
                              {}},
                      // The board has pins 1..55 only: longer ranges stop at index 54.
                      PinCase{"RangeEndBeyondLastPin",
                              [](PluginSettings& s, DeviceSetUp&) { FirstRange(s, 50, 1000); },
                              Range(49, 54, 0x04)},
                      PinCase{"HugeRangeIsCut",
                              [](PluginSettings& s, DeviceSetUp&) { FirstRange(s, 0, INT_MAX); },
                              Range(0, 54, 0x04)},
                      PinCase{
                          "StartBeyondLastPin",
                          [](PluginSettings& s, DeviceSetUp&) { SecondRange(s, INT_MAX, INT_MAX); },
                          {}},
                      PinCase{"HostPinsOutsideBoardSkipped",
                              [](PluginSettings&, DeviceSetUp& fx) {
                                // Pins 0, -5, 56 and 127 lie outside 1 to 55 and are skipped
                                // without ending the walk: 55 and 1 still go out, in table order.
                                fx.HostOutput(0, 1, 0, kPluginPort);
                                fx.HostOutput(1, 1, -5, kPluginPort);
                                fx.HostOutput(2, 1, 56, kPluginPort);
                                fx.HostOutput(3, 1, 127, kPluginPort);
                                fx.HostOutput(4, 1, 55, kPluginPort);
                                fx.HostOutput(5, 1, 1, kPluginPort);
                              },
                              {{54, 0x04}, {0, 0x04}}},
                      PinCase{"SpindleAloneOnlyAnalog",
                              [](PluginSettings& s, DeviceSetUp& fx) {
                                s.Quilexspinoutput = 1;
                                // An enabled host output on the spindle pin must not add a 0x04
                                // report; index 42 is sent once, as analog.
                                fx.HostOutput(0, 1, 43, kPluginPort);
                              },
                              {{42, 0x10}}},
                      PinCase{"BothRanges",
                              [](PluginSettings& s, DeviceSetUp&) {
                                FirstRange(s, 1, 1);
                                SecondRange(s, 54, 55);
                              },
                              Concat({Range(0, 0, 0x04), Range(53, 54, 0x04)})}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Bounds below 1 are raised and written back to the settings. 0 to 0 becomes 1 to 1 and sends
// index 0; -7 to 2 becomes 1 to 2 and sends indices 0 and 1.
TEST_F(DeviceSetUp, RangeStartAndEndBelowOneAreRaisedInTheRecord) {
  FirstRange(settings, 0, 0);
  SecondRange(settings, -7, 2);
  settings.QuilexStartULEDrangeInput = 0;  // input ranges are not touched here
  EXPECT_EQ(Connect(), (std::vector<PinReport>{{0, 0x04}, {0, 0x04}, {1, 0x04}}));
  EXPECT_EQ(settings.QuilexStartULEDrangeOutput, 1);
  EXPECT_EQ(settings.QuilexEndULEDrangeOutput, 1);
  EXPECT_EQ(settings.QuilexStartULEDrangeOutput2, 1);
  EXPECT_EQ(settings.QuilexEndULEDrangeOutput2, 2);
  EXPECT_EQ(settings.QuilexStartULEDrangeInput, 0);
}

// With the range switched off, even bounds below 1 stay as they were.
TEST_F(DeviceSetUp, RangeOffKeepsItsValues) {
  settings.QuilexStartULEDrangeOutput = 0;
  settings.QuilexEndULEDrangeOutput = -3;
  Connect();
  EXPECT_EQ(settings.QuilexStartULEDrangeOutput, 0);
  EXPECT_EQ(settings.QuilexEndULEDrangeOutput, -3);
}

// The counts byte is columns * 16 + rows, cut to eight bits: 2 x 4 gives 0x42, and -1 x -1 gives
// -17, which is 0xef. Whatever the counts, exactly eight row and eight column pins are sent.
TEST_F(DeviceSetUp, KeyboardCountsOutOfRangeStayInsideTheReport) {
  quilex = std::make_unique<Quilex>(settings, host, hid, 1);
  ASSERT_TRUE(quilex->DiscoverDevice());
  // Drops the discovery reports, so that what is recorded from here on comes from the calls under
  // test.
  board->written.clear();
  settings.RowPinNum.fill(55);
  settings.ColumnPinNum.fill(1);
  struct {
    int32_t rows, columns;
    uint8_t byte9;
  } cases[] = {{2, 4, 0x42}, {12, 9, 0x9c}, {INT_MAX, INT_MAX, 0xef}, {-1, -1, 0xef}};
  for (const auto& c : cases) {
    quilex->ConfigureMatrixKeyboard(c.rows, c.columns);
    const HidBuffer& b = board->written.back();
    EXPECT_EQ(b[10], c.byte9) << c.rows << " x " << c.columns;
    // Buffer bytes 11 to 18 hold the row pins, 55 sent as 54, and 19 to 26 the column pins, 1 sent
    // as 0.
    for (std::size_t k = 11; k <= 18; ++k) EXPECT_EQ(b[k], 54);
    for (std::size_t k = 19; k <= 26; ++k) EXPECT_EQ(b[k], 0);
    // Stops at 63 because byte 64 carries the report checksum.
    for (std::size_t k = 27; k <= 63; ++k) EXPECT_EQ(b[k], 0);
  }
}

TEST_F(DeviceSetUp, LcdCountsGoOutAsOneByteEach) {
  quilex = std::make_unique<Quilex>(settings, host, hid, 1);
  ASSERT_TRUE(quilex->DiscoverDevice());
  board->written.clear();
  quilex->ConfigureLcd(0x102, -1);
  // Set-up, init and clear. The assertion ends the test before written[0] is read if nothing was
  // sent.
  ASSERT_EQ(board->written.size(), 3u);
  // Only the low byte of each count is sent: 0x102 becomes 0x02 and -1 becomes 0xFF.
  EXPECT_EQ(board->written[0][5], 0x02);
  EXPECT_EQ(board->written[0][6], 0xFF);
}

std::vector<uint8_t> Codes(const FakeHidInterface& board) {
  std::vector<uint8_t> codes;
  for (const HidBuffer& b : board.written) codes.push_back(CodeOf(b));
  return codes;
}

// One sequence for every host: discovery's pin functions (spindle pin
// last), then the LCD (set-up, init, clear) and the keyboard; SetUpBoard and
// a rediscovery send it again, the latter after a fresh ID query.
TEST_F(DeviceSetUp, PinsThenLcdThenKeyboardOnEveryConnect) {
  FirstRange(settings, 2, 3);
  settings.Quilexspinoutput = 1;
  settings.QuilexUSELCD = 1;
  settings.QuilexNumRows = 2;
  settings.QuilexNumCols = 16;
  settings.UseMatrixKB = 1;
  settings.NumOfRows = 1;
  settings.NumOfColumns = 2;
  // Pins 2 and 3, the spindle pin, then LCD set-up, init and clear, then the keyboard.
  const std::vector<uint8_t> setUp{0x10, 0x10, 0x10, 0xD0, 0xD1, 0xD1, 0xCA};
  std::vector<uint8_t> connect{0x03};
  connect.insert(connect.end(), setUp.begin(), setUp.end());
  quilex = std::make_unique<Quilex>(settings, host, hid, 1);
  ASSERT_TRUE(quilex->DiscoverAndSetUp());
  // Baseline for the rediscovery below, which must end with the same number of open handles.
  const int open = hid.OpenHandleCount();
  EXPECT_EQ(Codes(*board), connect);
  // Entry 0 is the ID query and 1 and 2 are the range pins, so entry 3 is the spindle pin: index
  // 0x2A, pin 43.
  EXPECT_EQ(board->written[3][3], 0x2A) << "the spindle pin comes last";

  board->written.clear();
  // Sends the set-up over the existing binding, so no ID query comes first.
  quilex->SetUpBoard();
  EXPECT_EQ(Codes(*board), setUp);

  board->written.clear();
  EXPECT_TRUE(quilex->Rediscover());
  EXPECT_EQ(Codes(*board), connect);
  EXPECT_TRUE(quilex->Active());
  EXPECT_EQ(hid.OpenHandleCount(), open) << "the handles of before were let go";

  // A rediscovery that finds nothing leaves the link inactive and unbound.
  board->deviceId = 3;
  board->written.clear();
  EXPECT_FALSE(quilex->Rediscover());
  EXPECT_FALSE(quilex->Active());
  EXPECT_FALSE(quilex->Bound());
  // The board was asked for its ID and, as it did not match, got no set-up.
  EXPECT_EQ(Codes(*board), (std::vector<uint8_t>{0x03}));
  EXPECT_EQ(host.status, " No Quilex Device found.");
  EXPECT_EQ(hid.OpenHandleCount(board->path, HidAccess::Write), 0);
}

TEST_F(DeviceSetUp, NothingIsSentToAnUnboundBoard) {
  board->deviceId = 2;
  FirstRange(settings, 1, 5);
  quilex = std::make_unique<Quilex>(settings, host, hid, 1);
  EXPECT_FALSE(quilex->DiscoverDevice());
  // With no board bound, both calls must return without sending, leaving the ID query as the only
  // report.
  quilex->ConfigureLcd(4, 20);
  quilex->ConfigureMatrixKeyboard(4, 4);
  ASSERT_EQ(board->written.size(), 1u);
  EXPECT_EQ(CodeOf(board->written[0]), 0x03);
}

}  // namespace
}  // namespace quilex
