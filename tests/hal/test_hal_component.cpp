// SPDX-License-Identifier: GPL-2.0-or-later
// The real component under halrun against an emulated board: its pins, its
// refusals and its shutdown, seen through halcmd and the emulator's commands.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hal_naming.h"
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

  // halrun ends by unloading everything: the component gets SIGTERM and
  // exits. In a sanitizer build its findings (a leak at exit included) land
  // in halrun's log, which no exit status carries: they fail the test here.
  void TearDown() override {
    rig.StopHal();
    const std::string log = rig.HalLog();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
  }

  // Board 1 on the bus (told these emulator commands first) and quilex.1
  // loaded the LinuxCNC way.
  // extra: further options of the component's loadusr line.
  void StartWithBoard(const std::vector<std::string>& boardCommands = {},
                      const std::string& extra = "") {
    ASSERT_TRUE(rig.StartBoard({"--id", "1"}));
    for (const std::string& command : boardCommands) ASSERT_TRUE(rig.Board(command)) << command;
    const std::string hal = rig.WriteFile(
        "quilex.hal", "loadusr -Wn quilex.1 " + rig.Component() + " --id 1 --profile " + profile +
                          (extra.empty() ? "" : " " + extra) + "\n");
    ASSERT_TRUE(rig.StartHal(hal));
    ASSERT_TRUE(rig.WaitFor([&] { return !rig.Getp("quilex.1.cycles").empty(); }, 20s))
        << rig.HalLog();
  }

  // The example HAL file as shipped, with its profile, run from its folder:
  // quilex-hal found on PATH as installed.
  void StartExample() {
    std::error_code ec;
    const std::string examples = rig.Path("examples");
    std::filesystem::create_directory(examples, ec);
    std::filesystem::permissions(examples, std::filesystem::perms(0755), ec);
    for (const char* name : {"quilex.hal", "quilex.xml"}) {
      std::ifstream in(std::string(QUILEX_HAL_EXAMPLES) + "/" + name);
      std::stringstream content;
      content << in.rdbuf();
      ASSERT_FALSE(content.str().empty()) << name;
      rig.WriteFile(std::string("examples/") + name, content.str());
    }
    ASSERT_TRUE(rig.StartBoard({"--id", "1"}));
    ASSERT_TRUE(rig.StartHal(examples + "/quilex.hal", examples));
    ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }, 20s))
        << rig.HalLog();
    // The rest of the file runs after the component is ready.
    ASSERT_TRUE(rig.WaitFor([&] {
      return rig.Halcmd({"-s", "gets", "x-position"}).status == 0;
    })) << rig.HalLog();
  }

  std::string EstopOk() { return rig.Halcmd({"-s", "gets", "estop-ok"}).out; }
  bool Sets(const std::string& signal, const std::string& value) {
    return rig.Halcmd({"sets", signal, value}).status == 0;
  }
  // The E-stop reset as LinuxCNC gives it: user-enable-out TRUE and a pulse
  // of user-request-enable.
  bool ResetEstop() {
    return Sets("user-enable", "0") && Sets("user-enable", "1") && Sets("estop-reset", "1") &&
           Sets("estop-reset", "0");
  }

  bool HasPin(const std::vector<std::string>& pins, const std::string& name) {
    return std::find(pins.begin(), pins.end(), name) != pins.end();
  }

  // A pin or parameter as halcmd -s show pin|param lists it.
  struct Item {
    std::string type, direction, value;
  };
  // Every pin (kind "pin") or parameter ("param") under quilex.1., by its
  // name after that prefix.
  std::map<std::string, Item> Items(const std::string& kind) {
    // Script form: owner, type, direction, value, name[, linked signal].
    const RunResult r = rig.Halcmd({"-s", "show", kind, "quilex.1."});
    std::map<std::string, Item> items;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string owner, name;
      Item item;
      if (words >> owner >> item.type >> item.direction >> item.value >> name &&
          name.rfind("quilex.1.", 0) == 0)
        items[name.substr(9)] = item;
    }
    return items;
  }

  double Number(const std::string& pin) {
    const std::string text = rig.Getp("quilex.1." + pin);
    return text.empty() ? std::nan("") : std::strtod(text.c_str(), nullptr);
  }
  // The value of a key in the emulator's state line, e.g. "analog-out".
  std::string BoardValue(const std::string& line, const std::string& key) {
    std::istringstream words(rig.BoardState(line));
    for (std::string word; words >> word;) {
      if (word == key && words >> word) return word;
    }
    return {};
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
      {"heartbeat", true},
      {"fault", true},
      {"fault-reset", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPin(pins, std::string("quilex.1.") + c.pin), c.present) << c.pin;
  }
  // Parameters: the encoder scale (as hostmot2) and the profile's inversion.
  EXPECT_EQ(rig.Getp("quilex.1.encoder.1.scale"), "1");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.01.invert-output"), "FALSE");
  // Contrast starts at the profile's 40 %, the spindle PWM at 0.
  EXPECT_EQ(rig.Getp("quilex.1.pwm.2.duty"), "0.4");
  EXPECT_EQ(rig.Getp("quilex.1.pwm.1.duty"), "0");
  // An input the board reports low: in FALSE, in-not TRUE.
  EXPECT_EQ(rig.Getp("quilex.1.gpio.10.in"), "FALSE");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.10.in-not"), "TRUE");
}

