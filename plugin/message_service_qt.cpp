// SPDX-License-Identifier: GPL-2.0-or-later
// QMessageBox behind the MessageService seam. Without a QApplication nothing
// can be shown, and the call returns at once.
#include <QApplication>
#include <QMessageBox>

#include "plugin/message_service.h"

namespace quilex {
namespace {

class QtMessageService final : public MessageService {
 public:
  void Show(MessageIcon icon, const std::string& caption, const std::string& text) override {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
  }
};

}  // namespace

MessageService& SystemMessages() {
  static QtMessageService service;
  return service;
}

}  // namespace quilex
