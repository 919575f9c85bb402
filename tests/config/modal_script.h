// SPDX-License-Identifier: GPL-2.0-or-later
// Plays a user at the dialogs: a queue of steps, each waiting for the active
// modal window it names and then acting on it from inside that window's own
// loop. An act may click a button that opens another modal window; the click
// returns when a later step has closed that window, so one act reads like what
// the user does in one dialog. A step that never finds its window ends the
// script after a while by closing every modal window, and the test fails.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

#include "tests/ui/qt_helpers.h"

namespace quilex::testing {

class ModalScript {
 public:
  using Act = std::function<void(QWidget*)>;

  ModalScript() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(10);
    m_sinceProgress.start();
  }

  // The next modal window whose object name is objectName (a dialog's class
  // name, as its template names it), or that shows a page of that name (the
  // plug-in's dialog inside quilex-config's window): the act gets that page.
  ModalScript& On(const char* objectName, Act act) {
    m_steps.push_back({[objectName](QWidget* w) { return PageNamed(w, objectName) != nullptr; },
                       [objectName, act](QWidget* w) { act(PageNamed(w, objectName)); }});
    return *this;
  }

  // The next message box: its text and owner are recorded, then OK is pressed.
  ModalScript& OnMessageBox(QString* text, QWidget** owner = nullptr) {
    m_steps.push_back({[](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                       [text, owner](QWidget* w) {
                         auto* box = qobject_cast<QMessageBox*>(w);
                         *text = box->text();
                         if (owner != nullptr) *owner = box->parentWidget();
                         box->button(QMessageBox::Ok)->click();
                       }});
    return *this;
  }

  bool Done() const { return m_steps.empty(); }
  bool TimedOut() const { return m_timedOut; }

 private:
  static QWidget* PageNamed(QWidget* window, const char* objectName) {
    if (window->objectName() == QLatin1String(objectName)) return window;
    for (QWidget* page : window->findChildren<QWidget*>(QString::fromLatin1(objectName)))
      if (page->isVisible()) return page;
    return nullptr;
  }

  struct Step {
    std::function<bool(QWidget*)> matches;
    Act act;
  };

  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (m_timedOut || m_sinceProgress.elapsed() > 20000) {
      m_timedOut = true;
      // done(), not reject(): a window that asks before it closes would
      // only ask again.
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
      return;
    }
    if (modal == nullptr || m_steps.empty() || modal == m_last) return;
    if (!modal->isVisible() || !m_steps.front().matches(modal)) return;
    m_last = modal;
    m_sinceProgress.restart();
    Act act = std::move(m_steps.front().act);
    m_steps.pop_front();
    // Out of the timer's slot, so that a nested modal loop started by the act
    // does not run inside this tick.
    QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal), act] {
      if (modal) act(modal);
    });
  }

  QTimer m_timer;
  QElapsedTimer m_sinceProgress;
  std::deque<Step> m_steps;
  QPointer<QWidget> m_last;
  bool m_timedOut = false;
};

// What a user does with the keyboard and the mouse.
inline void TypeInto(QWidget* root, int id, const QString& text) {
  auto* edit = ControlAs<QLineEdit>(root, id);
  ASSERT_NE(edit, nullptr) << "no edit " << id;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // QTest types ASCII only; other characters arrive as a key with its text.
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(edit, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

inline void Click(QWidget* root, int id) {
  auto* button = ControlAs<QAbstractButton>(root, id);
  ASSERT_NE(button, nullptr) << "no button " << id;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace quilex::testing