// One convention for every pin and parameter: LinuxCNC's words joined by
// '-', with the types and directions an integrator wires them by.
TEST_F(HalComponent, PinsAndParametersFollowOneConvention) {
  StartWithBoard();
  const std::map<std::string, Item> pins = Items("pin");
  const std::map<std::string, Item> params = Items("param");
  ASSERT_FALSE(pins.empty());
  ASSERT_FALSE(params.empty());
  for (const auto* items : {&pins, &params}) {
    for (const auto& [name, item] : *items) EXPECT_TRUE(FollowsHalNaming(name)) << name;
  }
  struct Case {
    const char* name;
    bool param;
    const char* type;
    const char* direction;
    const char* value;  // nullptr: any
  };
  const Case cases[] = {
      {"gpio.01.in", false, "bit", "OUT", nullptr},
      {"gpio.01.in-not", false, "bit", "OUT", nullptr},
      {"gpio.01.out", false, "bit", "IN", nullptr},
      {"gpio.01.invert-output", true, "bit", "RW", "FALSE"},
      {"gpio.01.is-output", true, "bit", "RO", "TRUE"},
      {"gpio.09.is-output", true, "bit", "RO", "FALSE"},
      {"gpio.43.is-output", true, "bit", "RO", "FALSE"},  // the spindle's analog output
      {"encoder.1.rawcounts", false, "s32", "OUT", nullptr},
      {"encoder.1.count", false, "s32", "OUT", nullptr},
      {"encoder.1.position", false, "float", "OUT", nullptr},
      {"encoder.1.velocity", false, "float", "OUT", nullptr},
      {"encoder.1.reset", false, "bit", "IN", nullptr},
      {"encoder.1.scale", true, "float", "RW", "1"},
      {"encoder.1.vel-window", true, "float", "RW", "0.01"},
      {"encoder.1.vel-timeout", true, "float", "RW", "0.5"},
      {"analog.2.raw", false, "s32", "OUT", nullptr},
      {"analog.2.value", false, "float", "OUT", nullptr},
      {"analog.2.scale", true, "float", "RW", "1"},
      {"analog.2.offset", true, "float", "RW", "0"},
      {"spindle.speed", false, "float", "IN", nullptr},
      {"spindle.enable", false, "bit", "IN", nullptr},
      {"spindle.scale", true, "float", "RW", "1"},
  };
  for (const Case& c : cases) {
    const auto& items = c.param ? params : pins;
    const auto it = items.find(c.name);
    ASSERT_NE(it, items.end()) << c.name;
    EXPECT_EQ(it->second.type, c.type) << c.name;
    EXPECT_EQ(it->second.direction, c.direction) << c.name;
    if (c.value != nullptr) {
      EXPECT_EQ(it->second.value, c.value) << c.name;
    }
  }
  // The board has no index input: no index-enable; only outputs invert.
  EXPECT_EQ(pins.count("encoder.1.index-enable"), 0U);
  EXPECT_EQ(params.count("gpio.09.invert-output"), 0U);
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
      {{"--id", "2", "--profile", profile, "--speed", "9"}, "unknown option '--speed'", "quilex.2"},
      {{"--id", "2", "--profile", profile, "--period-ms", "0"}, "--period-ms '0'", "quilex.2"},
      {{"--id", "2", "--profile", profile, "--period-us", "100"}, "--period-us '100'", "quilex.2"},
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
  for (const char* option :
       {"--id", "--profile", "--name", "--period-ms", "--period-us", "--realtime", "--help"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// A period under a millisecond: the component runs more periods than any
// 1 ms period could in the same time, and a board pin still reaches its HAL
// pin. --realtime where the user may not have it (RLIMIT_RTPRIO 0) is told
// and the component carries on at normal priority; where the user may, it
// says which priority it took.
TEST_F(HalComponent, RunsAtHalfAMillisecondAndCarriesOnWhenRealtimeIsRefused) {
  StartWithBoard({}, "--period-us 500 --realtime");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  const std::string log = rig.HalLog();
  EXPECT_TRUE(log.find("--realtime refused") != std::string::npos ||
              log.find("real-time priority") != std::string::npos)
      << log;
  if (log.find("--realtime refused") != std::string::npos) {
    EXPECT_NE(log.find("normal priority"), std::string::npos) << log;
  }

  const auto start = std::chrono::steady_clock::now();
  const long first = std::stol(rig.Getp("quilex.1.cycles"));
  std::this_thread::sleep_for(3s);
  const long second = std::stol(rig.Getp("quilex.1.cycles"));
  const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  EXPECT_GT(second - first, wallMs + 1) << "periods in " << wallMs << " ms";

  ASSERT_TRUE(rig.Board("pin 7 1"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.07.in") == "TRUE"; }));
}

// The board's inputs reach the HAL pins: pins, encoders, analog channels, keys.
TEST_F(HalComponent, BoardInputsReachTheHalPins) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  for (const char* command : {"pin 5 1", "pin 40 1", "enc 1 -1234", "enc 3 500", "analog 1 1023",
                              "analog 2 256", "key 0 0x05", "key 1 0x02"})
    ASSERT_TRUE(rig.Board(command)) << command;
  struct Case {
    const char* pin;
    const char* value;
  };
  const Case cases[] = {
      {"gpio.05.in", "TRUE"},
      {"gpio.05.in-not", "FALSE"},
      {"gpio.40.in", "TRUE"},
      {"gpio.06.in", "FALSE"},
      {"gpio.06.in-not", "TRUE"},
      {"encoder.1.count", "-1234"},
      {"encoder.1.position", "-1234"},
      {"encoder.3.count", "500"},
      {"analog.1.raw", "1023"},
      {"analog.1.value", "1"},
      {"analog.2.raw", "256"},
      {"key.1.1", "TRUE"},
      {"key.1.2", "FALSE"},
      {"key.1.3", "TRUE"},
      {"key.2.2", "TRUE"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("quilex.1.") + c.pin;
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp(name) == c.value; }))
        << name << " = " << rig.Getp(name);
  }
  // Scale and reset, as hostmot2's encoders.
  ASSERT_TRUE(rig.Setp("quilex.1.encoder.3.scale", "100"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.encoder.3.position") == "5"; }));
  ASSERT_TRUE(rig.Setp("quilex.1.encoder.3.reset", "1"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.encoder.3.count") == "0"; }));
  // Each step waits until the component has decoded a reply that the board
  // sent after it (encoder 1 carries a marker in the same reply) and the
  // period that decoded it is over: a reply of 560 decoded while the reset
  // still reads TRUE would start the count there.
  const auto settled = [&](const char* marker) {
    if (!rig.Board(std::string("enc 1 ") + marker)) return false;
    if (!rig.WaitFor([&] { return rig.Getp("quilex.1.encoder.1.count") == marker; })) return false;
    const int at = std::stoi(rig.Getp("quilex.1.cycles"));
    return rig.WaitFor([&] { return std::stoi(rig.Getp("quilex.1.cycles")) > at + 2; });
  };
  ASSERT_TRUE(rig.Board("enc 3 530"));
  ASSERT_TRUE(settled("-1000"));
  ASSERT_TRUE(rig.Setp("quilex.1.encoder.3.reset", "0"));
  ASSERT_TRUE(settled("-999"));
  ASSERT_TRUE(rig.Board("enc 3 560"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.encoder.3.count") == "30"; }))
      << rig.Getp("quilex.1.encoder.3.count");
  const int cycles = std::stoi(rig.Getp("quilex.1.cycles"));
  EXPECT_TRUE(rig.WaitFor([&] { return std::stoi(rig.Getp("quilex.1.cycles")) > cycles + 50; }));
}

// Encoders: count starts at 0 wherever the board's counter stands when the
// component starts (rawcounts shows the board's), and velocity follows a
// board that turns at a known rate, in units of the scale per second.
TEST_F(HalComponent, EncoderCountStartsAtZeroAndVelocityFollowsTheRate) {
  StartWithBoard({"enc 1 -200"});
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.encoder.1.rawcounts") == "-200"; }));
  EXPECT_EQ(rig.Getp("quilex.1.encoder.1.count"), "0");
  ASSERT_TRUE(rig.Board("enc 1 -150"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.encoder.1.count") == "50"; }));

  // The median of a few readings, so that one reading taken across a
  // loaded moment decides nothing; each must still be near the rate.
  std::vector<double> readings;
  const auto velocityNear = [&](double expected) {
    return rig.WaitFor([&] {
      readings.clear();
      for (int i = 0; i < 7; ++i) readings.push_back(Number("encoder.1.velocity"));
      std::sort(readings.begin(), readings.end());
      return std::abs(readings[3] - expected) <= std::abs(expected) * 0.05 + 1e-9;
    });
  };
  struct Case {
    const char* rate;  // counts per second
    const char* scale;
    double velocity;
  };
  const Case cases[] = {
      {"4000", "1", 4000.0},   {"-1500", "1", -1500.0}, {"2000", "4", 500.0},
      {"300", "-0.5", -600.0}, {"0", "1", 0.0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.Setp("quilex.1.encoder.1.scale", c.scale));
    ASSERT_TRUE(rig.Board(std::string("turn 1 ") + c.rate));
    EXPECT_TRUE(velocityNear(c.velocity))
        << c.rate << " counts/s, scale " << c.scale << ": " << Number("encoder.1.velocity");
    std::printf("turn %s, scale %s: velocity %g, readings %g to %g\n", c.rate, c.scale, readings[3],
                readings.front(), readings.back());
  }
  // Stopped, it stays 0; the count stood still where the turning left it.
  const std::string count = rig.Getp("quilex.1.encoder.1.count");
  rig.Sleep(100ms);
  EXPECT_EQ(rig.Getp("quilex.1.encoder.1.count"), count);
  EXPECT_EQ(rig.Getp("quilex.1.encoder.1.velocity"), "0");
}

TEST_F(HalComponent, AnalogValueIsScaledAndOffset) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  struct Case {
    const char* raw;
    const char* scale;
    const char* offset;
    double value;
  };
  const Case cases[] = {
      {"1023", "1", "0", 1.0}, {"1023", "10", "-5", 5.0},       {"0", "10", "-5", -5.0},
      {"341", "-3", "2", 1.0}, {"682", "500", "0", 1000.0 / 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.Setp("quilex.1.analog.2.scale", c.scale));
    ASSERT_TRUE(rig.Setp("quilex.1.analog.2.offset", c.offset));
    ASSERT_TRUE(rig.Board(std::string("analog 2 ") + c.raw));
    EXPECT_TRUE(rig.WaitFor([&] {
      return rig.Getp("quilex.1.analog.2.raw") == c.raw &&
             // halcmd shows about 7 significant digits
             std::abs(Number("analog.2.value") - c.value) <=
                 1e-6 * std::max(1.0, std::abs(c.value));
    })) << c.raw
        << " * " << c.scale << " + " << c.offset << ": " << Number("analog.2.value");
  }
}

// The spindle's analog output: 0 V until enabled, the scale is the speed of
// full output (24000 rpm), M4's negative speed drives its magnitude, and a
// scale of 0 stops it.
TEST_F(HalComponent, SpindleIsEnabledScaledAndDrivenByMagnitude) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  struct Case {
    const char* enable;
    const char* speed;
    const char* scale;
    const char* level;  // the board's analog output, 0-1023
  };
  const Case cases[] = {
      {"0", "12000", "24000", "0"},    {"1", "12000", "24000", "511"},
      {"1", "24000", "24000", "1023"}, {"1", "36000", "24000", "1023"},
      {"1", "-12000", "24000", "511"}, {"1", "6000", "0", "0"},
      {"1", "0.25", "1", "255"},       {"0", "-24000", "24000", "0"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.Setp("quilex.1.spindle.scale", c.scale));
    ASSERT_TRUE(rig.Setp("quilex.1.spindle.speed", c.speed));
    ASSERT_TRUE(rig.Setp("quilex.1.spindle.enable", c.enable));
    EXPECT_TRUE(rig.WaitFor([&] { return BoardValue("device-id", "analog-out") == c.level; }))
        << "enable " << c.enable << ", " << c.speed << " of " << c.scale << ": "
        << BoardValue("device-id", "analog-out");
  }
}

// invert-output is writable for each output pin: the board's pin is out XOR
// invert-output, and the others keep the profile's (none here).
TEST_F(HalComponent, InvertOutputIsWritable) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  struct Case {
    const char* invert;
    const char* out;
    const char* low;  // the board's outputs-low word
  };
  const Case cases[] = {
      {"0", "0", "00000000"},
      {"1", "0", "00000004"},
      {"1", "1", "00000000"},
      {"0", "1", "00000004"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.Setp("quilex.1.gpio.03.invert-output", c.invert));
    ASSERT_TRUE(rig.Setp("quilex.1.gpio.03.out", c.out));
    EXPECT_TRUE(rig.WaitFor([&] { return BoardValue("device-id", "outputs-low") == c.low; }))
        << "invert " << c.invert << ", out " << c.out << ": "
        << BoardValue("device-id", "outputs-low");
  }
  EXPECT_EQ(rig.Getp("quilex.1.gpio.03.invert-output"), "FALSE");
  // is-output is the profile's and cannot be written.
  EXPECT_FALSE(rig.Setp("quilex.1.gpio.03.is-output", "0"));
  EXPECT_EQ(rig.Getp("quilex.1.gpio.03.is-output"), "TRUE");
  // Shutting down drives out FALSE through the inversion: the pin stays on.
  ASSERT_TRUE(rig.Setp("quilex.1.gpio.03.invert-output", "1"));
  ASSERT_TRUE(rig.Setp("quilex.1.gpio.03.out", "1"));
  ASSERT_TRUE(rig.WaitFor([&] { return BoardValue("device-id", "outputs-low") == "00000000"; }));
  EXPECT_EQ(rig.Halcmd({"unload", "quilex.1"}).status, 0);
  EXPECT_TRUE(rig.WaitFor([&] { return BoardValue("device-id", "outputs-low") == "00000004"; }))
      << BoardValue("device-id", "outputs-low");
}

// HAL's inputs reach the board: outputs, spindle, PWM and the LCD text.
TEST_F(HalComponent, HalInputsReachTheBoard) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  // The set-up at connect: outputs 1-8 and 40-44, pin 43 analog, the LCD, the keyboard.
  EXPECT_EQ(rig.BoardState("pin-functions"),
            "pin-functions 0:04 1:04 2:04 3:04 4:04 5:04 6:04 7:04 39:04 40:04 41:04 42:10 43:04");
  EXPECT_EQ(rig.BoardState("lcd "), "lcd 2x16");
  for (const auto& [pin, value] : std::vector<std::pair<std::string, std::string>>{
           {"gpio.03.out", "1"},
           {"gpio.44.out", "1"},
           {"spindle.speed", "0.5"},
           {"spindle.enable", "1"},
           {"pwm.1.duty", "0.25"},
           {"pwm.2.duty", "2"},  // clamped to full
           {"lcd.1.value-1", "3.14159"},
           {"lcd.2.value-1", "1500"},
       })
    ASSERT_TRUE(rig.Setp("quilex.1." + pin, value)) << pin;
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id") ==
           "device-id 1 outputs-low 00000004 outputs-high 000800 analog-out 511";
  })) << rig.BoardState("device-id");
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("pwm") == "pwm mask 3 duty 10000 40000 0 period 40000";
  })) << rig.BoardState("pwm");
  std::vector<std::string> lcd;
  EXPECT_TRUE(rig.WaitFor([&] {
    lcd.clear();
    return rig.Board("lcd", &lcd) &&
           lcd == std::vector<std::string>{"|X    3.142      |", "|S 1500 rpm      |"};
  })) << (lcd.empty() ? "" : lcd[0]);
}

