// SPDX-License-Identifier: GPL-2.0-or-later
// Both hosts on the table of profiles, each as a user runs it: the plug-in
// in vexa-sim on its emulated board, quilex-hal under halrun against
// quilex-sim. The board must receive the same set-up at connect, byte for
// byte, and for the same inputs (the component's gpio outputs and spindle
// pins, the plug-in's range LEDs and DRO 99) the same outputs and duties,
// contrast and back-light differing only where the profile's percentage is
// beyond 0..100.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hal_rig.h"
#include "tests/integration/host_profiles.h"

namespace quilex::haltest {
namespace {

using namespace std::chrono_literals;
using quilex::testing::HostsCase;
using quilex::testing::kBaseLed;
using quilex::testing::kHostsCases;
using quilex::testing::ProfileXml;

using Trace = std::vector<std::string>;

Trace ReadTrace(const std::string& path) {
  Trace lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int CodeOf(const std::string& line) {
  return line.size() >= 4 ? std::stoi(line.substr(2, 2), nullptr, 16) : -1;
}

// Every report before the first input poll.
Trace SetUpOf(const Trace& trace) {
  Trace setUp;
  for (const std::string& line : trace) {
    if (CodeOf(line) == 0xCC) break;
    setUp.push_back(line);
  }
  return setUp;
}

std::optional<std::string> LastWithCode(const Trace& trace, int code) {
  for (auto it = trace.rbegin(); it != trace.rend(); ++it)
    if (CodeOf(*it) == code) return *it;
  return std::nullopt;
}

// Report byte `at` onwards as a little-endian 32-bit word.
uint32_t Le32(const std::string& line, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value |= static_cast<uint32_t>(std::stoul(line.substr((at + k) * 2, 2), nullptr, 16))
             << (8 * k);
  return value;
}

class BothHosts : public ::testing::TestWithParam<HostsCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    char pattern[] = "/tmp/quilex-hosts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    plugInDir = pattern;
  }
  // A sanitizer build's findings in the component land in halrun's log.
  void TearDown() override {
    rig.StopHal();
    const std::string log = rig.HalLog();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    std::error_code ec;
    std::filesystem::remove_all(plugInDir, ec);
  }

  // quilex-hal with the case's profile; the inputs are the pins it offers:
  // every odd gpio.NN.out TRUE, spindle.speed and pwm.1.duty at the case's
  // value (spindle.enable TRUE, spindle.scale 1). Returns the output pins it has.
  std::vector<int> StartComponent() {
    const std::string profile = rig.WriteFile("profile.xml", ProfileXml(GetParam()));
    EXPECT_TRUE(rig.StartBoard({"--id", "1", "--trace", rig.Path("home/board.trace")}));
    const std::string hal = rig.WriteFile("quilex.hal", "loadusr -Wn quilex.1 " + rig.Component() +
                                                            " --id 1 --profile " + profile + "\n");
    EXPECT_TRUE(rig.StartHal(hal));
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }, 20s))
        << rig.HalLog();
    std::vector<int> outputs;
    const std::vector<std::string> pins = rig.PinNames("quilex.1.");
    char value[32];
    std::snprintf(value, sizeof value, "%.17g", GetParam().spindle);
    for (const std::string& pin : pins) {
      int n = 0;
      if (std::sscanf(pin.c_str(), "quilex.1.gpio.%d.out", &n) == 1 &&
          pin == "quilex.1.gpio." + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".out") {
        outputs.push_back(n);
        if (n % 2 == 1) {
          EXPECT_TRUE(rig.Setp(pin, "TRUE")) << pin;
        }
      }
      if (pin == "quilex.1.spindle.speed" || pin == "quilex.1.pwm.1.duty") {
        EXPECT_TRUE(rig.Setp(pin, value)) << pin;
      }
      if (pin == "quilex.1.spindle.enable") {
        EXPECT_TRUE(rig.Setp(pin, "TRUE")) << pin;
      }
    }
    return outputs;
  }

  // vexa-sim with the real module on its own emulated board, the same
  // profile, and the same inputs as host LEDs and DRO 99.
  Trace RunPlugIn(const std::vector<int>& outputs) {
    std::string leds = "\"11\": true, \"164\": true";
    for (int p : outputs)
      if (p % 2 == 1) leds += ", \"" + std::to_string(kBaseLed + p - 1) + "\": true";
    char dro[32];
    std::snprintf(dro, sizeof dro, "%.17g", GetParam().spindle);
    std::ofstream(plugInDir + "/host-state.json")
        << "{\"leds\": {" << leds << "}, \"dros\": {\"99\": " << dro << "}}";
    // A module whose board's ID reply came after the 10 ms wait has no
    // board: it is started over.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::filesystem::remove(plugInDir + "/traces/board1.trace");
      std::ofstream(plugInDir + "/profile.xml") << ProfileXml(GetParam());
      Child host({"env",
                  "XDG_RUNTIME_DIR=" + plugInDir + "/run",
                  "XDG_DATA_HOME=" + plugInDir + "/data",
                  "QT_QPA_PLATFORM=offscreen",
                  "DISPLAY=",
                  VEXA_SIM_PATH,
                  "--plugin",
                  QUILEX1_PATH,
                  "--emulate",
                  "1",
                  "--profile",
                  plugInDir + "/profile.xml",
                  "--host-state",
                  plugInDir + "/host-state.json",
                  "--passes",
                  "2",
                  "--rate",
                  "50",
                  "--headless",
                  "--quiet",
                  "--trace-dir",
                  plugInDir + "/traces",
                  "--state-json",
                  plugInDir + "/state.json"},
                 false, false, plugInDir + "/vexa-sim.err");
      if (host.Wait(60s) != 0) {
        ADD_FAILURE() << "vexa-sim: " << ReadAll(plugInDir + "/vexa-sim.err");
        return {};
      }
      if (ReadAll(plugInDir + "/state.json").find("Quilex IO Device up and running.") ==
          std::string::npos)
        continue;
      return ReadTrace(plugInDir + "/traces/board1.trace");
    }
    ADD_FAILURE() << "the plug-in did not bind its board";
    return {};
  }

  HalRig rig;
  std::string plugInDir;
};

