// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding the encoder-poll reply into host encoder and MPG counts.

#include <gtest/gtest.h>

#include "engine/steps.h"
#include "settings/plugin_settings.h"
#include "tests/engine/fake_link.h"
#include "tests/fakes/fake_host.h"

namespace quilex::testing {
namespace {

// No device encoder in the reply counts this value, so a host entry that still holds it after the
// decode was not written.
constexpr int32_t kUntouched = 12345;

// Device encoders 1..7 count 1, -5, 3, 4, 5, 6, 0x7fffffff.
constexpr const char* kReply =
    "bb cd @8 01 00 00 00 | fb ff ff ff | 03 00 00 00 | 04 00 00 00 | 05 00 00 00 | "
    "06 00 00 00 | ff ff ff 7f";

// enabled and map are indexed by device encoder, hostPorts and expected by host entry. With
// enabled[1] = 1 and map[1] = 4, device encoder 2 (count -5) lands in expected[4].
struct EncoderCase {
  const char* name;
  std::array<int32_t, 7> enabled;
  // The value is the host entry to write. Values outside 0..6 name no entry and must leave the
  // whole table alone.
  std::array<int16_t, 7> map;
  // An entry takes a count only while its port is kPluginPort, even if an enabled encoder maps to
  // it.
  std::array<int32_t, 7> hostPorts;
  std::array<int32_t, 7> expected;
};

class EncodersTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncodersTest, MappedCountsReachTheHost) {
  const EncoderCase& c = GetParam();
  PluginSettings settings;
  settings.QuilexEnc = c.enabled;
  settings.MapEncoder = c.map;
  FakeHost host;
  // The case arrays hold seven elements, so kEncoderEntryCount must not exceed 7 here or in the
  // check below.
  for (int e = 0; e < kEncoderEntryCount; ++e) {
    host.encoders[e].port = c.hostPorts[e];
    host.encoders[e].count = kUntouched;
  }
  // The counts go in as raw report bytes, so the byte offsets, the little-endian order and the
  // sign (fb ff ff ff is -5) are tested along with the mapping.
  ApplyEncoderReply(settings, host, ParseEncoderReply(ReportFromHex(kReply)));
  for (int e = 0; e < kEncoderEntryCount; ++e)
    EXPECT_EQ(host.encoders[e].count, c.expected[e]) << "host entry " << e;
}

// gtest accepts only letters, digits and underscores in a parameter name and needs the names in a
// suite to be unique. "all on, identity" becomes all_on__identity, so two cases must not differ
// only in punctuation.
std::string CaseName(const ::testing::TestParamInfo<EncoderCase>& param) {
  std::string name = param.param.name;
  // std::isalnum is undefined for negative values other than EOF, and char may be signed, hence
  // the cast.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

constexpr int32_t U = kUntouched;
constexpr int32_t P = kPluginPort;
constexpr std::array<int16_t, 7> kIdentity = {0, 1, 2, 3, 4, 5, 6};

// In "higher number wins", encoders 1, 3 and 6 are enabled and all map to entry 5. Their counts
// are 1, 3 and 6, and the entry must end with 6, the count of the highest encoder.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodersTest,
    ::testing::Values(EncoderCase{"all on, identity",
                                  {1, 1, 1, 1, 1, 1, 1},
                                  kIdentity,
                                  {P, P, P, P, P, P, P},
                                  {1, -5, 3, 4, 5, 6, INT32_MAX}},
                      EncoderCase{
                          "all off", {}, kIdentity, {P, P, P, P, P, P, P}, {U, U, U, U, U, U, U}},
                      EncoderCase{"encoder 2 drives MPG 1",
                                  {0, 1, 0, 0, 0, 0, 0},
                                  {0, 4, 2, 3, 4, 5, 6},
                                  {P, P, P, P, P, P, P},
                                  {U, U, U, U, -5, U, U}},
                      EncoderCase{"entry on another port is left alone",
                                  {1, 1, 0, 0, 0, 0, 0},
                                  kIdentity,
                                  {P, 3, P, P, P, P, P},
                                  {1, U, U, U, U, U, U}},
                      EncoderCase{"higher number wins",
                                  {1, 0, 1, 0, 0, 1, 0},
                                  {5, 1, 5, 3, 4, 5, 6},
                                  {P, P, P, P, P, P, P},
                                  {U, U, U, U, U, 6, U}},
                      EncoderCase{"map outside 0..6 writes nothing",
                                  {1, 1, 1, 0, 0, 0, 0},
                                  {9, -1, 7, 3, 4, 5, 6},
                                  {P, P, P, P, P, P, P},
                                  {U, U, U, U, U, U, U}}),
    CaseName);

}  // namespace
}  // namespace quilex::testing
