// SPDX-License-Identifier: GPL-2.0-or-later
// One board model for both hosts: for each profile of the table the plug-in
// (the real module in vexa-sim) and the HAL component (its core: profile
// read, layout, device link and cycle, without HAL) each drive an emulated
// board. The set-up at connect must reach the board byte for byte the same,
// and for the same inputs both must send the same outputs and duties, except
// for a percentage beyond 0..100, which the component holds to the period.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device/board.h"
#include "device/quilex.h"
#include "hal/board_watch.h"
#include "hal/component_host.h"
#include "hal/cycle.h"
#include "hal/pin_layout.h"
#include "hal/profile_reader.h"
#include "platform/vhid/vhid_platform.h"
#include "sim/device/board_model.h"
#include "sim/device/emulated_board.h"
#include "sim/device/wire_hex.h"
#include "tests/integration/host_profiles.h"

namespace {

using quilex::hal::PinLayout;
using quilex::hal::PinState;
using quilex::testing::HostsCase;
using quilex::testing::kBaseLed;
using quilex::testing::kHostsCases;
using quilex::testing::ProfileXml;

using Trace = std::vector<std::string>;

std::optional<uint8_t> CodeOf(const std::string& line) {
  const auto bytes = quilexsim::HexBytes(line);
  if (!bytes || bytes->size() != quilex::kReportSize) return std::nullopt;
  return (*bytes)[1];
}

// The set-up at connect: every report before the first input poll.
Trace SetUpOf(const Trace& trace) {
  Trace setUp;
  for (const std::string& line : trace) {
    if (CodeOf(line) == 0xCC) break;
    setUp.push_back(line);
  }
  return setUp;
}

// The first report with this code after the set-up.
std::optional<std::string> FirstAfterSetUp(const Trace& trace, uint8_t code) {
  const std::size_t from = SetUpOf(trace).size();
  for (std::size_t i = from; i < trace.size(); ++i)
    if (CodeOf(trace[i]) == code) return trace[i];
  return std::nullopt;
}

// The board's own decoder, apart from the plug-in's builders.
std::optional<quilexsim::PwmSetup> DecodedPwm(const std::string& line) {
  const auto bytes = quilexsim::HexBytes(line);
  if (!bytes || bytes->size() != quilex::kReportSize) return std::nullopt;
  quilexsim::BoardState state;
  quilexsim::ApplyReport(state, std::span<const uint8_t, 64>(bytes->data(), 64));
  return state.pwm;
}

bool WriteFile(const QString& path, const std::string& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

class TwoHosts : public ::testing::TestWithParam<HostsCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(Path("plugin.xml"), ProfileXml(GetParam())));
    ASSERT_TRUE(WriteFile(Path("component.xml"), ProfileXml(GetParam())));
    ASSERT_TRUE(QDir(dir.path()).mkpath("bus"));
  }

  QString Path(const QString& name) const { return dir.filePath(name); }

  // The component's core as quilex-hal runs it; the inputs are the pins it
  // offers: every other gpio.NN.out on (the odd pins), spindle.speed and
  // pwm.1.duty at the case's value. Returns what the board received.
  Trace RunComponent(const PinLayout& layout) {
    quilexsim::BoardOptions options;
    options.deviceId = 1;
    options.busDir = Path("bus").toStdString();
    quilexsim::EmulatedBoard board(options);
    if (!board.Start()) {
      ADD_FAILURE() << "the emulated board did not start";
      return {};
    }
    const quilex::hal::ProfileReading reading =
        quilex::hal::ReadProfileSettings(Path("component.xml").toStdString(), 1);
    if (!reading.settings) {
      ADD_FAILURE() << reading.error;
      return {};
    }
    quilex::PluginSettings settings = *reading.settings;
    PinState state = quilex::hal::InitialState(layout);
    for (int p = 1; p <= quilex::kBoardPinCount; p += 2)
      state.out[static_cast<std::size_t>(p - 1)] =
          layout.board.output[static_cast<std::size_t>(p - 1)];
    state.spindleEnable = true;
    state.spindleSpeed = GetParam().spindle;
    state.pwmDuty[0] = GetParam().spindle;

    quilex::hal::ComponentHost host([](const std::string&) {});
    auto hid = quilex::CreateVirtualBusPlatform(options.busDir);
    quilex::Quilex link(settings, host, *hid, 1);
    quilex::hal::BoardWatch watch(link, *hid);
    quilex::hal::ComponentCycle cycle(
        layout, state, link, [&link] { link.SetUpBoard(); }, [](const std::string&) {});
    link.SetReplyHandler(&cycle);
    // The ID reply may come after the link's wait on a loaded machine: the
    // component then looks again, as its loop does.
    bool bound = false;
    for (int attempt = 0; attempt < 5 && !bound; ++attempt) {
      board.ClearTrace();
      bound = watch.Discover();
    }
    if (!bound) {
      ADD_FAILURE() << "the component did not bind its board";
      return {};
    }
    auto now = quilex::hal::Clock::now();
    for (int period = 0; period < 50 && !state.connected; ++period) {
      now += std::chrono::milliseconds(1);
      cycle.RunPeriod(now);
    }
    EXPECT_TRUE(state.connected);
    // One more period: its poll replies show the board has taken every
    // report before them.
    cycle.RunPeriod(now + std::chrono::milliseconds(1));
    return board.Trace();
  }

  // The real module in vexa-sim, with the same inputs as host LEDs and DRO 99.
  Trace RunPlugIn(const PinLayout& layout) {
    std::string leds = "\"11\": true, \"164\": true";
    for (int p = 1; p <= quilex::kBoardPinCount; p += 2) {
      if (layout.board.output[static_cast<std::size_t>(p - 1)])
        leds += ", \"" + std::to_string(kBaseLed + p - 1) + "\": true";
    }
    char dro[64];
    std::snprintf(dro, sizeof dro, "%.17g", GetParam().spindle);
    if (!WriteFile(Path("host-state.json"),
                   "{\"leds\": {" + leds + "}, \"dros\": {\"99\": " + dro + "}}")) {
      ADD_FAILURE() << "cannot write the host state";
      return {};
    }
    // A module whose board's ID reply came after the 10 ms wait has no
    // board: it is started over.
    for (int attempt = 0; attempt < 3; ++attempt) {
      QFile::remove(Path("traces/board1.trace"));
      QFile::remove(Path("plugin.xml"));
      if (!WriteFile(Path("plugin.xml"), ProfileXml(GetParam()))) break;
      QProcess host;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("XDG_RUNTIME_DIR", Path("run"));
      env.insert("XDG_DATA_HOME", Path("data"));
      env.insert("QT_QPA_PLATFORM", "offscreen");
      env.remove("DISPLAY");
      env.remove("WAYLAND_DISPLAY");
      host.setProcessEnvironment(env);
      host.start(
          VEXA_SIM_PATH,
          {"--plugin", QUILEX1_PATH, "--emulate", "1", "--profile", Path("plugin.xml"),
           "--host-state", Path("host-state.json"), "--passes", "2", "--rate", "50", "--headless",
           "--quiet", "--trace-dir", Path("traces"), "--state-json", Path("state.json")});
      if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished();
        ADD_FAILURE() << "vexa-sim did not finish";
        return {};
      }
      if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0) {
        ADD_FAILURE() << host.readAllStandardError().toStdString();
        return {};
      }
      QFile stateFile(Path("state.json"));
      if (!stateFile.open(QIODevice::ReadOnly)) continue;
      const QJsonObject hostState = QJsonDocument::fromJson(stateFile.readAll()).object();
      if (hostState.value("status").toString() != "Quilex IO Device up and running.") continue;
      QFile traceFile(Path("traces/board1.trace"));
      if (!traceFile.open(QIODevice::ReadOnly)) break;
      Trace trace;
      for (const QByteArray& line : traceFile.readAll().split('\n'))
        if (!line.isEmpty()) trace.push_back(line.toStdString());
      return trace;
    }
    ADD_FAILURE() << "the plug-in did not bind its board";
    return {};
  }

  QTemporaryDir dir;
};

