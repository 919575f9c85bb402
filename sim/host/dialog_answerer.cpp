// SPDX-License-Identifier: GPL-2.0-or-later
// Application-wide filter on Show events of message boxes and dialogs.
#include "sim/host/dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "sim/host/host_state.h"
#include "sim/host/main_window.h"

namespace vexasim {

// Watches Show events through one event filter on the application. Message boxes go into m_state
// with their text, other modal dialogs by title, and when m_answer is set a zero-delay timer
// closes them from their own event loop. The events themselves pass on untouched.
DialogAnswerer::DialogAnswerer(HostState& state, bool answer) : m_state(state), m_answer(answer) {
  qApp->installEventFilter(this);
}

// qApp is null when the application object was destroyed first.
DialogAnswerer::~DialogAnswerer() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool DialogAnswerer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show) return false;
  // Tested first because a QMessageBox is a QDialog too.
  if (auto* box = qobject_cast<QMessageBox*>(watched)) {
    // The About box is left out of the record but still answered.
    if (box->objectName() != QLatin1String(kAboutBoxName))
      m_state.messages.push_back({box->text(), box->windowTitle()});
    if (m_answer) {
      // Answered from the box's own modal loop, once it runs.
      QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box)] {
        // The box may be closed or deleted before the timer fires.
        if (box.isNull() || !box->isVisible()) return;
        QAbstractButton* button = box->defaultButton();
        if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button != nullptr)
          button->click();
        else
          box->done(0);
      });
    }
  } else if (auto* dialog = qobject_cast<QDialog*>(watched);
             dialog != nullptr && dialog->isModal()) {
    m_state.dialogs.push_back(dialog->windowTitle());
    if (m_answer)
      QTimer::singleShot(0, dialog, [dialog = QPointer<QDialog>(dialog)] {
        if (!dialog.isNull() && dialog->isVisible()) dialog->reject();
      });
  }
  return false;
}

}  // namespace vexasim
