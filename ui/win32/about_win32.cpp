// SPDX-License-Identifier: GPL-2.0-or-later
// The About boxes as Win32 dialogs on templates 4024 to 4026: the party's
// text in edit 4228, its logo in the picture static, the web button opening
// its address. The boxes change nothing and report nothing.
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <cstdint>

#include "ui/win32/win32_views.h"

namespace quilex::win32ui {
namespace {

constexpr int kAboutTextId = 4228;

int TemplateOf(Party party) {
  switch (party) {
    case Party::Author:
      return 4024;
    case Party::HostMaker:
      return 4025;
    case Party::DeviceMaker:
      return 4026;
  }
  return 4024;
}

// The template's picture is the one bitmap static; it has no id of its own.
HWND FindPicture(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char className[16] = {};
    GetClassNameA(child, className, sizeof className);
    const auto style = static_cast<UINT>(GetWindowLongA(child, GWL_STYLE));
    if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_BITMAP) return child;
  }
  return nullptr;
}

uint8_t Blend(uint32_t over, uint32_t under, uint32_t alpha) {
  return static_cast<uint8_t>((over * alpha + under * (255u - alpha) + 127u) / 255u);
}

// The logo resource keeps its alpha; laid here over the dialog's face colour
// so the picture shows the system's background wherever it is transparent.
HBITMAP LoadLogo(int logoId) {
  auto* bitmap = static_cast<HBITMAP>(LoadImageA(ResourceModule(), MAKEINTRESOURCEA(logoId),
                                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (bitmap == nullptr) return nullptr;
  DIBSECTION dib{};
  if (GetObjectA(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 ||
      dib.dsBm.bmBits == nullptr)
    return bitmap;  // shown as it is
  GdiFlush();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  auto* row = static_cast<uint8_t*>(dib.dsBm.bmBits);
  for (LONG y = 0; y < dib.dsBm.bmHeight; ++y, row += dib.dsBm.bmWidthBytes) {
    for (LONG x = 0; x < dib.dsBm.bmWidth; ++x) {
      uint8_t* pixel = row + 4 * x;  // blue, green, red, alpha
      const uint32_t alpha = pixel[3];
      pixel[0] = Blend(pixel[0], GetBValue(face), alpha);
      pixel[1] = Blend(pixel[1], GetGValue(face), alpha);
      pixel[2] = Blend(pixel[2], GetRValue(face), alpha);
      pixel[3] = 255;
    }
  }
  return bitmap;
}

struct AboutState {
  Party party;
  HBITMAP logo = nullptr;
};

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<AboutState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<AboutState*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const AboutParty& about = AboutPartyOf(state->party);
      SetWindowTextA(dialog, AboutCaption(state->party).c_str());
      // The edit shows the text's CR LF pairs as line breaks.
      SetDlgItemTextA(dialog, kAboutTextId, about.text);
      if (HWND picture = FindPicture(dialog)) {
        state->logo = LoadLogo(about.logoId);
        if (state->logo != nullptr)
          SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(state->logo));
      }
      // OK has the focus, so Enter closes the box and the text is not shown selected.
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    }
    case WM_COMMAND: {
      if (state == nullptr) return FALSE;
      const int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
      }
      if (id == AboutPartyOf(state->party).webButtonId && HIWORD(wParam) == BN_CLICKED) {
        OpenWebAddress(AboutPartyOf(state->party).url);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      if (state != nullptr && state->logo != nullptr) {
        // A static of the version-6 controls may show a copy of a 32-bit
        // bitmap; that copy is ours to delete as well.
        if (HWND picture = FindPicture(dialog)) {
          auto* shown =
              reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0));
          if (shown != nullptr && shown != state->logo) DeleteObject(shown);
        }
        DeleteObject(state->logo);
        state->logo = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void ShowAboutBox(Party party) {
  const ManifestScope manifest;
  AboutState state{party};
  DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(TemplateOf(party)), nullptr, AboutProc,
                  reinterpret_cast<LPARAM>(&state));
}

void OpenWebAddress(const std::string& url) {
  ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

}  // namespace quilex::win32ui