// halcmd unload sends SIGTERM, as LinuxCNC's shutdown does; Ctrl-C at a
// terminal sends SIGINT. Either way outputs, spindle and spindle PWM go off
// before the component leaves; contrast stays.
TEST_F(HalComponent, SigtermAndSigintTurnTheOutputsOffFirst) {
  StartWithBoard();
  for (const int signal : {SIGTERM, SIGINT}) {
    if (signal == SIGINT) {
      const std::string hal = rig.Path("quilex.hal");
      ASSERT_EQ(rig.RunHalFile(hal), 0) << "loaded again";
    }
    ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
    for (const char* pin : {"gpio.01.out", "gpio.41.out"})
      ASSERT_TRUE(rig.Setp(std::string("quilex.1.") + pin, "1"));
    ASSERT_TRUE(rig.Setp("quilex.1.spindle.speed", "1"));
    ASSERT_TRUE(rig.Setp("quilex.1.spindle.enable", "1"));
    ASSERT_TRUE(rig.Setp("quilex.1.pwm.1.duty", "0.5"));
    ASSERT_TRUE(rig.WaitFor([&] {
      return rig.BoardState("device-id") ==
             "device-id 1 outputs-low 00000001 outputs-high 000100 analog-out 1023";
    })) << rig.BoardState("device-id");
    if (signal == SIGTERM) {
      EXPECT_EQ(rig.Halcmd({"unload", "quilex.1"}).status, 0);
    } else {
      const pid_t pid = rig.ComponentPid("quilex.1");
      ASSERT_GT(pid, 0);
      ASSERT_EQ(::kill(pid, SIGINT), 0);
      EXPECT_TRUE(rig.WaitFor([&] { return rig.ComponentPid("quilex.1") < 0; }));
      EXPECT_TRUE(rig.WaitFor([&] { return rig.Exited(pid); }));
    }
    // The component has left; the board's thread may take its last reports
    // only after that.
    const auto boardShows = [&](const std::string& key, const std::string& line) {
      return rig.WaitFor([&] { return rig.BoardState(key) == line; });
    };
    EXPECT_TRUE(boardShows("device-id",
                           "device-id 1 outputs-low 00000000 outputs-high 000000 analog-out 0"))
        << signal << ": " << rig.BoardState("device-id");
    EXPECT_TRUE(boardShows("pwm", "pwm mask 3 duty 0 16000 0 period 40000"))
        << signal << ": " << rig.BoardState("pwm");
    EXPECT_TRUE(rig.WaitFor([&] {
      return rig.BoardState("plugged").find("clients 0") != std::string::npos;
    })) << rig.BoardState("plugged");
    EXPECT_TRUE(rig.PinNames("quilex.1.").empty());
  }
}

