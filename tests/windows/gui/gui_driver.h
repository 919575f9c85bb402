// SPDX-License-Identifier: GPL-2.0-or-later
// Driving Win32 dialogs from a test, as a user would, from a thread other
// than the one that runs them: find a window, type into an edit, click a
// button, answer a message box, see where the focus went, take a picture.
// Every wait polls with a limit and returns null or false when it is out.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

namespace quilex::testing::gui {

inline constexpr int kWait = 10000;  // ms

// Polls until the condition holds (true) or the time is out (false).
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWait);

// A visible top-level window with exactly this caption, of that thread (or
// of any, when 0).
HWND WaitForWindow(const std::string& caption, DWORD threadId = 0, int timeoutMs = kWait);
// A top-level window of this class in that process, shown or not (a host's
// main window may never be shown).
HWND WaitForWindowOfClass(const std::string& className, DWORD processId, int timeoutMs = kWait);
// A visible message box (class #32770 with the box's text static) of that
// thread, other than `besides`.
HWND WaitForMessageBox(DWORD threadId, HWND besides = nullptr, int timeoutMs = kWait);
// The message of a message box.
std::string MessageBoxText(HWND box);
bool WaitUntilGone(HWND window, int timeoutMs = kWait);

std::string WindowText(HWND window);
std::string ClassOf(HWND window);
std::string ControlText(HWND dialog, int id);
// WM_SETTEXT, sent: the text is in the control when this returns.
void SetControlText(HWND dialog, int id, const std::string& text);
// BM_CLICK, posted: returns at once, so that a click that opens a modal
// window does not hold the test's thread.
void Click(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);
// The control that has the keyboard focus on that thread, or 0.
int FocusedControlId(DWORD threadId);
// EM_GETSEL of an edit: start and end of the selection.
std::pair<int, int> Selection(HWND dialog, int id);

// The window as shown, with its frame, to $QUILEX_SCREENSHOT_DIR/<name>.bmp
// (the runner makes it a .png). False when the variable is not set or the
// picture could not be taken.
bool SavePicture(HWND window, const std::string& name);

}  // namespace quilex::testing::gui
