// SPDX-License-Identifier: GPL-2.0-or-later
// LinuxCNC itself on the example machine (hal/examples/machine, as shipped):
// the motion controller, task, iocontrol and halui with quilex-hal against an
// emulated board. The machine is driven through halui's pins, as a screen's
// buttons drive it, and checked on the board's side and on LinuxCNC's pins.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hal_rig.h"

namespace quilex::haltest {
namespace {

using namespace std::chrono_literals;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The number after a word of one of the emulator's state lines
// ("device-id 1 outputs-low 00000003 outputs-high 000000 analog-out 42").
long Field(const std::string& line, const std::string& word, int base = 10) {
  std::istringstream words(line);
  for (std::string w; words >> w;) {
    if (w == word && words >> w) return std::strtol(w.c_str(), nullptr, base);
  }
  return -1;
}

// The example's wheel moves 0.01 mm a detent; 1000 rpm of the 24000 at full
// scale is 42 of the analog output's 1023 (the level is cut, not rounded).
constexpr double kMmPerDetent = 0.01;
constexpr long kLevelAt1000Rpm = 42;
constexpr long kEstopLoopPin = 10;

class LinuxcncMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("linuxcnc"))
      GTEST_SKIP() << "linuxcnc is not installed (Debian: linuxcnc-uspace, which "
                      "scripts/setup.sh installs with the test tools)";
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    const std::string examples = rig.CopyFolder(QUILEX_HAL_EXAMPLES, "examples");
    ASSERT_FALSE(examples.empty());
    ASSERT_TRUE(rig.StartBoard({"--id", "1"}));
    ASSERT_TRUE(Board("pin " + std::to_string(kEstopLoopPin) + " 1"));
    ASSERT_TRUE(rig.StartMachine(examples + "/machine/quilex-machine.ini"));
    // Task comes up last, in E-stop; halui's pins read FALSE until halui
    // has heard from it.
    ASSERT_TRUE(PinIs("halui.estop.is-activated", "TRUE", 60s)) << rig.MachineLog();
    ASSERT_EQ(Pin("quilex.1.connected"), "TRUE");
    ASSERT_TRUE(ResetEstop()) << rig.MachineLog();
  }

  void TearDown() override {
    if (rig.MachineRunning()) {
      EXPECT_EQ(rig.StopMachine(), 0) << rig.MachineLog();
    }
    // A sanitized component's findings, its leaks at exit included.
    EXPECT_EQ(rig.SanitizerReports(), "");
  }

  bool Board(const std::string& command) { return rig.Board(command); }
  std::string Pin(const std::string& name) { return rig.Getp(name); }
  bool PinIs(const std::string& name, const std::string& value, std::chrono::milliseconds wait) {
    return rig.WaitFor([&] { return Pin(name) == value; }, wait);
  }
  double Number(const std::string& name) { return std::strtod(Pin(name).c_str(), nullptr); }
  bool NumberIs(const std::string& name, double value) {
    return rig.WaitFor([&] { return std::fabs(Number(name) - value) < 1e-9; }, 5s);
  }

  // A button of halui held until what it does shows (halui reads its pins
  // between commands, so a short press may fall while it waits for one).
  bool Hold(const std::string& button, const std::string& pin, const std::string& value,
            std::chrono::milliseconds wait = 10s) {
    const bool down = rig.Setp(button, "1");
    const bool shown = PinIs(pin, value, wait);
    return rig.Setp(button, "0") && down && shown;
  }
  bool ResetEstop(std::chrono::milliseconds wait = 5s) {
    return Hold("halui.estop.reset", "halui.estop.is-activated", "FALSE", wait);
  }
  bool MachineOn(std::chrono::milliseconds wait = 5s) {
    return Hold("halui.machine.on", "halui.machine.is-on", "TRUE", wait);
  }
  // halui gives an MDI command to task only while the interpreter is idle
  // (it is not, for a moment, after the command before).
  bool Mdi(const std::string& button, const std::string& pin, const std::string& value) {
    return PinIs("halui.program.is-idle", "TRUE", 10s) && Hold(button, pin, value);
  }
  // No home switches: homing takes the position where the joints stand.
  bool Home() { return Hold("halui.home-all", "halui.joint.2.is-homed", "TRUE", 10s); }
  bool InEstop() {
    return PinIs("halui.estop.is-activated", "TRUE", 5s) &&
           PinIs("halui.machine.is-on", "FALSE", 5s);
  }

  // What the board was told: its output masks and its analog output.
  long BoardOutputs() { return Field(rig.BoardState("device-id"), "outputs-low", 16); }
  long BoardAnalog() { return Field(rig.BoardState("device-id"), "analog-out"); }
  bool BoardShows(long outputs, long analog) {
    return rig.WaitFor([&] { return BoardOutputs() == outputs && BoardAnalog() == analog; }, 5s);
  }

  HalRig rig;
};

