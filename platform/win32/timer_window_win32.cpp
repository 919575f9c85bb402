// SPDX-License-Identifier: GPL-2.0-or-later
// The hidden window: a window class of the module's own, the object found
// through the window's user data.
#include "platform/win32/timer_window_win32.h"

#include <windows.h>

#include "device/quilex.h"

namespace quilex {
namespace {

constexpr UINT_PTR kReceiveTimerId = 1;
constexpr int kControlId = 1;

LRESULT CALLBACK DeviceWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32TimerWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self != nullptr && message != WM_NCCREATE && message != WM_NCDESTROY)
    return self->OnMessage(message, wParam, lParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The class is registered per module instance: two modules in one host have
// two classes of their own names, neither unregistering the other's.
const char* WindowClassName(HINSTANCE module) {
  static char name[64];
  if (name[0] == '\0') {
    wsprintfA(name, "QuilexDeviceWindow%p", static_cast<void*>(module));
    WNDCLASSA wc{};
    wc.lpfnWndProc = DeviceWindowProc;
    wc.hInstance = module;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
  }
  return name;
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&DeviceWindowProc), &module);
  return module;
}

}  // namespace

Win32TimerWindow::Win32TimerWindow(void* parentHwnd, Quilex& quilex) : m_quilex(quilex) {
  HINSTANCE module = ThisModule();
  HWND parent = static_cast<HWND>(parentHwnd);
  // Without a parent a child window cannot exist; a message-only window keeps
  // the timer working for a host that passes none.
  // The control ID stands in the menu argument of a child window only: for
  // any other window it would be taken as a menu handle, and refused.
  const bool child = parent != nullptr;
  const DWORD style = child ? WS_CHILD : 0;
  if (!child) parent = HWND_MESSAGE;
  const HMENU id = child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)) : nullptr;
  m_hwnd = CreateWindowExA(0, WindowClassName(module), "", style, 0, 0, 10, 10, parent, id, module,
                           this);
}

Win32TimerWindow::~Win32TimerWindow() {
  if (m_hwnd != nullptr) {
    StopWatching();
    SetWindowLongPtrA(static_cast<HWND>(m_hwnd), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(m_hwnd));
  }
}

void Win32TimerWindow::StartReceiveTimer(int periodMs) {
  if (m_hwnd == nullptr) return;
  m_timerRunning = SetTimer(static_cast<HWND>(m_hwnd), kReceiveTimerId, static_cast<UINT>(periodMs),
                            nullptr) != 0;
}

// Device-change notifications come as window messages to the handler the
// HID backend installed; there are no descriptors to watch here.
void Win32TimerWindow::WatchHotPlug() {}

void Win32TimerWindow::StopWatching() {
  if (m_hwnd != nullptr && m_timerRunning) KillTimer(static_cast<HWND>(m_hwnd), kReceiveTimerId);
  m_timerRunning = false;
}

intptr_t Win32TimerWindow::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_TIMER && wParam == kReceiveTimerId) {
    m_quilex.OnTimer();
    return 0;
  }
  intptr_t result = 0;
  if (m_handler && m_handler(m_hwnd, message, wParam, lParam, &result)) return result;
  return DefWindowProcA(static_cast<HWND>(m_hwnd), message, wParam, lParam);
}

}  // namespace quilex
