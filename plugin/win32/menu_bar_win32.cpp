// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's menu items on the host's main frame, with Windows' menu
// calls: the frame's handle comes from its window object (see
// sdk/vexa_host_assumptions.h), the items go to the end of the pop-up whose
// top-level title is exactly "PlugIn Control".
#include <windows.h>

#include <string>

#include "plugin/menu_handler.h"
#include "sdk/vexa_plugin32.h"

namespace quilex {

void AppendToPluginMenu(void* hostView, const PluginMenuItem (&items)[2]) {
  HWND frame = static_cast<HWND>(vexa::WindowHandleOf(vexa::HostMainFrame(hostView)));
  if (frame == nullptr) return;
  HMENU bar = GetMenu(frame);
  if (bar == nullptr) return;
  HMENU popup = nullptr;
  const int count = GetMenuItemCount(bar);
  for (int position = 0; position < count; ++position) {
    // The raw title, accelerator mark included; a longer title is read whole.
    const int length = GetMenuStringA(bar, static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
    if (length < 0) continue;
    std::string title(static_cast<std::size_t>(length) + 1, '\0');
    GetMenuStringA(bar, static_cast<UINT>(position), title.data(), length + 1, MF_BYPOSITION);
    title.resize(static_cast<std::size_t>(length));
    if (title == vexa::kPluginMenuTitle) {
      popup = GetSubMenu(bar, position);
      break;
    }
  }
  if (popup == nullptr) return;
  for (const PluginMenuItem& item : items) {
    InsertMenuA(popup, static_cast<UINT>(GetMenuItemCount(popup)), MF_BYPOSITION | MF_STRING,
                static_cast<UINT_PTR>(static_cast<uint32_t>(item.id)), item.text.c_str());
  }
  DrawMenuBar(frame);
}

}  // namespace quilex
