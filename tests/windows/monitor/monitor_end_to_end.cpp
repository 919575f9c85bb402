// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O monitor as a user meets it: vexa-winhost runs Quilex1.dll against
// the emulated board (started by monitor_end_to_end.sh), its menu item opens
// the monitor, and this program, another process on the same desktop, sets
// the board's pins through the emulator's command file and reads the
// indicators. The host must go on cycling while the monitor is open, and
// its StopPlug must close the monitor.
// Usage: monitor_end_to_end HOST.exe PLUGIN.dll PROFILE BOARD-COMMANDS
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "gui/gui_driver.h"
#include "sim/winhost/winhost_window.h"
#include "ui/dialog_texts.h"

namespace quilex {
namespace {

namespace gui = quilex::testing::gui;

struct Arguments {
  std::string host, plugin, profile, boardCommands;
};
Arguments g_args;

constexpr int kTickMs = 100;
constexpr int kHostRate = 50;  // Update calls a second

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// One line to the emulator, as a user types it at its prompt.
bool TellBoard(const std::string& line) {
  std::ofstream out(g_args.boardCommands, std::ios::app | std::ios::binary);
  out << line << '\n';
  out.flush();
  return static_cast<bool>(out);
}

uint64_t Shown(HWND monitor) {
  uint64_t states = 0;
  for (int pin = 1; pin <= kMonitorPins; ++pin)
    if (gui::IsChecked(monitor, MonitorIndicatorId(pin))) states |= uint64_t{1} << (pin - 1);
  return states;
}

// The host's main window (never shown): found by its class in its process.
HWND WaitForFrame(DWORD process) {
  return gui::WaitForWindowOfClass(winhost::kFrameClassName, process);
}

// The host running, and ended with its process when the test is done.
class HostProcess {
 public:
  bool Start() {
    std::string command = "\"" + g_args.host + "\" --plugin \"" + g_args.plugin +
                          "\" --profile \"" + g_args.profile + "\" --rate " +
                          std::to_string(kHostRate) + " --trigger \"Quilex1 IO Mon..\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &m_info) != 0;
  }
  ~HostProcess() {
    if (m_info.hProcess == nullptr) return;
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(m_info.hProcess, 9);
    CloseHandle(m_info.hProcess);
    CloseHandle(m_info.hThread);
  }
  HostProcess() = default;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  DWORD Id() const { return m_info.dwProcessId; }
  DWORD MainThread() const { return m_info.dwThreadId; }
  // Its exit code once it has ended within the time, else nothing.
  bool Ended(int ms, DWORD* code) const {
    if (WaitForSingleObject(m_info.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(m_info.hProcess, code) != 0;
  }

 private:
  PROCESS_INFORMATION m_info{};
};

TEST(Win32MonitorInTheHost, UpdatesFromTheEmulatedBoardWhileTheHostCycles) {
  HostProcess host;
  ASSERT_TRUE(host.Start()) << "cannot start " << g_args.host;
  HWND frame = WaitForFrame(host.Id());
  ASSERT_NE(frame, nullptr) << "the host made no main window";
  const UINT passCount = RegisterWindowMessageA(winhost::kPassCountMessageName);
  ASSERT_NE(passCount, 0u);
  auto passes = [&] { return static_cast<long>(SendMessageA(frame, passCount, 0, 0)); };

  // The host chooses the menu item after its first pass.
  HWND monitor = gui::WaitForWindow(MonitorCaption(1));
  ASSERT_NE(monitor, nullptr) << "\"Quilex1 IO Mon..\" opened no monitor";
  DWORD monitorProcess = 0;
  const DWORD monitorThread = GetWindowThreadProcessId(monitor, &monitorProcess);
  EXPECT_EQ(monitorProcess, host.Id());
  EXPECT_NE(monitorThread, host.MainThread()) << "the monitor runs on the host's own thread";
  EXPECT_EQ(Shown(monitor), 0u) << "no pin is high yet";

  // The board's pin goes high and low again, each seen within a few ticks.
  struct Step {
    int pin;
    bool high;
  };
  for (const Step& step : {Step{33, true}, Step{33, false}, Step{5, true}, Step{5, false}}) {
    const std::string command = "pin " + std::to_string(step.pin) + (step.high ? " 1" : " 0");
    const auto start = Clock::now();
    ASSERT_TRUE(TellBoard(command)) << "cannot write " << g_args.boardCommands;
    EXPECT_TRUE(gui::WaitUntil(
        [&] { return gui::IsChecked(monitor, MonitorIndicatorId(step.pin)) == step.high; }, 3000))
        << command << ": the indicator did not follow within 3 s";
    const int ms = MsSince(start);
    std::printf("%s: shown after %d ms (%.1f ticks)\n", command.c_str(), ms,
                static_cast<double>(ms) / kTickMs);
    EXPECT_EQ(Shown(monitor) & ~(uint64_t{1} << (step.pin - 1)), 0u)
        << command << ": other pins lit";
  }

  // The host goes on while the monitor is open.
  const long before = passes();
  Sleep(1000);
  const long after = passes();
  std::printf("host passes: %ld in 1 s with the monitor open (rate %d asked)\n", after - before,
              kHostRate);
  EXPECT_GE(after - before, 10) << "the host's update cycle stalled while the monitor is open";

  // Some pins on for the picture: 1, 3, 8, 12, 20, 33, 41 and 55.
  const uint64_t some = (uint64_t{1} << 0) | (uint64_t{1} << 2) | (uint64_t{1} << 7) |
                        (uint64_t{1} << 11) | (uint64_t{1} << 19) | (uint64_t{1} << 32) |
                        (uint64_t{1} << 40) | (uint64_t{1} << 54);
  char mask[32];
  std::snprintf(mask, sizeof mask, "mask %llx", static_cast<unsigned long long>(some));
  ASSERT_TRUE(TellBoard(mask));
  EXPECT_TRUE(gui::WaitUntil([&] { return Shown(monitor) == some; }, 3000));
  EXPECT_TRUE(gui::SavePicture(monitor, "win32-monitor"));

  // The host stops with the monitor open: StopPlug closes it (the host
  // exits with 3 when a window of the plug-in outlives StopPlug).
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_TRUE(gui::WaitUntilGone(monitor)) << "the monitor outlived the plug-in's stop";
  DWORD code = 0;
  ASSERT_TRUE(host.Ended(gui::kWait, &code)) << "the host did not end";
  EXPECT_EQ(code, 0u) << "the host's exit code (3: a window outlived StopPlug)";
}

}  // namespace
}  // namespace quilex

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: monitor_end_to_end HOST.exe PLUGIN.dll PROFILE BOARD-COMMANDS\n");
    return 2;
  }
  quilex::g_args = {argv[1], argv[2], argv[3], argv[4]};
  return RUN_ALL_TESTS();
}