TEST_P(BothHosts, SetUpIsByteIdenticalAndOutputsAgree) {
  const HostsCase& c = GetParam();
  const std::vector<int> outputs = StartComponent();
  const Trace plugIn = RunPlugIn(outputs);
  ASSERT_FALSE(plugIn.empty());
  const auto plugInLow = LastWithCode(plugIn, 0x42);
  const auto plugInHigh = LastWithCode(plugIn, 0x43);
  ASSERT_TRUE(plugInLow && plugInHigh);

  // The component sends its outputs when they change (and again every
  // 100 ms): the pins were set before the plug-in ran, so the board has had
  // them for a second at least; read while the component still runs (it
  // turns everything off when it stops).
  Trace component;
  rig.WaitFor(
      [&] {
        component = ReadTrace(rig.Path("home/board.trace"));
        return LastWithCode(component, 0x42) == plugInLow &&
               LastWithCode(component, 0x43) == plugInHigh;
      },
      10s);

  EXPECT_EQ(SetUpOf(plugIn), SetUpOf(component));
  EXPECT_GE(SetUpOf(plugIn).size(), 2U);
  EXPECT_EQ(LastWithCode(component, 0x42), plugInLow);
  EXPECT_EQ(LastWithCode(component, 0x43), plugInHigh);
  EXPECT_EQ(LastWithCode(component, 0x41), LastWithCode(plugIn, 0x41));

  const auto p = LastWithCode(plugIn, 0xCB);
  const auto k = LastWithCode(component, 0xCB);
  ASSERT_TRUE(p && k);
  EXPECT_EQ(p->substr(16, 2), k->substr(16, 2)) << "channel mask";
  EXPECT_EQ(Le32(*p, 9), Le32(*k, 9)) << "the spindle's duty";
  const int percents[] = {c.contrast, c.backLight};
  for (int n = 0; n < 2; ++n) {
    const auto asStored = static_cast<uint32_t>(int64_t{percents[n]} * 400);
    const uint32_t held = percents[n] < 0 ? 0 : percents[n] > 100 ? 40000 : asStored;
    EXPECT_EQ(Le32(*p, 13 + 4 * static_cast<std::size_t>(n)), asStored) << "channel " << n + 2;
    EXPECT_EQ(Le32(*k, 13 + 4 * static_cast<std::size_t>(n)), held) << "channel " << n + 2;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BothHosts, ::testing::ValuesIn(kHostsCases),
                         [](const ::testing::TestParamInfo<HostsCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace quilex::haltest