// Unplugged: connected drops, every in reads FALSE and every in-not TRUE, keys
// FALSE, counts hold. Plugged again: set up again by itself and going on.
TEST_F(HalComponent, SurvivesUnplugAndReplug) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  for (const char* command : {"pin 7 1", "enc 1 42", "key 0 1"}) ASSERT_TRUE(rig.Board(command));
  ASSERT_TRUE(rig.Setp("quilex.1.gpio.02.out", "1"));
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.07.in") == "TRUE"; }));
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.key.1.1") == "TRUE"; }));
  const int pinFunctions = rig.BoardCount(0x10);
  ASSERT_GT(pinFunctions, 0);
  const int errorsBefore = std::stoi(rig.Getp("quilex.1.errors"));

  ASSERT_TRUE(rig.Board("unplug"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "FALSE"; }));
  EXPECT_EQ(rig.Getp("quilex.1.gpio.07.in"), "FALSE");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.07.in-not"), "TRUE");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.08.in-not"), "TRUE");
  EXPECT_EQ(rig.Getp("quilex.1.key.1.1"), "FALSE");
  EXPECT_EQ(rig.Getp("quilex.1.encoder.1.count"), "42");
  // The loss counts (with the polls of its last periods that got no reply),
  // but not again for every period without the board.
  const std::string errors = rig.Getp("quilex.1.errors");
  EXPECT_GT(std::stoi(errors), errorsBefore);
  const int cycles = std::stoi(rig.Getp("quilex.1.cycles"));
  EXPECT_TRUE(rig.WaitFor([&] { return std::stoi(rig.Getp("quilex.1.cycles")) > cycles + 50; }))
      << "the component runs on without its board";
  EXPECT_EQ(rig.Getp("quilex.1.errors"), errors);

  ASSERT_TRUE(rig.Board("plug"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.07.in") == "TRUE"; }));
  // Set up again: the pin functions once more, the LCD and keyboard set-up.
  EXPECT_EQ(rig.BoardCount(0x10), 2 * pinFunctions);
  EXPECT_EQ(rig.BoardCount(0xD0), 2);
  EXPECT_EQ(rig.BoardCount(0xCA), 2);
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id").find("outputs-low 00000002") != std::string::npos;
  })) << rig.BoardState("device-id");
  EXPECT_NE(rig.HalLog().find("quilex.1: board back: set up again"), std::string::npos)
      << rig.HalLog();
}