TEST_P(TwoHosts, SetUpIsByteIdenticalAndOutputsAgree) {
  const HostsCase& c = GetParam();
  const quilex::hal::ProfileReading reading =
      quilex::hal::ReadProfileSettings(Path("component.xml").toStdString(), 1);
  ASSERT_TRUE(reading.settings) << reading.error;
  const PinLayout layout = quilex::hal::LayoutFromSettings(*reading.settings);

  const Trace component = RunComponent(layout);
  const Trace plugIn = RunPlugIn(layout);
  ASSERT_FALSE(component.empty());
  ASSERT_FALSE(plugIn.empty());

  const Trace setUp = SetUpOf(plugIn);
  ASSERT_GE(setUp.size(), 2U) << "ID query and at least the LCD set-up";
  EXPECT_EQ(setUp, SetUpOf(component));

  // The digital outputs and the spindle's analog level: the same reports.
  for (const uint8_t code : {uint8_t{0x42}, uint8_t{0x43}}) {
    const auto p = FirstAfterSetUp(plugIn, code);
    ASSERT_TRUE(p) << "no report " << int{code} << " from the plug-in";
    EXPECT_EQ(p, FirstAfterSetUp(component, code)) << "report " << int{code};
  }
  EXPECT_EQ(FirstAfterSetUp(plugIn, 0x41), FirstAfterSetUp(component, 0x41));

  const auto p = FirstAfterSetUp(plugIn, 0xCB);
  const auto k = FirstAfterSetUp(component, 0xCB);
  ASSERT_TRUE(p && k) << "a PWM set-up from each host";
  const auto plugInPwm = DecodedPwm(*p);
  const auto componentPwm = DecodedPwm(*k);
  ASSERT_TRUE(plugInPwm && componentPwm) << "the board took both PWM set-ups";
  EXPECT_EQ(plugInPwm->channelMask, componentPwm->channelMask);
  EXPECT_EQ(plugInPwm->period, componentPwm->period);
  EXPECT_EQ(plugInPwm->duty[0], componentPwm->duty[0]) << "the spindle's duty";
  // Contrast and back-light: the same duty for 0..100 %; beyond, the plug-in
  // sends the profile's value (400 a percent, its low 32 bits) and the
  // component the nearest end of the period.
  const int percents[] = {c.contrast, c.backLight};
  for (int n = 0; n < 2; ++n) {
    const int percent = percents[n];
    const auto channel = static_cast<std::size_t>(n + 1);
    const auto asStored = static_cast<uint32_t>(int64_t{percent} * 400);
    EXPECT_EQ(plugInPwm->duty[channel], asStored) << "channel " << n + 2;
    const uint32_t held = percent < 0 ? 0 : percent > 100 ? 40000 : asStored;
    EXPECT_EQ(componentPwm->duty[channel], held) << "channel " << n + 2;
  }
  if (c.contrast >= 0 && c.contrast <= 100 && c.backLight >= 0 && c.backLight <= 100) {
    EXPECT_EQ(p, k) << "within 0..100 % the PWM set-ups are byte-identical";
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, TwoHosts, ::testing::ValuesIn(kHostsCases),
                         [](const ::testing::TestParamInfo<HostsCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
