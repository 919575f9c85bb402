// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's message boxes on Windows: MessageBoxA on the calling thread,
// owned by the window that is active there (the host's), one OK button.
#include <windows.h>

#include "plugin/message_service.h"

namespace quilex {
namespace {

class Win32MessageService final : public MessageService {
 public:
  void Show(MessageIcon icon, const std::string& caption, const std::string& text) override {
    const UINT type = MB_OK | (icon == MessageIcon::Warning ? MB_ICONWARNING : 0u);
    MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), type);
  }
};

}  // namespace

MessageService& SystemMessages() {
  static Win32MessageService service;
  return service;
}

}  // namespace quilex
