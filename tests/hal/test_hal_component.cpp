// The real component under halrun against an emulated board: its pins, its
// refusals and its shutdown, seen through halcmd and the emulator's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hal_rig.h"
#include "test_profiles.h"

namespace quilex::haltest {
namespace {

using namespace std::chrono_literals;

class HalComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    profile = rig.WriteFile("profile.xml", kFullProfile);
  }

  // Board 1 on the bus and quilex.1 loaded the LinuxCNC way.
  void StartWithBoard() {
    ASSERT_TRUE(rig.StartBoard({"--id", "1"}));
    const std::string hal = rig.WriteFile("quilex.hal", "loadusr -Wn quilex.1 " + rig.Component() +
                                                            " --id 1 --profile " + profile + "\n");
    ASSERT_TRUE(rig.StartHal(hal));
    ASSERT_TRUE(rig.WaitFor([&] { return !rig.Getp("quilex.1.cycles").empty(); }, 20s))
        << rig.HalLog();
  }

  bool HasPin(const std::vector<std::string>& pins, const std::string& name) {
    return std::find(pins.begin(), pins.end(), name) != pins.end();
  }

  HalRig rig;
  std::string profile;
};

TEST_F(HalComponent, PinsFollowTheProfile) {
  StartWithBoard();
  const std::vector<std::string> pins = rig.PinNames("quilex.1.");
  struct Case {
    const char* pin;
    bool present;
  };
  const Case cases[] = {
      {"gpio.01.in", true},
      {"gpio.01.in-not", true},
      {"gpio.55.in", true},
      {"gpio.55.in-not", true},
      {"gpio.01.out", true},
      {"gpio.08.out", true},
      {"gpio.09.out", false},
      {"gpio.40.out", true},
      {"gpio.43.out", false},
      {"gpio.44.out", true},
      {"gpio.45.out", false},
      {"encoder.1.count", true},
      {"encoder.1.position", true},
      {"encoder.1.reset", true},
      {"encoder.2.count", false},
      {"encoder.3.count", true},
      {"analog.0.raw", true},
      {"analog.3.value", true},
      {"spindle.speed", true},
      {"pwm.1.duty", true},
      {"pwm.2.duty", true},
      {"pwm.3.duty", false},
      {"key.1.1", true},
      {"key.2.3", true},
      {"key.3.1", false},
      {"key.1.4", false},
      {"lcd.1.value-1", true},
      {"lcd.2.value-2", true},
      {"lcd.3.value-1", false},
      {"connected", true},
      {"cycles", true},
      {"errors", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPin(pins, std::string("quilex.1.") + c.pin), c.present) << c.pin;
  }
  // Parameters: the encoder scale (as hostmot2) and the profile's inversion.
  EXPECT_EQ(rig.Getp("quilex.1.encoder.1.scale"), "1");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.01.invert_output"), "FALSE");
  // Contrast starts at the profile's 40 %, the spindle PWM at 0.
  EXPECT_EQ(rig.Getp("quilex.1.pwm.2.duty"), "0.4");
  EXPECT_EQ(rig.Getp("quilex.1.pwm.1.duty"), "0");
  // An input the board reports low: in FALSE, in-not TRUE.
  EXPECT_EQ(rig.Getp("quilex.1.gpio.10.in"), "FALSE");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.10.in-not"), "TRUE");
}

// Each refused start says why on stderr, exits 1 and leaves no pin; the
// instance already running carries on.
TEST_F(HalComponent, RefusesBadStartsBeforeAnyPinExists) {
  StartWithBoard();
  const std::string bad = rig.WriteFile("bad.xml", "<profile><Preferences1>");
  const std::string empty = rig.WriteFile("empty.xml", "");
  struct Case {
    std::vector<std::string> args;
    const char* message;
    const char* name;  // the component name the start would have used
  };
  const Case cases[] = {
      {{"--id", "2", "--profile", rig.Path("missing.xml")}, "does not exist", "quilex.2"},
      {{"--id", "2", "--profile", bad}, "is not a well-formed XML document", "quilex.2"},
      {{"--id", "2", "--profile", empty}, "is not a well-formed XML document", "quilex.2"},
      {{"--id", "2", "--profile", rig.Path("")}, "is a folder", "quilex.2"},
      {{"--id", "x", "--profile", profile}, "--id 'x' is not a device ID", "quilex.x"},
      {{"--id", "256", "--profile", profile}, "--id '256'", "quilex.256"},
      {{"--profile", profile}, "--id is required", "quilex.0"},
      {{"--id", "2"}, "--profile is required", "quilex.2"},
      {{"--id", "2", "--profile", profile, "--speed", "9"},
       "unknown argument '--speed'",
       "quilex.2"},
      {{"--id", "2", "--profile", profile, "--period-ms", "0"}, "--period-ms '0'", "quilex.2"},
      {{"--id", "2", "--profile", profile, "--name", "a b"}, "may hold only", "a"},
      {{"--id", "1", "--profile", profile},
       "a HAL component named 'quilex.1' already exists",
       "quilex.1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"loadusr", "-w", rig.Component()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = rig.Halcmd(args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("quilex-hal: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("returned 1"), std::string::npos) << r.out;
    if (std::string(c.name) != "quilex.1") {
      EXPECT_TRUE(rig.PinNames(std::string(c.name) + ".").empty()) << c.name;
    }
  }
  EXPECT_FALSE(rig.Getp("quilex.1.cycles").empty()) << "the running instance must carry on";
}

TEST_F(HalComponent, HelpListsTheOptions) {
  const RunResult r = rig.Run({rig.Component(), "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--id", "--profile", "--name", "--period-ms", "--help"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// halcmd unload sends SIGTERM, as LinuxCNC's shutdown does: the component
// leaves HAL and its pins go with it.
TEST_F(HalComponent, LeavesHalOnSigterm) {
  StartWithBoard();
  const RunResult r = rig.Halcmd({"unload", "quilex.1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(rig.PinNames("quilex.1.").empty());
  EXPECT_EQ(rig.Halcmd({"-s", "show", "comp", "quilex.1"}).out.find("quilex.1"), std::string::npos);
}

}  // namespace
}  // namespace quilex::haltest