TEST_F(LinuxcncMachine, WheelJogsTheJointThenTheAxis) {
  // Detents turned while the machine is off move nothing when it comes on.
  ASSERT_TRUE(Board("enc 1 40"));
  ASSERT_TRUE(PinIs("quilex.1.encoder.1.count", "40", 5s));
  ASSERT_TRUE(MachineOn());
  HalRig::Sleep(300ms);
  EXPECT_EQ(Number("joint.0.pos-fb"), 0.0);

  // Not homed: the wheel jogs joint 0.
  ASSERT_TRUE(Board("enc 1 140"));
  EXPECT_TRUE(NumberIs("joint.0.pos-fb", 100 * kMmPerDetent)) << Pin("joint.0.pos-fb");

  // Homed (where it stands, no switches), the machine is in world mode and
  // the wheel jogs the X axis, backwards as well.
  ASSERT_TRUE(Home());
  ASSERT_TRUE(PinIs("halui.mode.is-teleop", "TRUE", 5s));
  const double home = Number("halui.axis.x.pos-feedback");
  ASSERT_TRUE(Board("enc 1 -110"));
  EXPECT_TRUE(NumberIs("halui.axis.x.pos-feedback", home - 250 * kMmPerDetent))
      << Pin("halui.axis.x.pos-feedback");
  EXPECT_EQ(Number("joint.1.pos-fb"), 0.0);
  EXPECT_EQ(Number("joint.2.pos-fb"), 0.0);
}

TEST_F(LinuxcncMachine, OpenEstopLoopStopsTheMachine) {
  ASSERT_TRUE(MachineOn());
  // The machine-on lamp, board pin 1.
  EXPECT_TRUE(BoardShows(0x1, 0));

  ASSERT_TRUE(Board("pin " + std::to_string(kEstopLoopPin) + " 0"));
  EXPECT_TRUE(InEstop());
  EXPECT_TRUE(BoardShows(0x0, 0));
  // An open loop refuses the reset.
  EXPECT_FALSE(ResetEstop(1s));

  ASSERT_TRUE(Board("pin " + std::to_string(kEstopLoopPin) + " 1"));
  // halui acts on the button's edge: a press before the closed loop has
  // reached the chain is refused like the one above, and a slow machine
  // shows it.
  ASSERT_TRUE(PinIs("iocontrol.0.emc-enable-in", "TRUE", 5s));
  EXPECT_TRUE(ResetEstop());
  EXPECT_TRUE(MachineOn());
}

TEST_F(LinuxcncMachine, KilledComponentTripsTheWatchdog) {
  ASSERT_TRUE(MachineOn());
  const pid_t component = rig.ComponentPid("quilex.1");
  ASSERT_GT(component, 0);
  ASSERT_EQ(::kill(component, SIGKILL), 0);
  ASSERT_TRUE(rig.WaitFor([&] { return HalRig::Exited(component); }, 5s));

  // Its pins keep their last values (the board still reads connected); only
  // the heartbeat stops, and the watchdog opens the chain.
  EXPECT_TRUE(PinIs("watchdog.ok-out", "FALSE", 5s));
  EXPECT_TRUE(InEstop());
  EXPECT_EQ(Pin("quilex.1.connected"), "TRUE");

  // The reset rearms the watchdog, which opens the chain again 30 ms later:
  // the machine does not come on without its component.
  ResetEstop(1s);
  EXPECT_FALSE(MachineOn(1s));
  EXPECT_EQ(Pin("halui.estop.is-activated"), "TRUE");
}