// A board that stops answering is lost after three periods without a reply,
// the component runs on, and the board is set up again when it answers.
TEST_F(HalComponent, SurvivesASilentBoard) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  ASSERT_TRUE(rig.Board("pin 9 1"));
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.09.in") == "TRUE"; }));
  const int pinFunctions = rig.BoardCount(0x10);
  ASSERT_TRUE(rig.Board("mode silent"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "FALSE"; }));
  EXPECT_EQ(rig.Getp("quilex.1.gpio.09.in"), "FALSE");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.09.in-not"), "TRUE");
  const int cycles = std::stoi(rig.Getp("quilex.1.cycles"));
  EXPECT_TRUE(rig.WaitFor([&] { return std::stoi(rig.Getp("quilex.1.cycles")) > cycles + 20; }));
  ASSERT_TRUE(rig.Board("mode normal"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.09.in") == "TRUE"; }));
  EXPECT_EQ(rig.BoardCount(0x10), 2 * pinFunctions);
}

// A board that floods unrequested replies cannot hold the cycle: the receive
// step is bounded, the periods go on and the inputs still arrive. A board
// that stops reading is lost like a silent one and taken back when it reads.
TEST_F(HalComponent, SurvivesAFloodingAndAStalledBoard) {
  StartWithBoard();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  ASSERT_TRUE(rig.Board("flood 1"));
  const int cycles = std::stoi(rig.Getp("quilex.1.cycles"));
  ASSERT_TRUE(rig.Board("pin 11 1"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.11.in") == "TRUE"; }));
  EXPECT_TRUE(rig.WaitFor([&] { return std::stoi(rig.Getp("quilex.1.cycles")) > cycles + 200; }));
  EXPECT_EQ(rig.Getp("quilex.1.connected"), "TRUE");
  ASSERT_TRUE(rig.Setp("quilex.1.gpio.04.out", "1"));
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id").find("outputs-low 00000008") != std::string::npos;
  })) << rig.BoardState("device-id");
  ASSERT_TRUE(rig.Board("flood 0"));

  ASSERT_TRUE(rig.Board("stall"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "FALSE"; }));
  EXPECT_EQ(rig.Getp("quilex.1.gpio.11.in"), "FALSE");
  ASSERT_TRUE(rig.Board("resume"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.connected") == "TRUE"; }));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.11.in") == "TRUE"; }));
}

