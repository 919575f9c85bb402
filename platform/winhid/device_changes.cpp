// SPDX-License-Identifier: GPL-2.0-or-later
// The WM_DEVICECHANGE handler of the device window.
#include "platform/winhid/device_changes.h"

#include <windows.h>

#include "device/quilex.h"
#include "platform/win32/timer_window_win32.h"

namespace quilex {

// Ties the window's messages to the HID backend and then to the link; it has to run before
// StartHotPlug, which in WinHid fails while no notify window is set.
void RouteDeviceChanges(Win32TimerWindow& window, HidPlatform& hid, Quilex& quilex) {
  hid.SetNotifyWindow(window.Handle());
  window.SetMessageHandler([&hid, &quilex](void*, unsigned message, uintptr_t wParam,
                                           intptr_t lParam, intptr_t* result) {
    // On false, OnMessage passes the message on to DefWindowProcA.
    if (message != WM_DEVICECHANGE) return false;
    if (hid.OnWindowMessage(message, wParam, lParam)) quilex.OnHotPlugReadable();
    *result = TRUE;
    return true;
  });
}

}  // namespace quilex
