// SPDX-License-Identifier: GPL-2.0-or-later
// The device object's invisible window on Windows: a hidden child of the
// host's view whose 25 ms window timer drives the link's receive step on the
// host's UI thread. Other window messages (the device-change notifications
// of the HID backend) reach the link through a handler that the backend
// installs (SetMessageHandler): the window itself knows nothing of HID.
#pragma once

#include <functional>

#include "device/device_window.h"

namespace quilex {

class Quilex;

// A window message the window does not handle itself. Returns true when it
// was handled, and then sets *result.
using WindowMessageHandler = std::function<bool(void* hwnd, unsigned message, uintptr_t wParam,
                                                intptr_t lParam, intptr_t* result)>;

class Win32TimerWindow final : public DeviceWindow {
 public:
  // Child style only (not visible), rectangle 0,0,10,10 in the parent's
  // coordinates, control ID 1, no title. parentHwnd may be null (then a
  // message-only window, so that the timer still runs). quilex is not owned
  // and must outlive the window.
  Win32TimerWindow(void* parentHwnd, Quilex& quilex);
  ~Win32TimerWindow() override;
  Win32TimerWindow(const Win32TimerWindow&) = delete;
  Win32TimerWindow& operator=(const Win32TimerWindow&) = delete;

  void StartReceiveTimer(int periodMs) override;
  void WatchHotPlug() override;
  void StopWatching() override;

  void SetMessageHandler(WindowMessageHandler handler) { m_handler = std::move(handler); }
  void* Handle() const { return m_hwnd; }
  bool TimerRunning() const { return m_timerRunning; }

  // For the window procedure.
  intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

 private:
  Quilex& m_quilex;
  void* m_hwnd = nullptr;
  bool m_timerRunning = false;
  WindowMessageHandler m_handler;
};

}  // namespace quilex
