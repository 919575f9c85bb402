// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-hal: a LinuxCNC userspace HAL component for one Quilex board. It
// checks its arguments and the profile before it joins HAL, so a refused
// start leaves no pin behind, then runs the cycle until SIGTERM or SIGINT.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <hal.h>

#include "device/quilex.h"
#include "hal/board_watch.h"
#include "hal/component_host.h"
#include "hal/cycle.h"
#include "hal/hal_pins.h"
#include "hal/options.h"
#include "hal/period_loop.h"
#include "hal/pin_layout.h"
#include "hal/profile_reader.h"
#include "platform/system_hid.h"

namespace {

using namespace quilex::hal;

int Refuse(const std::string& message) {
  std::fprintf(stderr, "quilex-hal: %s\n", message.c_str());
  return 1;
}

// hal_init fails alike for a name in use and for a HAL that is not running;
// a second component under a name of our own tells the two apart.
std::string WhyInitFailed(const std::string& name) {
  const std::string probe = "quilex-hal-probe-" + std::to_string(::getpid());
  const int probeId = hal_init(probe.c_str());
  if (probeId > 0) {
    hal_exit(probeId);
    return "a HAL component named '" + name + "' already exists (give another --name)";
  }
  return "cannot join HAL as '" + name + "': is LinuxCNC's realtime environment running (halrun)?";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (!parsed.options) return Refuse(parsed.error);
  const ComponentOptions& options = *parsed.options;

  ProfileReading reading = ReadProfileSettings(options.profile, options.id);
  if (!reading.settings) return Refuse(reading.error);
  if (!reading.warning.empty()) std::fprintf(stderr, "quilex-hal: %s\n", reading.warning.c_str());
  quilex::PluginSettings& settings = *reading.settings;

  // Taken through a descriptor, so they end the wait between periods at once;
  // blocked before anything else starts so that no thread inherits them open.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) return Refuse("cannot watch for SIGTERM and SIGINT");

  PeriodLoop loop(options.period);

  const int componentId = hal_init(options.name.c_str());
  if (componentId < 0) return Refuse(WhyInitFailed(options.name));

  const PinLayout layout = LayoutFromSettings(settings);
  PinState state = InitialState(layout);
  std::string error;
  std::unique_ptr<HalPins> pins =
      HalPins::Create(componentId, options.name, PinTable(layout, state), error);
  if (!pins) {
    hal_exit(componentId);
    return Refuse(error);
  }

  ComponentHost host([&options](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", options.name.c_str(), line.c_str());
  });
  std::unique_ptr<quilex::HidPlatform> hid = quilex::CreateSystemHidPlatform();
  auto linkOwner = std::make_unique<quilex::Quilex>(settings, host, *hid, options.id);
  quilex::Quilex& link = *linkOwner;
  auto watchOwner = std::make_unique<BoardWatch>(link, *hid);
  BoardWatch& watch = *watchOwner;
  CycleTiming timing;
  timing.replyWait = std::min<std::chrono::microseconds>(
      options.period, std::chrono::milliseconds(quilex::kReadWaitMs));
  ComponentCycle cycle(
      layout, state, link, [&link] { link.SetUpBoard(); },
      [&host](const std::string& text) { host.Note(text); }, timing);
  link.SetReplyHandler(&cycle);
  // Asked for before the board is opened, so that the hidraw backend's
  // writer threads inherit it; a refusal is told and the component carries on.
  if (options.realtime)
    std::fprintf(stderr, "%s: %s\n", options.name.c_str(), UseRealtimeScheduling().c_str());
  // The board is looked for before the component is ready, so that the
  // configuration that waits for it finds `connected` meaningful.
  watch.Discover();
  pins->WriteOutputs();
  hal_ready(componentId);

  loop.Run(signalFd, {
                         [&](PeriodLoop::Clock::time_point now) {
                           if (watch.Service(now)) cycle.NoteFreshSetUp();
                           pins->ReadInputs();
                           cycle.RunPeriod(now);
                           pins->WriteOutputs();
                         },
                         [&watch]() -> const std::vector<int>& { return watch.HotPlugFds(); },
                         [&link] { link.OnHotPlugReadable(); },
                     });

  // Outputs, spindle and spindle PWM off while the board is still ours; the
  // board is let go before the component leaves HAL.
  pins->ReadInputs();
  cycle.SendOff();
  watchOwner.reset();
  linkOwner.reset();
  hid.reset();
  pins.reset();
  hal_exit(componentId);
  ::close(signalFd);
  return 0;
}
