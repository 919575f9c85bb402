// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets' seeds and every input that once made one of them fail,
// replayed through the shared harnesses. A broken invariant aborts the test
// binary, and the test's name says which input it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/exchange_harness.h"
#include "tests/fuzz/profile_harness.h"
#include "tests/fuzz/replies_harness.h"

namespace quilex::testing {
namespace {

namespace fs = std::filesystem;

struct FuzzInput {
  std::string name;  // <folder>_<file>, for the test name
  fs::path path;
};

// The seed corpus of a target and the inputs kept from its findings.
std::vector<FuzzInput> InputsOf(const std::string& target) {
  std::vector<FuzzInput> inputs;
  const std::pair<const char*, fs::path> folders[] = {
      {"seed", fs::path(QUILEX_FUZZ_CORPUS) / target},
      {"finding", fs::path(QUILEX_FUZZ_REGRESSIONS) / target}};
  for (const auto& [kind, folder] : folders) {
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::string name = std::string(kind) + "_" + entry.path().filename().string();
      std::replace_if(
          name.begin(), name.end(),
          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      inputs.push_back({name, entry.path()});
    }
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const FuzzInput& a, const FuzzInput& b) { return a.name < b.name; });
  return inputs;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string NameOf(const ::testing::TestParamInfo<FuzzInput>& info) { return info.param.name; }

class RepliesInput : public ::testing::TestWithParam<FuzzInput> {};

TEST_P(RepliesInput, RunsCleanThroughTheHarness) {
  const std::vector<uint8_t> bytes = ReadFile(GetParam().path);
  ASSERT_FALSE(bytes.empty()) << GetParam().path;
  RunRepliesInput(bytes.data(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Replies, RepliesInput, ::testing::ValuesIn(InputsOf("replies")), NameOf);

class ProfileInput : public ::testing::TestWithParam<FuzzInput> {};

TEST_P(ProfileInput, RunsCleanThroughTheHarness) {
  const std::vector<uint8_t> bytes = ReadFile(GetParam().path);
  RunProfileInput(bytes.data(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Profile, ProfileInput, ::testing::ValuesIn(InputsOf("profile")), NameOf);

class ExchangeInput : public ::testing::TestWithParam<FuzzInput> {};

TEST_P(ExchangeInput, RunsCleanThroughTheHarness) {
  const std::vector<uint8_t> bytes = ReadFile(GetParam().path);
  ASSERT_FALSE(bytes.empty()) << GetParam().path;
  RunExchangeInput(bytes.data(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Exchange, ExchangeInput, ::testing::ValuesIn(InputsOf("exchange")),
                         NameOf);

}  // namespace
}  // namespace quilex::testing
