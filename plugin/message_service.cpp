// SPDX-License-Identifier: GPL-2.0-or-later
// QMessageBox behind the MessageService seam.
#include "plugin/message_service.h"

#include <QApplication>
#include <QMessageBox>

namespace quilex {

// Shows a modal box with a single OK button and blocks until it is closed; the cast also turns
// away a plain QCoreApplication, because widgets need a full QApplication.
void QtMessageService::Show(MessageIcon icon, const QString& caption, const QString& text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                  caption, text, QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

MessageService& SystemMessages() {
  // Built on the first call and shared by every later caller.
  static QtMessageService service;
  return service;
}

}  // namespace quilex