// Started before its board is on the bus: it finds the board when it comes.
TEST_F(HalComponent, FindsABoardThatComesLater) {
  const std::string hal = rig.WriteFile("quilex.hal", "loadusr -Wn quilex.1 " + rig.Component() +
                                                          " --id 1 --profile " + profile + "\n");
  ASSERT_TRUE(rig.StartHal(hal));
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.Getp("quilex.1.cycles").empty(); }, 20s))
      << rig.HalLog();
  EXPECT_EQ(rig.Getp("quilex.1.connected"), "FALSE");
  EXPECT_EQ(rig.Getp("quilex.1.gpio.01.in-not"), "TRUE");
  ASSERT_TRUE(rig.StartBoard({"--id", "1"}));
  ASSERT_TRUE(rig.Board("pin 1 1"));
  // Discovery runs again every second until it binds the board.
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.01.in") == "TRUE"; }, 10s));
  EXPECT_EQ(rig.Getp("quilex.1.connected"), "TRUE");
  EXPECT_GE(rig.BoardCount(0x03), 1) << "bound by its ID query";
}

// Two boards, two instances: each binds the board with its own ID and reads
// its own profile section.
TEST_F(HalComponent, TwoInstancesDriveTwoBoards) {
  std::string two = kFullProfile;
  two.replace(two.find("</profile>"), 0,
              "  <Preferences3>\n    <QuilexUseLEDrangeOutput>1</QuilexUseLEDrangeOutput>\n"
              "    <QuilexStartULEDrangeOutput>10</QuilexStartULEDrangeOutput>\n"
              "    <QuilexEndULEDrangeOutput>10</QuilexEndULEDrangeOutput>\n  </Preferences3>\n");
  profile = rig.WriteFile("two.xml", two);
  ASSERT_TRUE(rig.StartBoard({"--id", "3"}));
  ASSERT_TRUE(rig.StartBoard({"--id", "1"}));
  const std::string line = " --profile " + profile + "\n";
  const std::string hal =
      rig.WriteFile("two.hal", "loadusr -Wn quilex.1 " + rig.Component() + " --id 1" + line +
                                   "loadusr -Wn quilex.3 " + rig.Component() + " --id 3" + line);
  ASSERT_TRUE(rig.StartHal(hal));
  ASSERT_TRUE(rig.WaitFor(
      [&] {
        return rig.Getp("quilex.1.connected") == "TRUE" && rig.Getp("quilex.3.connected") == "TRUE";
      },
      20s))
      << rig.HalLog();
  ASSERT_TRUE(rig.Board("pin 20 1", nullptr, 0));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.3.gpio.20.in") == "TRUE"; }));
  EXPECT_EQ(rig.Getp("quilex.1.gpio.20.in"), "FALSE");
  EXPECT_TRUE(rig.PinNames("quilex.3.gpio.10.out").size() == 1);
  EXPECT_TRUE(rig.PinNames("quilex.3.gpio.01.out").empty());
  ASSERT_TRUE(rig.Setp("quilex.3.gpio.10.out", "1"));
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id", 0).find("outputs-low 00000200") != std::string::npos;
  })) << rig.BoardState("device-id", 0);
  EXPECT_EQ(rig.BoardState("pin-functions", 0), "pin-functions 9:04");
  EXPECT_EQ(rig.BoardState("device-id", 1).find("outputs-low 00000200"), std::string::npos);
}

