// SPDX-License-Identifier: GPL-2.0-or-later
// What the Win32 views of the dialogs share: the module that holds their
// templates, and the pieces one dialog opens from another (the About boxes,
// the web pages). The configuration dialog and the monitor are reached
// through ui/ui_api.h, as on Linux.
#pragma once

#include <windows.h>

#include <string>

#include "ui/dialog_texts.h"

namespace quilex::win32ui {

// The module this code is linked into (the plug-in's DLL, or a test
// program): its resources hold the dialog templates, the bitmaps and the
// manifest.
HINSTANCE ResourceModule();

// The module's common-controls manifest (resource 2) made the calling
// thread's activation context while the scope lasts, so that the dialogs
// made inside it take the system's controls and look. Activation contexts
// are per thread. Without it the dialogs still work, in the older look.
class ManifestScope {
 public:
  ManifestScope();
  ~ManifestScope();
  ManifestScope(const ManifestScope&) = delete;
  ManifestScope& operator=(const ManifestScope&) = delete;

 private:
  HANDLE m_context = INVALID_HANDLE_VALUE;
  ULONG_PTR m_cookie = 0;
};

// Runs one About box modally with no parent window.
void ShowAboutBox(Party party);

// Opens a web address with the shell's "open" verb; the result is ignored.
void OpenWebAddress(const std::string& url);

}  // namespace quilex::win32ui
