// SPDX-License-Identifier: GPL-2.0-or-later
// The Win32 I/O monitor with its real thread and dialog, driven from the
// test's thread as another program would: the pin states it shows from the
// test's own atomic words, freezing while unplugged, one window for
// overlapping starts, a fresh window on a new thread after each way of
// closing it, and StopMonitor ending both window and thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_driver.h"
#include "ui/dialog_texts.h"
#include "ui/ui_api.h"

namespace quilex {
namespace {

namespace gui = quilex::testing::gui;

constexpr int kOkId = 1;

// What the monitor reads, owned by the test as the device object owns it.
struct Inputs {
  std::atomic<bool> active{true};
  std::atomic<uint32_t> low{0};
  std::atomic<uint32_t> high{0};
  MonitorSource Source() const { return {&active, &low, &high}; }
};

// The indicators as the window shows them, bit p-1 for pin p.
uint64_t Shown(HWND monitor) {
  uint64_t states = 0;
  for (int pin = 1; pin <= kMonitorPins; ++pin)
    if (gui::IsChecked(monitor, MonitorIndicatorId(pin))) states |= uint64_t{1} << (pin - 1);
  return states;
}

std::string Pins(uint64_t states) {
  std::string out;
  for (int pin = 1; pin <= kMonitorPins; ++pin)
    if ((states >> (pin - 1)) & 1u) out += (out.empty() ? "" : " ") + std::to_string(pin);
  return out.empty() ? "none" : out;
}

struct CaptionSearch {
  std::string caption;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectCaptioned(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<CaptionSearch*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
      gui::WindowText(window) == search->caption)
    search->found.push_back(window);
  return TRUE;
}

// Visible top-level windows of this process with this caption.
std::vector<HWND> WindowsCaptioned(const std::string& caption) {
  CaptionSearch search{caption, {}};
  EnumWindows(&CollectCaptioned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The thread that runs a window. The handle held keeps its identifier from
// being given to a newer thread while the test compares them.
class ThreadOf {
 public:
  explicit ThreadOf(HWND window)
      : m_id(GetWindowThreadProcessId(window, nullptr)),
        m_handle(OpenThread(SYNCHRONIZE, FALSE, m_id)) {}
  ~ThreadOf() {
    if (m_handle != nullptr) CloseHandle(m_handle);
  }
  ThreadOf(const ThreadOf&) = delete;
  ThreadOf& operator=(const ThreadOf&) = delete;
  DWORD Id() const { return m_id; }
  bool Ended() const {
    return m_handle != nullptr && WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0;
  }

 private:
  DWORD m_id;
  HANDLE m_handle;
};

HWND OpenMonitor(IoMonitor& monitor, const Inputs& inputs, int instance = 1) {
  monitor.StartMonitor(inputs.Source(), instance);
  return gui::WaitForWindow(MonitorCaption(instance));
}

TEST(Win32Monitor, ShowsTheInputWordsPinForPin) {
  Inputs inputs;
  IoMonitor monitor;
  HWND w = OpenMonitor(monitor, inputs);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gui::WindowText(w), "Quilex1 Data Diagnostics v. 7.6 ");
  EXPECT_EQ(GetParent(w), nullptr);
  EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
  for (int pin = 1; pin <= kMonitorPins; ++pin) {
    ASSERT_NE(GetDlgItem(w, MonitorIndicatorId(pin)), nullptr) << "pin " << pin;
    EXPECT_EQ(gui::ControlText(w, MonitorIndicatorId(pin)), " ") << "pin " << pin;
  }

  struct Case {
    const char* what;
    uint32_t low, high;
    uint64_t shown;
  };
  const Case cases[] = {
      {"pin 1 alone", 0x00000001u, 0, uint64_t{1}},
      {"pin 32 alone", 0x80000000u, 0, uint64_t{1} << 31},
      {"pin 33 alone: the first indicator of 33 - 40", 0, 0x00000001u, uint64_t{1} << 32},
      {"pin 55 alone", 0, 0x00400000u, uint64_t{1} << 54},
      {"bits 23 to 31 of the high word have no pin", 0, 0xFF800000u, 0},
      {"every pin", 0xFFFFFFFFu, 0xFFFFFFFFu, (uint64_t{1} << 55) - 1},
      {"a pattern across both words", 0x0000F00Fu, 0x00050003u, 0x0005'0003'0000'F00Full},
      {"all low again", 0, 0, 0},
  };
  for (const Case& c : cases) {
    inputs.low = c.low;
    inputs.high = c.high;
    EXPECT_TRUE(gui::WaitUntil([&] { return Shown(w) == c.shown; }))
        << c.what << ": shows pins " << Pins(Shown(w)) << ", wanted " << Pins(c.shown);
  }
  inputs.high = 1;
  ASSERT_TRUE(gui::WaitUntil([&] { return Shown(w) == uint64_t{1} << 32; }));
  EXPECT_TRUE(gui::IsChecked(w, 4129));
  EXPECT_FALSE(gui::IsChecked(w, 4128));
  EXPECT_FALSE(gui::IsChecked(w, 4130));
  monitor.StopMonitor();
}

TEST(Win32Monitor, CaptionCarriesTheInstanceNumber) {
  Inputs inputs;
  IoMonitor monitor;
  HWND w = OpenMonitor(monitor, inputs, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gui::WindowText(w), "Quilex3 Data Diagnostics v. 7.6 ");
  monitor.StopMonitor();
}

TEST(Win32Monitor, FrozenWhileInactiveAndAClickLastsUntilTheNextTick) {
  Inputs inputs;
  inputs.high = 1;
  IoMonitor monitor;
  HWND w = OpenMonitor(monitor, inputs);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(gui::WaitUntil([&] { return Shown(w) == uint64_t{1} << 32; }));

  inputs.active = false;
  inputs.low = 0xFFFFFFFFu;
  inputs.high = 2;
  Sleep(450);  // four ticks and more
  EXPECT_EQ(Shown(w), uint64_t{1} << 32) << "shows pins " << Pins(Shown(w));
  // With the refresh frozen a click shows as it is.
  gui::Click(w, MonitorIndicatorId(2));
  EXPECT_TRUE(gui::WaitUntil([&] { return gui::IsChecked(w, MonitorIndicatorId(2)); }));
  EXPECT_TRUE(gui::IsChecked(w, 4129)) << "indicators are not one group";

  inputs.active = true;
  EXPECT_TRUE(gui::WaitUntil([&] { return Shown(w) == MonitorStates(0xFFFFFFFFu, 2); }))
      << "shows pins " << Pins(Shown(w));
  // Live again: a click holds only until the next tick. Sent, so that the
  // click has been taken when the wait starts.
  SendMessageA(GetDlgItem(w, 4129), BM_CLICK, 0, 0);
  EXPECT_TRUE(gui::WaitUntil([&] { return !gui::IsChecked(w, 4129); }, 1000));
  monitor.StopMonitor();
}

TEST(Win32Monitor, OverlappingStartsOpenOneWindow) {
  Inputs inputs;
  IoMonitor monitor;
  const std::string caption = MonitorCaption(1);
  // The second start comes before the first thread has made its window.
  monitor.StartMonitor(inputs.Source(), 1);
  monitor.StartMonitor(inputs.Source(), 1);
  HWND w = gui::WaitForWindow(caption);
  ASSERT_NE(w, nullptr);
  Sleep(500);
  EXPECT_EQ(WindowsCaptioned(caption).size(), 1u);
  // Chosen again while open: nothing happens.
  monitor.StartMonitor(inputs.Source(), 1);
  Sleep(500);
  ASSERT_EQ(WindowsCaptioned(caption).size(), 1u);
  EXPECT_EQ(WindowsCaptioned(caption).front(), w);
  EXPECT_TRUE(monitor.IsOpen());
  monitor.StopMonitor();
  EXPECT_TRUE(WindowsCaptioned(caption).empty());
}

TEST(Win32Monitor, EveryWayOfClosingEndsTheThreadAndTheNextStartIsFresh) {
  struct Case {
    const char* how;
    void (*close)(HWND monitor);
  };
  const Case cases[] = {
      {"OK", [](HWND m) { gui::Click(m, kOkId); }},
      {"Escape",
       [](HWND m) {
         PostMessageA(m, WM_KEYDOWN, VK_ESCAPE, 0);
         PostMessageA(m, WM_KEYUP, VK_ESCAPE, 0);
       }},
      {"the close box", [](HWND m) { PostMessageA(m, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  Inputs inputs;
  inputs.low = 0x5;
  IoMonitor monitor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    HWND first = OpenMonitor(monitor, inputs);
    ASSERT_NE(first, nullptr);
    const ThreadOf firstThread(first);
    ASSERT_NE(firstThread.Id(), 0u);
    EXPECT_NE(firstThread.Id(), GetCurrentThreadId());
    ASSERT_TRUE(gui::WaitUntil([&] { return Shown(first) == 0x5; }));
    c.close(first);
    ASSERT_TRUE(gui::WaitUntilGone(first));
    EXPECT_TRUE(gui::WaitUntil([&] { return firstThread.Ended(); }));
    EXPECT_TRUE(gui::WaitUntil([&] { return !monitor.IsOpen(); }));

    HWND second = OpenMonitor(monitor, inputs);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(GetWindowThreadProcessId(second, nullptr), firstThread.Id());
    EXPECT_TRUE(gui::WaitUntil([&] { return Shown(second) == 0x5; })) << "the new window refreshes";
    monitor.StopMonitor();
  }
}

TEST(Win32Monitor, StopMonitorClosesTheWindowAndEndsItsThread) {
  Inputs inputs;
  IoMonitor monitor;
  HWND w = OpenMonitor(monitor, inputs);
  ASSERT_NE(w, nullptr);
  const ThreadOf thread(w);
  monitor.StopMonitor();
  // Both are gone when it returns: nothing reads the source any more.
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(thread.Ended());
  EXPECT_FALSE(monitor.IsOpen());

  // Stopped before its window was made: no window comes afterwards.
  monitor.StartMonitor(inputs.Source(), 1);
  monitor.StopMonitor();
  EXPECT_EQ(gui::WaitForWindow(MonitorCaption(1), 0, 500), nullptr);

  // And the destructor stops an open one.
  std::unique_ptr<ThreadOf> lastThread;
  {
    IoMonitor scoped;
    HWND open = OpenMonitor(scoped, inputs);
    ASSERT_NE(open, nullptr);
    lastThread = std::make_unique<ThreadOf>(open);
  }
  EXPECT_TRUE(lastThread->Ended());
  EXPECT_TRUE(WindowsCaptioned(MonitorCaption(1)).empty());
}

}  // namespace
}  // namespace quilex