// The example HAL file as shipped: its E-stop chain closes only with the
// loop closed, the board there, the heartbeat watched and the E-stop reset;
// the spindle, the lamps and the LCD follow their signals.
TEST_F(HalComponent, ExampleFileWiresEstopSpindleJogAndLamps) {
  StartExample();
  auto estop = [&] { return EstopOk(); };
  EXPECT_EQ(estop(), "FALSE\n") << "the E-stop loop is open";
  ASSERT_TRUE(rig.Board("pin 10 1"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.10.in") == "TRUE"; }));
  EXPECT_EQ(estop(), "FALSE\n") << "not reset since the start";
  ASSERT_TRUE(ResetEstop());
  EXPECT_TRUE(rig.WaitFor([&] { return estop() == "TRUE\n"; })) << rig.HalLog();

  for (const auto& [signal, value] :
       std::vector<std::pair<std::string, std::string>>{{"machine-on", "1"},
                                                        {"spindle-on", "1"},
                                                        {"spindle-rpm", "12000"},
                                                        {"x-position", "12.5"}})
    ASSERT_EQ(rig.Halcmd({"sets", signal, value}).status, 0) << signal;
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id") ==
           "device-id 1 outputs-low 00000003 outputs-high 000000 analog-out 511";
  })) << rig.BoardState("device-id");
  // M4: the direction relay on pin 3, the same speed on the analog output.
  ASSERT_TRUE(Sets("spindle-reverse", "1"));
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id") ==
           "device-id 1 outputs-low 00000007 outputs-high 000000 analog-out 511";
  })) << rig.BoardState("device-id");
  // Spindle off: 0 V whatever the speed.
  ASSERT_TRUE(Sets("spindle-on", "0"));
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.BoardState("device-id") ==
           "device-id 1 outputs-low 00000005 outputs-high 000000 analog-out 0";
  })) << rig.BoardState("device-id");
  std::vector<std::string> lcd;
  EXPECT_TRUE(rig.WaitFor([&] {
    lcd.clear();
    return rig.Board("lcd", &lcd) &&
           lcd == std::vector<std::string>{"|X    12.500     |", "|S 12000 rpm     |"};
  }));
  ASSERT_TRUE(rig.Board("enc 1 25"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Halcmd({"-s", "gets", "jog-counts"}).out == "25\n"; }));

  // A lost board opens the chain, whatever the loop's last state was.
  ASSERT_TRUE(rig.Board("unplug"));
  EXPECT_TRUE(rig.WaitFor([&] { return estop() == "FALSE\n"; }));
}

