// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui_driver.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace quilex::testing::gui {
namespace {

constexpr int kPoll = 20;  // ms

// Calls `find` until it gives a non-null handle or the time is up. The first try comes before the
// clock is checked, so even a timeout of 0 looks once.
template <typename Find>
HWND Poll(int timeoutMs, Find find) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND found = find()) return found;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (static_cast<int>(GetTickCount() - start) >= timeoutMs) return nullptr;
    Sleep(kPoll);
  }
}

// What is filled in selects the kind of search: className comes first, then messageBox, and
// otherwise caption, which must then be set. The strings are borrowed from the caller for the
// length of one enumeration.
struct Search {
  const std::string* caption = nullptr;
  const std::string* className = nullptr;  // with process: a window of that class there
  DWORD process = 0;
  HWND besides = nullptr;
  bool messageBox = false;
  HWND found = nullptr;
};

// Returning FALSE stops the enumeration at the first match. The result travels in `found`, which
// stays null when nothing matched, so callers ignore what the Enum function returns.
BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<Search*>(param);
  if (search.className != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Decided before the visibility test below, so a search by class finds hidden windows too.
    if (process == search.process && ClassOf(window) == *search.className) {
      search.found = window;
      return FALSE;
    }
    return TRUE;
  }
  if (window == search.besides || !IsWindowVisible(window)) return TRUE;
  if (search.messageBox) {
    // A message box is a dialog whose text is a static with id 0xFFFF.
    if (ClassOf(window) == "#32770" && GetDlgItem(window, 0xFFFF) != nullptr) {
      search.found = window;
      return FALSE;
    }
    return TRUE;
  }
  // For an owned dialog GetParent returns the owner, so a non-null answer alone does not mean a
  // child; the WS_CHILD bit settles it.
  if (GetParent(window) == nullptr || (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0) {
    if (WindowText(window) == *search.caption) {
      search.found = window;
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  // HWND(1) is merely a non-null mark that lets a yes-or-no condition use Poll; it is not used as
  // a window.
  return Poll(timeoutMs, [&]() -> HWND { return condition() ? HWND(1) : nullptr; }) != nullptr;
}

HWND WaitForWindowOfClass(const std::string& className, DWORD processId, int timeoutMs) {
  return Poll(timeoutMs, [&]() -> HWND {
    Search search;
    search.className = &className;
    search.process = processId;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
  });
}

HWND WaitForWindow(const std::string& caption, DWORD threadId, int timeoutMs) {
  return Poll(timeoutMs, [&]() -> HWND {
    Search search;
    search.caption = &caption;
    // Thread id 0 means the windows of all threads.
    if (threadId != 0)
      EnumThreadWindows(threadId, Visit, reinterpret_cast<LPARAM>(&search));
    else
      EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
  });
}

HWND WaitForMessageBox(DWORD threadId, HWND besides, int timeoutMs) {
  return Poll(timeoutMs, [&]() -> HWND {
    Search search;
    search.besides = besides;
    search.messageBox = true;
    EnumThreadWindows(threadId, Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
  });
}

std::string MessageBoxText(HWND box) { return ControlText(box, 0xFFFF); }

bool WaitUntilGone(HWND window, int timeoutMs) {
  // Hidden counts as gone, so true does not prove the window was destroyed.
  return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

std::string WindowText(HWND window) {
  // WM_GETTEXT is answered by the window's own thread, whatever it is doing
  // in its message loop.
  const LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  // One extra place for the closing zero that WM_GETTEXT writes: "OK" needs 3 and reports 2
  // copied. The resize then drops the zero and any unused rest.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const LRESULT copied =
      SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control and one with empty text both give an empty string.
  return control != nullptr ? WindowText(control) : std::string();
}

void SetControlText(HWND dialog, int id, const std::string& text) {
  if (HWND control = GetDlgItem(dialog, id))
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Click(HWND dialog, int id) {
  // Posted so that the caller is not held up while the click's handler runs, perhaps in another
  // modal box. The effect comes later, so callers have to wait for it. A missing control is
  // silently passed over.
  if (HWND control = GetDlgItem(dialog, id)) PostMessageA(control, BM_CLICK, 0, 0);
}

bool IsChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int FocusedControlId(DWORD threadId) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // 0 stands for both a failed query and a thread without focus.
  if (!GetGUIThreadInfo(threadId, &info) || info.hwndFocus == nullptr) return 0;
  return GetDlgCtrlID(info.hwndFocus);
}

std::pair<int, int> Selection(HWND dialog, int id) {
  DWORD start = 0;
  DWORD end = 0;
  if (HWND control = GetDlgItem(dialog, id))
    SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
  // `end` is the position just after the last selected character. A missing control gives {0, 0},
  // the same as a caret at the start.
  return {static_cast<int>(start), static_cast<int>(end)};
}

bool SavePicture(HWND window, const std::string& name) {
  const char* folder = std::getenv("QUILEX_SCREENSHOT_DIR");
  // No folder in the environment is a failure and not a silent skip, so tests that expect true
  // depend on it.
  if (folder == nullptr || *folder == '\0' || !IsWindow(window)) return false;
  // Everything painted first, then read back from the screen the window is on.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(300);
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  // `pixels` points into memory owned by the bitmap, so the file has to be written before
  // DeleteObject.
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
    // GDI may batch its drawing; the flush makes sure the copy has finished before the pixels are
    // read directly.
    GdiFlush();
    // A bitmap cannot be deleted while selected into a device context, so the old one goes back
    // first.
    SelectObject(memory, old);
  }
  if (ok) {
    // At four bytes a pixel rows need no padding: 200 by 100 gives 80000 bytes, and with 14 + 40
    // bytes of headers a file of 80054.
    const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    std::ofstream out(std::string(folder) + "/" + name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(pixels), size);
    // The stream remembers a failed open as well as a failed write, so one test covers them all.
    ok = static_cast<bool>(out);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace quilex::testing::gui
