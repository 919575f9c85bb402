// SPDX-License-Identifier: GPL-2.0-or-later
// The driver the dialog tests stand on, on the display they run on: a window
// and a message box of the test's main thread are found, read, typed into,
// answered and pictured from a second thread.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "gui_driver.h"

namespace quilex::testing::gui {
namespace {

// The main thread makes a window with an edit, then serves its message loop while a second thread
// calls the driver and stores what it gets in `seen`. Two posted messages carry control back:
// WM_APP makes the loop show the message box, and WM_CLOSE destroys the window, which ends the
// loop. The checks run after the join, on those results and on the picture file.
constexpr int kEditId = 100;

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  // The quit message makes GetMessageA return 0, which lets the test's loop end and reach the
  // join.
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(GuiDriver, FindsTypesIntoAnswersAndPicturesTheWindowsOfAnotherThread) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = PlainProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "GuiDriverCheck";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "GuiDriverCheck", "Driver check", WS_OVERLAPPEDWINDOW, 40, 40,
                                320, 160, nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  HWND edit =
      CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200,
                      24, window, reinterpret_cast<HMENU>(kEditId), windowClass.hInstance, nullptr);
  ASSERT_NE(edit, nullptr);
  ShowWindow(window, SW_SHOW);
  SetFocus(edit);
  const DWORD uiThread = GetCurrentThreadId();

  // Filled in by the driver thread and read by the main thread only after the join, so it needs no
  // lock.
  struct Seen {
    HWND found = nullptr;
    int focused = 0;
    std::string typed;
    std::pair<int, int> selection;
    std::string boxText;
    bool boxGone = false;
    bool pictured = false;
  } seen;
  std::thread driver([&] {
    seen.found = WaitForWindow("Driver check", uiThread);
    if (seen.found == nullptr) return;
    seen.focused = FocusedControlId(uiThread);
    SetControlText(seen.found, kEditId, "1234");
    seen.typed = ControlText(seen.found, kEditId);
    // The end is exclusive: 1 to 3 in "1234" selects "23", and Selection must give back the same
    // pair.
    SendMessageA(GetDlgItem(seen.found, kEditId), EM_SETSEL, 1, 3);
    seen.selection = Selection(seen.found, kEditId);
    seen.pictured = SavePicture(seen.found, "gui-driver-check");
    // Posted, not sent: a send would hold this thread until the box closed, and the click that
    // closes it comes from here.
    PostMessageA(seen.found, WM_APP, 0, 0);  // the main thread shows its box
    HWND box = WaitForMessageBox(uiThread, seen.found);
    if (box == nullptr) return;
    seen.boxText = MessageBoxText(box);
    Click(box, IDOK);
    seen.boxGone = WaitUntilGone(box);
    PostMessageA(seen.found, WM_CLOSE, 0, 0);
  });
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // The call returns only once the box is answered. Until then the box's own modal loop
    // dispatches this thread's messages, so the driver's calls still get through.
    if (message.message == WM_APP)
      MessageBoxA(window, "Asked from the test", "Driver check box", MB_OK | MB_ICONWARNING);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  driver.join();

  EXPECT_EQ(seen.found, window);
  EXPECT_EQ(seen.focused, kEditId);
  EXPECT_EQ(seen.typed, "1234");
  EXPECT_EQ(seen.selection, std::make_pair(1, 3));
  EXPECT_EQ(seen.boxText, "Asked from the test");
  EXPECT_TRUE(seen.boxGone);
  // The picture has the window's size and is not all one colour: the frame,
  // the face and the edit were drawn.
  ASSERT_TRUE(seen.pictured);
  const char* folder = std::getenv("QUILEX_SCREENSHOT_DIR");
  std::ifstream bmp(std::string(folder) + "/gui-driver-check.bmp", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(bmp)), {});
  ASSERT_GT(bytes.size(), 54u);
  int32_t width = 0;
  int32_t height = 0;
  // The 14-byte file header and the 4-byte size field come first, so the width is at 18 and the
  // height at 22.
  std::memcpy(&width, &bytes[18], 4);
  std::memcpy(&height, &bytes[22], 4);
  EXPECT_EQ(width, 320);
  // A negative height marks a bitmap whose rows run from the top down.
  EXPECT_EQ(-height, 160);
  std::set<uint32_t> colours;
  // Pixels start after 14 + 40 header bytes and take four bytes each; the mask drops the fourth,
  // which is no colour.
  for (std::size_t at = 54; at + 4 <= bytes.size(); at += 4) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, &bytes[at], 4);
    colours.insert(pixel & 0xFFFFFF);
  }
  EXPECT_GE(colours.size(), 3u);
}

}  // namespace
}  // namespace quilex::testing::gui