// Wired as the example does: a replugged board leaves the chain open until
// the E-stop is reset; a component killed with SIGKILL (whose pins keep
// their last values, connected TRUE among them) opens it through LinuxCNC's
// watchdog within 50 ms of its last period. Both are read by HAL's own
// sampler, one sample per 1 ms period of the servo thread.
TEST_F(HalComponent, ExampleChainLatchesALossAndOpensWhenTheComponentIsKilled) {
  StartExample();
  ASSERT_TRUE(rig.Board("pin 10 1"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.10.in") == "TRUE"; }));
  ASSERT_TRUE(ResetEstop());
  ASSERT_TRUE(rig.WaitFor([&] { return EstopOk() == "TRUE\n"; })) << rig.HalLog();

  ASSERT_TRUE(rig.Board("unplug"));
  EXPECT_TRUE(rig.WaitFor([&] { return EstopOk() == "FALSE\n"; }));
  EXPECT_EQ(rig.Getp("quilex.1.fault"), "TRUE");
  ASSERT_TRUE(rig.Board("plug"));
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Getp("quilex.1.gpio.10.in") == "TRUE"; }));
  rig.Sleep(300ms);
  EXPECT_EQ(rig.Getp("quilex.1.connected"), "TRUE");
  EXPECT_EQ(rig.Getp("quilex.1.fault"), "TRUE") << "latched across the replug";
  EXPECT_EQ(EstopOk(), "FALSE\n") << "the board came back, nobody reset";
  ASSERT_TRUE(ResetEstop());
  EXPECT_TRUE(rig.WaitFor([&] { return EstopOk() == "TRUE\n"; }));
  EXPECT_EQ(rig.Getp("quilex.1.fault"), "FALSE");

  // The sampler records the heartbeat and the chain every period from now on.
  const std::string sampler =
      rig.WriteFile("sampler.hal",
                    "loadrt sampler depth=4000 cfg=bb\naddf sampler.0 servo-thread\n"
                    "net quilex-heartbeat => sampler.0.pin.0\nnet estop-ok => sampler.0.pin.1\n");
  ASSERT_EQ(rig.RunHalFile(sampler), 0) << rig.HalLog();
  rig.Sleep(200ms);
  const pid_t component = rig.ComponentPid("quilex.1");
  ASSERT_GT(component, 0);
  ASSERT_EQ(::kill(component, SIGKILL), 0);
  ASSERT_TRUE(rig.WaitFor([&] { return HalRig::Exited(component); }));
  rig.Sleep(300ms);
  EXPECT_EQ(rig.Getp("quilex.1.connected"), "TRUE") << "a dead component's pins hold";
  EXPECT_EQ(EstopOk(), "FALSE\n");

  const std::string depth = rig.Getp("sampler.0.curr-depth");
  ASSERT_FALSE(depth.empty());
  const RunResult samples = rig.Run({"halsampler", "-c", "0", "-n", depth});
  ASSERT_EQ(samples.status, 0) << samples.out;
  std::vector<std::pair<bool, bool>> rows;  // heartbeat, estop-ok
  std::istringstream lines(samples.out);
  for (std::string line; std::getline(lines, line);) {
    int beat = 0, ok = 0;
    if (std::sscanf(line.c_str(), "%d %d", &beat, &ok) == 2) rows.emplace_back(beat != 0, ok != 0);
  }
  ASSERT_GT(rows.size(), 300U);
  std::size_t lastBeat = 0;
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i].first != rows[i - 1].first) lastBeat = i;
  ASSERT_GT(lastBeat, 100U) << "the heartbeat toggled while the component ran";
  EXPECT_TRUE(rows[lastBeat].second) << "the chain was closed at the last period";
  std::size_t open = lastBeat;
  while (open < rows.size() && rows[open].second) ++open;
  ASSERT_LT(open, rows.size()) << "the chain never opened";
  EXPECT_LE(open - lastBeat, 50U) << "periods of the servo thread from the last heartbeat";
  RecordProperty("periods_from_last_heartbeat_to_open_chain", static_cast<int>(open - lastBeat));
  std::printf("chain open %zu ms after the component's last period\n", open - lastBeat);
}

}  // namespace
}  // namespace quilex::haltest
