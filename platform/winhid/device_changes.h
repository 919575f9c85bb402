// SPDX-License-Identifier: GPL-2.0-or-later
// Hands the device window's WM_DEVICECHANGE messages to the HID platform and
// the hot-plug events they carry to the link, on the window's thread (the
// host's UI thread), between passes.
#pragma once

#include "device/hid_platform.h"

namespace quilex {

class Quilex;
class Win32TimerWindow;

// Makes `window` the notify window of `hid` and installs the window's
// message handler: every WM_DEVICECHANGE is answered TRUE; one that queued an
// arrival or a removal is handled by quilex at once. None of the three is
// owned; the window must not outlive the other two.
void RouteDeviceChanges(Win32TimerWindow& window, HidPlatform& hid, Quilex& quilex);

}  // namespace quilex
