// SPDX-License-Identifier: GPL-2.0-or-later
// The message boxes that the plug-in shows, behind a seam so that start-up and
// menu code can be tested without a user to press OK. Texts are the host's
// 8-bit text. The Qt form is message_service_qt.cpp, the Windows form
// win32/message_service_win32.cpp; each build links one.
#pragma once

#include <cstdint>
#include <string>

namespace quilex {

enum class MessageIcon : uint8_t { None, Warning };

class MessageService {
 public:
  virtual ~MessageService() = default;
  // Modal, one OK button; returns when it is closed.
  virtual void Show(MessageIcon icon, const std::string& caption, const std::string& text) = 0;
};

// The platform's message box on the calling thread (see the file note).
MessageService& SystemMessages();

}  // namespace quilex
