// SPDX-License-Identifier: GPL-2.0-or-later
// The exchange's view of a Win32 dialog: controls by their ids, 8-bit text in
// the host's code page through the A functions, trackbar positions, and the
// warning box of a failed take.
#pragma once

#include <windows.h>

#include <string>

#include "ui/exchange.h"

namespace quilex::win32ui {

class DialogControls final : public quilex::DialogControls {
 public:
  explicit DialogControls(HWND dialog) : m_dialog(dialog) {}

  HWND Dialog() const { return m_dialog; }

  // Check boxes and radio buttons alike: a radio group is its buttons, each
  // checked or cleared on its own, so that a group with none checked shows.
  bool Checked(int id) const override;
  void SetChecked(int id, bool checked) override;
  std::string Text(int id) const override;
  void SetText(int id, const std::string& text) override;
  int Position(int id) const override;
  void SetPosition(int id, int position) override;
  // A warning box owned by the dialog, with the dialog's caption; then the
  // focus goes to the control, an edit with its whole text selected.
  void ReportFailure(int id, const std::string& message) override;

 private:
  HWND m_dialog;
};

// A window's text through the A functions, however long.
std::string WindowTextOf(HWND window);

// Limits a message edit to kMaxMessageChars typed characters, but never cuts
// a longer text put there (its take then fails with the message). A typed
// character that the host's code page has not got is refused, so the edit
// never holds what the plug-in cannot keep.
void LimitMessageEdit(HWND edit);

}  // namespace quilex::win32ui
