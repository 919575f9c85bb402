// SPDX-License-Identifier: GPL-2.0-or-later
// The message boxes that the plug-in shows, behind a seam so that start-up and
// menu code can be tested without a user to press OK.
#pragma once

#include <QString>

namespace quilex {

enum class MessageIcon : uint8_t { None, Warning };

class MessageService {
 public:
  virtual ~MessageService() = default;
  // Modal, one OK button; returns when it is closed.
  virtual void Show(MessageIcon icon, const QString& caption, const QString& text) = 0;
};

// QMessageBox on the calling thread. Without a QApplication nothing can be
// shown, and the call returns at once.
class QtMessageService final : public MessageService {
 public:
  void Show(MessageIcon icon, const QString& caption, const QString& text) override;
};

// The instance the exports use.
MessageService& SystemMessages();

}  // namespace quilex
