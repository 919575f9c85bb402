// SPDX-License-Identifier: GPL-2.0-or-later
// Control access for the exchange over a Win32 dialog's controls.
#include "ui/win32/win32_controls.h"

#include <commctrl.h>

#include <cwchar>
#include <string_view>

namespace quilex::win32ui {
namespace {

bool IsEdit(HWND control) {
  char name[16] = {};
  GetClassNameA(control, name, sizeof name);
  return lstrcmpiA(name, "Edit") == 0;
}

// Whether the character has one byte of its own in the system's ANSI code
// page, the one the A functions (and so the host) use; the conversion's
// default character would stand for anything else.
bool InAnsiCodePage(wchar_t ch) {
  char bytes[4] = {};
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &ch, 1, bytes, sizeof bytes,
                                    nullptr, &defaulted);
  return n == 1 && !defaulted;
}

bool AllInAnsiCodePage(std::wstring_view text) {
  for (const wchar_t ch : text) {
    if (ch >= L' ' && !InAnsiCodePage(ch)) return false;
  }
  return true;
}

// The clipboard's text, or nothing when it holds none.
std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

constexpr UINT_PTR kMessageEditSubclass = 1;

LRESULT CALLBACK MessageEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR /*id*/, DWORD_PTR /*data*/) {
  switch (message) {
    case WM_CHAR:
      // Control characters (backspace, the clipboard keys) go through.
      if (IsWindowUnicode(edit) && wParam >= L' ' &&
          !InAnsiCodePage(static_cast<wchar_t>(wParam))) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    case WM_PASTE:
      if (!AllInAnsiCodePage(ClipboardText(edit))) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, MessageEditProc, kMessageEditSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

std::string WindowTextOf(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  // The length may be more than the text (it can count a conversion's worst case).
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int n = GetWindowTextA(window, text.data(), length + 1);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

bool DialogControls::Checked(int id) const {
  return IsDlgButtonChecked(m_dialog, id) == BST_CHECKED;
}

void DialogControls::SetChecked(int id, bool checked) {
  CheckDlgButton(m_dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

std::string DialogControls::Text(int id) const {
  HWND control = GetDlgItem(m_dialog, id);
  return control != nullptr ? WindowTextOf(control) : std::string();
}

void DialogControls::SetText(int id, const std::string& text) {
  SetDlgItemTextA(m_dialog, id, text.c_str());
}

int DialogControls::Position(int id) const {
  return static_cast<int>(SendDlgItemMessageA(m_dialog, id, TBM_GETPOS, 0, 0));
}

void DialogControls::SetPosition(int id, int position) {
  SendDlgItemMessageA(m_dialog, id, TBM_SETPOS, TRUE, position);
}

void DialogControls::ReportFailure(int id, const std::string& message) {
  MessageBoxA(m_dialog, message.c_str(), WindowTextOf(m_dialog).c_str(), MB_OK | MB_ICONWARNING);
  HWND control = GetDlgItem(m_dialog, id);
  if (control == nullptr) return;
  // Through the dialog manager, so that the default button follows the focus.
  SendMessageA(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  if (IsEdit(control)) SendMessageA(control, EM_SETSEL, 0, -1);
}

void LimitMessageEdit(HWND edit) {
  if (edit == nullptr) return;
  // The limit holds for typing and pasting only: a longer text set by the
  // load exchange stays whole, and can be shortened but not lengthened.
  SendMessageA(edit, EM_LIMITTEXT, kMaxMessageChars, 0);
  SetWindowSubclass(edit, MessageEditProc, kMessageEditSubclass, 0);
}

}  // namespace quilex::win32ui
