// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform backend for Windows: SetupAPI lists the HID interfaces,
// hid.dll reads their attributes and flushes their queues, the interface
// paths are opened with CreateFile, and arrivals and removals come as
// WM_DEVICECHANGE messages to a window registered for them.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <dbt.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/hid_platform.h"

namespace quilex {

// Interface paths are the system's own (\\?\hid#vid_1dc3&pid_1001&mi_01#...#{guid}).
// Enumeration reads the interface number from the path's "mi_NN" part (two
// hexadecimal digits, any letter case), -1 when there is none; vendor and
// product are not known before a handle is opened, so enumeration gives none
// (Attributes on an opened handle asks hid.dll).
//
// Open accepts only HID interface paths (the \\?\ form ending in the HID
// class GUID) and never creates anything. A reading handle is overlapped:
// Read starts one 65-byte read and waits for it at most the time given; a
// read still outstanding when the wait ends is the one the next Read waits
// for, so no report is lost and two reads never share a buffer. A writing
// handle has a writer thread of its own (winhid_writer.h): Write queues the
// report and waits at most the time given for room, so a board that stopped
// taking reports never holds the caller longer.
//
// FlushInput asks hid.dll to flush the handle's queue and, where that is not
// supported (Wine answers so), reads what is queued now and drops it.
//
// Hot-plug: StartHotPlug registers the notify window (SetNotifyWindow, an
// HWND) for HID interface notifications; the window hands its messages to
// OnWindowMessage, which queues the arrivals and removals of its
// WM_DEVICECHANGE for TakeHotPlugEvents (device_changes.h does the wiring). Paths compare
// without regard to letter case (the system gives them lower-case from
// enumeration and upper-case in notifications): an event names the path in
// the form this backend handed out for it. There are no descriptors to watch.
//
// Used from one thread, the one that owns the notify window.
std::unique_ptr<HidPlatform> CreateWinHidPlatform();

// The interface number that a path's "mi_NN" part gives, -1 without one.
int InterfaceNumberOfPath(std::string_view path);
// True when two interface paths name the same interface (ASCII letters
// compare without regard to case).
bool SameInterfacePath(std::string_view a, std::string_view b);
// The interface path that a DBT_DEVTYP_DEVICEINTERFACE notification carries,
// read within its dbcc_size, in the form it has: the narrow form, or the wide
// one (which Wine sends even to a narrow registration). Nothing when the
// message is not a device-interface notification or its name is cut.
std::optional<std::string> NotificationPath(const DEV_BROADCAST_HDR* header);

}  // namespace quilex
