// SPDX-License-Identifier: GPL-2.0-or-later
// The module that holds the dialog resources is the one this function is in.
#include "ui/win32/win32_views.h"

namespace quilex::win32ui {

HINSTANCE ResourceModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ResourceModule), &module);
  return module;
}

}  // namespace quilex::win32ui