TEST_F(LinuxcncMachine, MdiSpindleCommandsReachTheBoard) {
  ASSERT_TRUE(MachineOn());
  ASSERT_TRUE(Home());  // MDI waits for a homed machine
  // halui.mdi-command-00 is M3 S1000 in the INI file, -01 M5, -02 M4 S1000.
  ASSERT_TRUE(Mdi("halui.mdi-command-00", "spindle.0.on", "TRUE"));
  EXPECT_TRUE(PinIs("quilex.1.gpio.02.out", "TRUE", 5s));
  EXPECT_TRUE(NumberIs("spindle.0.speed-out-abs", 1000.0));
  // Machine lamp and spindle relay (pins 1 and 2), the speed on pin 43.
  EXPECT_TRUE(BoardShows(0x3, kLevelAt1000Rpm)) << rig.BoardState("device-id");

  ASSERT_TRUE(Mdi("halui.mdi-command-01", "spindle.0.on", "FALSE"));
  EXPECT_TRUE(BoardShows(0x1, 0)) << rig.BoardState("device-id");

  // Backwards at the same speed: the direction relay (pin 3) as well.
  ASSERT_TRUE(Mdi("halui.mdi-command-02", "spindle.0.reverse", "TRUE"));
  EXPECT_TRUE(BoardShows(0x7, kLevelAt1000Rpm)) << rig.BoardState("device-id");
}

TEST_F(LinuxcncMachine, UnplugTripsEstopAndOnlyResetRecovers) {
  ASSERT_TRUE(MachineOn());
  ASSERT_TRUE(Board("unplug"));
  EXPECT_TRUE(PinIs("quilex.1.fault", "TRUE", 5s));
  EXPECT_TRUE(InEstop());
  // No reset while the board is away.
  EXPECT_FALSE(ResetEstop(1s));

  // Back, the board is set up again, but the fault stays latched: a board
  // that comes back does not close the chain by itself.
  ASSERT_TRUE(Board("plug"));
  ASSERT_TRUE(PinIs("quilex.1.connected", "TRUE", 10s));
  HalRig::Sleep(300ms);
  EXPECT_EQ(Pin("quilex.1.fault"), "TRUE");
  EXPECT_EQ(Pin("halui.estop.is-activated"), "TRUE");

  // The reset clears the component's latch through user-request-enable,
  // and iocontrol looks at the chain again at once: when the component's
  // next period has not closed it by then (a loaded machine shows it), that
  // press only clears the latch and a second one resets, as at a machine.
  bool reset = ResetEstop(2s);
  EXPECT_TRUE(PinIs("quilex.1.fault", "FALSE", 5s));
  if (!reset) reset = ResetEstop();
  EXPECT_TRUE(reset);
  EXPECT_TRUE(MachineOn());
  EXPECT_TRUE(BoardShows(0x1, 0));
}

TEST_F(LinuxcncMachine, ShutdownTurnsTheBoardOutputsOff) {
  ASSERT_TRUE(MachineOn());
  ASSERT_TRUE(Home());
  ASSERT_TRUE(Mdi("halui.mdi-command-00", "spindle.0.on", "TRUE"));
  ASSERT_TRUE(BoardShows(0x3, kLevelAt1000Rpm)) << rig.BoardState("device-id");
  const pid_t component = rig.ComponentPid("quilex.1");
  ASSERT_GT(component, 0);

  // Enter at the headless display: LinuxCNC shuts down and unloads the
  // component, which turns the board's outputs off on its way out.
  ASSERT_EQ(rig.StopMachine(), 0) << rig.MachineLog();
  EXPECT_TRUE(HalRig::Exited(component));
  EXPECT_TRUE(BoardShows(0x0, 0)) << rig.BoardState("device-id");
  const std::string state = rig.BoardState("device-id");
  EXPECT_EQ(Field(state, "outputs-high", 16), 0) << state;
  // The spindle's PWM duty is the first of the three.
  const std::string pwm = rig.BoardState("pwm");
  EXPECT_EQ(Field(pwm, "duty"), 0) << pwm;
}

}  // namespace
}  // namespace quilex::haltest
