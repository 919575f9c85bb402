// SPDX-License-Identifier: GPL-2.0-or-later
// The real Qt dialogs on the offscreen platform: controls found by their
// controlId, typed into and clicked, warning boxes answered from inside their
// modal loop, captions and layout, the help
// launch and the About boxes. The monitor has its own test, run under
// ThreadSanitizer too.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "settings/plugin_settings.h"
#include "tests/ui/dialog_cases.h"
#include "tests/ui/fake_controls.h"
#include "tests/ui/qt_helpers.h"
#include "ui/dialog_models.h"
#include "ui/dialog_texts.h"
#include "ui/dialogs.h"
#include "ui/help_launcher.h"
#include "ui/ui_api.h"
#include "ui/widget_controls.h"

// Drives the real dialogs through key and mouse events and then compares the widgets and
// m_settings with what is expected. Tests that build a dialog themselves call Commit() on its
// model before reading settings that OK stores. Tests that go through ShowConfigDialog block in
// its modal loop, so a ModalDriver or a CasePlayer has to be set up first and works from a timer
// inside that loop. Both put clicks that may open another window off to a later event, so their
// timers keep running in nested loops. The test class starts each test function and data row from
// default settings.
extern char** environ;

namespace quilex {
namespace {

// Whether posix_spawn reports a program that cannot be run. It always does on
// Linux; user-mode emulation (the cross build's tests) runs glibc's vfork-style
// child as a plain fork, so the exec failure never reaches the caller.
bool SpawnReportsFailedExec() {
  // The path is a writable array because argv takes char* without const.
  char path[] = "/nonexistent/quilex-spawn-probe";
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  // A return of 0 means that a child was started although the program does not exist, so the
  // failure stayed in the child. waitpid then collects that child so that no zombie is left
  // behind.
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return true;
  waitpid(pid, nullptr, 0);
  return false;
}

using testing::Control;
using testing::ControlAs;
using testing::LabelTexts;
using testing::SaveScreenshot;

// Joins the problems found into one message, so a single failure lists them together. QVERIFY2
// returns from this helper alone: the calling test records the failure but runs on to its next
// line.
void CheckLayout(QWidget* dialog) {
  const QStringList problems = testing::LayoutProblems(dialog);
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// Replaces the edit's text by key events instead of setText(), so that the length limit, the
// validator and the signals of real typing take part. An empty text leaves the edit empty. If the
// edit is missing, the failure is recorded and this helper returns, but its caller goes on.
void TypeInto(QWidget* root, int id, const QString& text) {
  auto* edit = ControlAs<QLineEdit>(root, id);
  QVERIFY2(edit != nullptr, qPrintable(QStringLiteral("no edit %1").arg(id)));
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Typing characters that have no key of a US keyboard, one key event each
// (QTest::keyClicks only knows ASCII).
void TypeCharacters(QWidget* edit, const QString& text) {
  // Going by code point and not by QChar keeps a surrogate pair together: U+1F600 is two UTF-16
  // units but arrives as one event holding both.
  for (const uint cp : text.toUcs4()) {
    const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
  }
}

// A check box or radio button takes a click on its indicator or its text
// only, not on the rest of its rectangle: it is clicked on its indicator.
void Click(QWidget* root, int id) {
  // Works on QAbstractButton, so push buttons, check boxes and radio buttons share one path. The
  // call returns only after the button's handlers have run. If the click opens a modal window,
  // that means after the window has closed, so whatever answers it must be installed beforehand.
  auto* button = ControlAs<QAbstractButton>(root, id);
  QVERIFY2(button != nullptr, qPrintable(QStringLiteral("no button %1").arg(id)));
  QPoint at = button->rect().center();
  const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
  if (check || qobject_cast<QRadioButton*>(button) != nullptr) {
    QStyleOptionButton option;
    // The indicator's place depends on the style and on the widget's size and state. They are read
    // from the live button here, so it must already have its final geometry.
    option.initFrom(button);
    at =
        button->style()
            ->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                             &option, button)
            .center();
  }
  QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// Answers modal windows from inside their own loop: each tick hands the active
// modal widget to the first waiting handler, which returns true once it has
// dealt with it. Handlers that open another modal window defer that click.
class ModalDriver {
 public:
  ModalDriver() {
    // The timer fires in whichever event loop is running, nested modal loops included. That is how
    // a handler gets its turn while the test itself is blocked in Click() or ShowConfigDialog().
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(10);
  }
  // Handlers are used strictly in the order they were added, one per window. One that refuses the
  // window in front stays first in line and is asked again on the next tick, which also holds back
  // those behind it.
  void Then(std::function<bool(QWidget*)> handler) { m_handlers.push_back(std::move(handler)); }
  // True once every handler has accepted a window. Tests check it after the modal call has
  // returned, because a window that never came up would otherwise go unnoticed.
  bool Done() const { return m_handlers.empty(); }

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    // The window handled last is skipped, so a handler waiting for the same dialog does not run
    // until another window has been dealt with in between. For config, pendant, config, the third
    // handler gets the config dialog again because m_last no longer points to it.
    if (modal == nullptr || m_handlers.empty() || modal == m_last) return;
    // The handler is still at the front of the queue while it runs. It must therefore return
    // before a nested loop starts, or the next window would be offered to the wrong handler.
    if (m_handlers.front()(modal)) {
      m_last = modal;
      m_handlers.pop_front();
    }
  }
  QTimer m_timer;
  std::deque<std::function<bool(QWidget*)>> m_handlers;
  // A QPointer goes null when the window is destroyed, so a new box that happens to get the same
  // address is not mistaken for the one already handled.
  QPointer<QWidget> m_last;
};

// Records the text of the next message box and presses its OK.
std::function<bool(QWidget*)> AnswerBox(QString* text, QString* title = nullptr) {
  // The pointers are written when the box turns up, after this function has returned, so the
  // strings they name must outlive the modal call. Tests pass locals declared before the driver.
  return [text, title](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // Returning false keeps the handler waiting while the dialog itself, and not yet its warning
    // box, is the window in front.
    if (box == nullptr) return false;
    *text = box->text();
    if (title != nullptr) *title = box->windowTitle();
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    // The click runs from the event loop after the handler has returned and been removed from the
    // queue. The bare ok pointer is used only when the QPointer shows that the box, which owns its
    // button, still exists.
    QTimer::singleShot(0, box, [box = QPointer<QMessageBox>(box), ok] {
      if (box) ok->click();
    });
    return true;
  };
}

// Waits for the window with this object name and then runs act on it from a later event. Because
// of the delay, act may itself open a modal window and block there while ModalDriver goes on
// ticking. The name is kept as a bare pointer, so it has to be a literal or something equally
// long-lived.
std::function<bool(QWidget*)> OnDialog(const char* objectName, std::function<void(QWidget*)> act) {
  return [objectName, act](QWidget* w) {
    if (w->objectName() != QLatin1String(objectName)) return false;
    QTimer::singleShot(0, w, [w = QPointer<QWidget>(w), act] {
      if (w) act(w);
    });
    return true;
  };
}

const char* ObjectNameOf(testing::cases::Dialog dialog) {
  switch (dialog) {
    case testing::cases::Dialog::Pendant:
      return "QuilexPendantCfg_Dlg";
    case testing::cases::Dialog::LcdPwm:
      return "LCDpwmSetting_Dlg";
    // Config leaves the switch and shares the final return, which also gives the function a result
    // on every path.
    case testing::cases::Dialog::Config:
      break;
  }
  return "CQuilexCfg_dlg";
}

// Plays a shared case's steps (tests/ui/dialog_cases.h) on the modal dialog
// in front, from a timer inside the modal loops. A step that may open a
// modal window runs deferred, so that the timer goes on inside that window's
// loop; a step waits until the window it acts on is the modal one in front.
// After a failed step everything left open is rejected.
class CasePlayer {
 public:
  // Only a reference to the steps is kept, so the list must outlive the player. The timer starts
  // here, but its ticks arrive once ShowConfigDialog runs its event loop, so the player is created
  // just before that call.
  explicit CasePlayer(const std::vector<testing::cases::Step>& steps) : m_steps(steps) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(10);
    m_clock.start();
  }

  // Once ShowConfigDialog has returned: what went wrong, if anything.
  QStringList Finish() {
    m_timer.stop();
    // When the last step closes the config dialog, its loop ends and no tick is left to notice.
    // For the steps Type, Ok: Ok sets Wait::Closed and m_next becomes 2, ShowConfigDialog returns,
    // and the dialog is taken off m_open here. It must have been destroyed by now for this to
    // count.
    if (m_wait == Wait::Closed && m_closing.isNull()) {
      m_open.pop_back();
      m_wait = Wait::None;
    }
    // Reported only when nothing failed before, since an aborted case leaves steps unplayed as
    // well. With three steps and m_next at 1, the message reads "step 2 of 3".
    if (m_errors.isEmpty() && m_next != m_steps.size())
      m_errors << QStringLiteral("the dialog closed at step %1 of %2")
                      .arg(m_next + 1)
                      .arg(m_steps.size());
    if (m_errors.isEmpty() && !m_open.empty()) m_errors << QStringLiteral("a dialog was left open");
    return m_errors;
  }

 private:
  // What the next tick has to see before it plays a step: Start and Dialog wait for a window named
  // m_waitingFor, Closed for m_closing to be hidden or gone, BoxAnswered for the warning box to be
  // destroyed and the dialog back in front. None lets the step run at once.
  enum class Wait { Start, None, Dialog, Closed, BoxAnswered };
  using Op = testing::cases::Op;

  // The innermost dialog of the case, which is not the active modal window while a message box
  // lies over it. m_open must not be empty, which holds once the Start wait is over.
  QWidget* Front() const { return m_open.back(); }

  // Notes the error and lets the caller carry on, so one step can report several. Setting
  // m_aborted makes later ticks close windows instead of playing steps, which gets the test out of
  // the blocked ShowConfigDialog call.
  void Fail(const QString& what) {
    m_errors << QStringLiteral("step %1: %2").arg(m_next + 1).arg(what);
    m_aborted = true;
  }

  void Defer(std::function<void()> action) {
    // While an action is pending, ticks do nothing, so the next step cannot overtake this one.
    m_busy = true;
    // Tied to the player: an action still pending when it ends is dropped.
    QTimer::singleShot(0, &m_guard, [this, action = std::move(action)] {
      // Cleared before the action runs, because the action may sit in a modal window's loop until
      // a later step answers that window. Clearing it afterwards would leave the ticks idle and
      // the case stuck.
      m_busy = false;
      action();
    });
  }

  void Tick() {
    if (m_busy) return;
    QWidget* modal = QApplication::activeModalWidget();
    // The clock restarts after each played step, so the limit applies to one step and not to the
    // whole case. It also catches a window that never opens, or an unexpected warning box that
    // keeps a dialog from closing.
    if (!m_aborted && m_clock.elapsed() > 10000) Fail(QStringLiteral("no progress in 10 s"));
    if (m_aborted) {
      // One window is rejected per round, the innermost first: a message box, then the sub-dialog,
      // then the config dialog. The cast also copes with there being no modal window, as it yields
      // null then.
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        Defer([dialog = QPointer<QDialog>(dialog)] {
          if (dialog) dialog->reject();
        });
      return;
    }
    switch (m_wait) {
      case Wait::Start:
      case Wait::Dialog:
        // Returning without a change to m_wait means that the same test is made again on the next
        // tick.
        if (modal == nullptr || modal->objectName() != QLatin1String(m_waitingFor)) return;
        m_open.push_back(modal);
        break;
      case Wait::Closed:
        // A dialog counts as closed when it is hidden or already destroyed. Null has to be tested
        // first because the QPointer may have been cleared.
        if (!m_closing.isNull() && m_closing->isVisible()) return;
        m_open.pop_back();
        break;
      case Wait::BoxAnswered: {
        // The box is gone once the warning call has returned; only then has
        // the dialog moved the focus (a tick can come while the hidden box's
        // loop is still ending, and does on a slow machine).
        if (modal != Front() || !m_box.isNull()) return;
        // m_next has already moved past the Box step, so the step with the expected focus is the
        // one before it.
        const testing::cases::Step& box = m_steps[m_next - 1];
        auto* edit = ControlAs<QLineEdit>(Front(), box.id);
        // A Box step's id names the control that should have the focus after the warning.
        if (Front()->focusWidget() != Control(Front(), box.id))
          return Fail(QStringLiteral("the focus is not on %1").arg(box.id));
        // A value of 1 in the Box step asks in addition for an edit whose whole text is selected,
        // ready to be typed over.
        if (box.value == 1 && (edit == nullptr || edit->selectedText() != edit->text()))
          return Fail(QStringLiteral("the text of %1 is not selected").arg(box.id));
        break;
      }
      case Wait::None:
        break;
    }
    // Reset before Play(), because the step played now may set a new wait of its own.
    m_wait = Wait::None;
    // With no step left but a dialog still open, ticks keep coming here until the 10 s limit fails
    // the case and has the dialog rejected.
    if (m_next == m_steps.size()) return;
    // A step that returns false is tried again on the next tick, and the clock runs on meanwhile,
    // so waiting for a box is limited too.
    if (Play(m_steps[m_next], modal)) {
      ++m_next;
      m_clock.restart();
    }
  }

  // False while the step waits for its window.
  bool Play(const testing::cases::Step& step, QWidget* modal) {
    // Steps act on the dialog from m_open and not on modal, which Op::Box alone needs: there modal
    // is the warning and front the dialog beneath it.
    QWidget* front = Front();
    const int id = step.id;
    // Looks one step ahead. An Ok that is followed by a Box step is expected to be refused, so the
    // dialog must not be awaited as closing.
    const bool boxFollows = m_next + 1 < m_steps.size() && m_steps[m_next + 1].op == Op::Box;
    switch (step.op) {
      case Op::Type:
        TypeInto(front, id, FromCodePage(step.text));
        return true;
      case Op::Click: {
        // Looked up before the deferral, so that a missing button is reported against this step's
        // number.
        if (ControlAs<QAbstractButton>(front, id) == nullptr) {
          Fail(QStringLiteral("no button %1").arg(id));
          return true;
        }
        Defer([front = QPointer<QWidget>(front), id] {
          if (front) Click(front, id);
        });
        const testing::cases::Dialog sub = testing::cases::SubDialogOf(id);
        // Sub-dialogs are awaited only for clicks in the config dialog itself, that is with one
        // window on the stack. Control ids are unique only within one dialog, so the same number
        // in a sub-dialog may be another control.
        if (m_open.size() == 1 && sub != testing::cases::Dialog::Config) {
          m_wait = Wait::Dialog;
          m_waitingFor = ObjectNameOf(sub);
        }
        return true;
      }
      case Op::Drag: {
        auto* slider = ControlAs<QSlider>(front, id);
        if (slider == nullptr) {
          Fail(QStringLiteral("no trackbar %1").arg(id));
          return true;
        }
        const int position = step.value;
        // Deferred because a release can make the dialog take its values and so raise a warning
        // box. The three calls imitate a mouse drag: press, move, release. Setting the value
        // directly would send no press or release signal.
        Defer([slider = QPointer<QSlider>(slider), position] {
          if (!slider) return;
          slider->setSliderDown(true);
          slider->setSliderPosition(position);
          slider->setSliderDown(false);
        });
        return true;
      }
      case Op::KeyMove: {
        auto* slider = ControlAs<QSlider>(front, id);
        if (slider == nullptr) {
          Fail(QStringLiteral("no trackbar %1").arg(id));
          return true;
        }
        // The step is about a move, so a trackbar that stays put fails it. The case must therefore
        // not have it at its upper end, where Page Up has no effect.
        const int before = slider->value();
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);
        if (slider->value() == before) Fail(QStringLiteral("the key did not move %1").arg(id));
        return true;
      }
      case Op::Ok:
      case Op::Cancel:
      case Op::Escape: {
        const Op op = step.op;
        Defer([front = QPointer<QWidget>(front), op] {
          if (!front) return;
          if (op == Op::Escape) {
            // Escape goes to the widget with the focus, as a real key press would, and reaches the
            // dialog only if that widget leaves it unhandled. Without a focus widget the dialog
            // gets it directly.
            QWidget* target = front->focusWidget() != nullptr ? front->focusWidget() : front.data();
            QTest::keyClick(target, Qt::Key_Escape);
          } else {
            Click(front, op == Op::Ok ? ids::kOk : ids::kCancel);
          }
        });
        // Cancel and Escape are always expected to close the dialog; Ok is too, unless the next
        // step is a Box. The wait is set right away although the click is still pending, since no
        // tick gets past m_busy before it runs.
        if (op != Op::Ok || !boxFollows) {
          m_wait = Wait::Closed;
          m_closing = front;
        }
        return true;
      }
      case Op::Box: {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The box may not be up yet, because the click that raises it was deferred. False makes
        // the next tick try this step again.
        if (box == nullptr) return false;
        const QString wanted = QString::fromStdString(step.text);
        // A wrong text is noted, but the OK press below is still queued, so the box does not stay
        // up and block the case. Passing both texts to one arg() call keeps a percent sign in the
        // first from being read as a placeholder for the second.
        if (box->text() != wanted)
          Fail(QStringLiteral("the box says \"%1\", not \"%2\"").arg(box->text(), wanted));
        if (box->windowTitle() != front->windowTitle())
          Fail(QStringLiteral("the box's title is \"%1\"").arg(box->windowTitle()));
        if (box->parentWidget() != front) Fail(QStringLiteral("the box is not the dialog's"));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // Remembered so that the BoxAnswered wait can tell when the box has been destroyed, and
        // not merely hidden.
        m_box = box;
        Defer([box = QPointer<QMessageBox>(box), ok] {
          if (box) ok->click();
        });
        m_wait = Wait::BoxAnswered;
        return true;
      }
      case Op::Shows: {
        auto* edit = ControlAs<QLineEdit>(front, id);
        // Texts for edits are in the host's code page, in typing and in comparing alike, whereas
        // the box texts above are read as UTF-8.
        const QString wanted = FromCodePage(step.text);
        if (edit == nullptr || edit->text() != wanted)
          Fail(QStringLiteral("edit %1 shows \"%2\", not \"%3\"")
                   .arg(id)
                   .arg(edit != nullptr ? edit->text() : QString(), wanted));
        return true;
      }
      case Op::IsChecked: {
        auto* button = ControlAs<QAbstractButton>(front, id);
        // The step's value is 1 for checked; anything else means clear.
        if (button == nullptr || button->isChecked() != (step.value == 1))
          Fail(QStringLiteral("button %1 is not %2")
                   .arg(id)
                   .arg(step.value == 1 ? "checked" : "clear"));
        return true;
      }
      case Op::At: {
        auto* slider = ControlAs<QSlider>(front, id);
        if (slider == nullptr || slider->value() != step.value)
          Fail(QStringLiteral("trackbar %1 is at %2, not %3")
                   .arg(id)
                   .arg(slider != nullptr ? slider->value() : -1)
                   .arg(step.value));
        return true;
      }
    }
    return true;
  }

  // A reference, not a copy: the case's step list has to stay in place for as long as the player
  // lives.
  const std::vector<testing::cases::Step>& m_steps;
  // Index of the step to be played next. Messages add 1 to it, so they count from one.
  std::size_t m_next = 0;
  // The dialogs that are open, as a stack with the config dialog at the bottom. Message boxes are
  // not put on it. The QPointers go null when a dialog is destroyed, but the entry stays until a
  // tick or Finish() removes it.
  std::vector<QPointer<QWidget>> m_open;
  Wait m_wait = Wait::Start;
  const char* m_waitingFor = "CQuilexCfg_dlg";
  QPointer<QWidget> m_closing;
  QPointer<QMessageBox> m_box;  // the warning box last answered
  bool m_busy = false;
  bool m_aborted = false;
  QStringList m_errors;
  // Context object of the deferred actions. It has no other use: its destruction along with the
  // player cancels what is still queued.
  QObject m_guard;
  QTimer m_timer;
  QElapsedTimer m_clock;
};

}  // namespace

// Takes the web addresses that the About boxes open.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  // Keeps a reference to the caller's list, so the list must outlive the sink.
  explicit UrlSink(QList<QUrl>& urls) : m_urls(urls) {}
  // QDesktopServices finds the handler by its name at run time, so the method must be known to the
  // meta-object system, which Q_INVOKABLE sees to.
  Q_INVOKABLE void open(const QUrl& url) { m_urls.push_back(url); }

 private:
  QList<QUrl>& m_urls;
};

// Qt Test runs the private slots as tests, with init() before each function and each data row, and
// takes the rows from the slot of the same name ending in _data. Changes a test makes to
// m_settings therefore do not reach the next one.
class UiQtTest : public QObject {
  Q_OBJECT

 private:
  // The dialogs and models of a test work on this object, so what they store can be read back
  // here.
  PluginSettings m_settings;

 private slots:
  void init() { m_settings = testing::DefaultSettings(); }

  void configDialogCaptionControlsAndLayout() {
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{3, {}});
    dialog.show();
    QCOMPARE(dialog.objectName(), QStringLiteral("CQuilexCfg_dlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Quilex Config vs.  7.6   Quilex Device \"3\""));
    QCOMPARE(dialog.size(), QSize(900, 673));
    // The config dialog offers no close button or system menu, unlike the pendant dialog, whose
    // test expects the close button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(dialog.windowFlags() & Qt::WindowTitleHint);
    // Walks the binding table instead of a list of ids, so a newly bound control is checked
    // without a change here. The key serves as the failure message.
    for (const ControlBinding& b : ConfigDialogModel::Table()) {
      QWidget* w = Control(&dialog, b.controlId);
      QVERIFY2(w != nullptr, b.key);
      QVERIFY(w->isEnabled());
      if (b.kind == ControlKind::Check) {
        QVERIFY2(qobject_cast<QCheckBox*>(w) != nullptr, b.key);
      } else {
        auto* edit = qobject_cast<QLineEdit*>(w);
        QVERIFY2(edit != nullptr, b.key);
        QCOMPARE(edit->isReadOnly(), b.kind == ControlKind::ReadOnly16);
      }
    }
    const std::pair<int, const char*> buttons[] = {{1, "OK"},
                                                   {2, "Cancel"},
                                                   {4170, "Quilex Help Me"},
                                                   {4029, "About Quilex Plug-in Workshop"},
                                                   {4226, "About Quilex IO-55"},
                                                   {4227, "About Vexa Motion Labs"},
                                                   {4241, " Config \n  QuilexPendant"},
                                                   {4247, "Config LCD PWM Outputs"}};
    for (auto [id, caption] : buttons) {
      auto* b = ControlAs<QPushButton>(&dialog, id);
      QVERIFY(b != nullptr);
      QCOMPARE(b->text(), QString::fromLatin1(caption));
    }
    QVERIFY(ControlAs<QPushButton>(&dialog, 1)->isDefault());
    QCOMPARE(ControlAs<QCheckBox>(&dialog, 1057)->text(),
             QStringLiteral("Use LCD Display (pins 23-26, 28-30 used by LCD)"));
    QCOMPARE(ControlAs<QCheckBox>(&dialog, 4179)->text(),
             QStringLiteral("Use Pin 43 for Spindle Analog out"));
    QCOMPARE(ControlAs<QCheckBox>(&dialog, 4169)->text(), QStringLiteral("Use Encoder7 Quilex:"));
    const QStringList labels = LabelTexts(&dialog);
    for (const char* t :
         {"Map User LEDs to IO",
          "Configure LCD",
          "Matrix Keyboard Cfg",
          "Encoders and Encoder Mapping:",
          "Range 0-2255, 2256 = NoUse",
          "Uled Base Range Start #",
          "Range 1-55, 0 = NoUse",
          "from",
          "to",
          "Set up Quilex Software for 25 micro seconds, PWM period is 40K",
          "Number of Rows (Lines)",
          "Number of Columns (characters)",
          "You can Write to the UserLabels via :",
          "LED num",
          "Message Line/row 4: (upto char max)",
          "User Label Numbers",
          "Line4#:",
          "Row 1 ",
          "Row 8",
          "Column 1 ",
          "Column 3",
          "Column 8 ",
          "Row Pin Numbers",
          "Column Pin Numbers",
          "Map Matrix Keyboard to UserLEDs",
          "Start Range for ULEDs:",
          "Number or ULEDs Used:",
          "Start Range of Udros:",
          "Number or Udros Used:",
          "Map to:",
          "2). Use the Quick picks below, pick the  LED number that will trigger your Message, "
          "fill in your message.",
          "You and Map Quilex Encoders to Vexa3 Encoders/MPGs: 0 = Encoder1 in Vexa, 1 = "
          "Encoder2 in Vexa, 2 = Encoder3 in Vexa,          3 = Encoder4 in Vexa, 4 = MPG1 in "
          "Vexa, 5 = MPG2 in Vexa, 6 = MPG3 in Vexa."})
      QVERIFY2(labels.contains(QString::fromLatin1(t)), t);
    // Finding a text once does not show that all its repeats are there, so the captions that occur
    // several times are counted as well.
    QCOMPARE(labels.count(QStringLiteral("Range 1-55, 0 = NoUse")), 4);
    QCOMPARE(labels.count(QStringLiteral("Map to:")), 7);
    CheckLayout(&dialog);
    SaveScreenshot(&dialog, "config.png");
  }

  // The cases that the Win32 views play under Wine too (tests/ui/win32).
  void sharedDialogCases_data() {
    QTest::addColumn<int>("index");
    const auto& all = testing::cases::DialogCases();
    // A row carries just the index of its case; the test looks the case up again. The case name
    // becomes the row's name in the output.
    for (std::size_t k = 0; k < all.size(); ++k) QTest::newRow(all[k].name) << static_cast<int>(k);
  }

  void sharedDialogCases() {
    QFETCH(int, index);
    const testing::cases::DialogCase& c =
        testing::cases::DialogCases()[static_cast<std::size_t>(index)];
    c.stored(m_settings);
    // Starting from the stored values and applying only the case's expected changes means that a
    // setting which changes unasked fails the comparison too.
    PluginSettings wanted = m_settings;
    c.result(wanted);
    CasePlayer player(c.steps);
    const bool accepted = ShowConfigDialog(m_settings, UiContext{1, {}});
    // Taken before the comparisons below, so that a step that went wrong is reported rather than
    // the wrong settings that follow from it.
    const QStringList errors = player.Finish();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("; "))));
    QCOMPARE(accepted, c.accepted);
    QVERIFY2(m_settings == wanted, testing::cases::SettingsDifferences(m_settings, wanted).c_str());
  }

  void okStoresTypedValuesThroughShowConfigDialog() {
    ModalDriver driver;
    driver.Then(OnDialog("CQuilexCfg_dlg", [](QWidget* d) {
      TypeInto(d, 4182, QStringLiteral("16"));
      TypeInto(d, 4192, QStringLiteral("TOOL CHANGE"));
      Click(d, 1057);
      // OK comes last, as it closes the dialog that the steps before it act on. ShowConfigDialog
      // then stores the values itself, so this test needs no Commit().
      Click(d, 1);
    }));
    ShowConfigDialog(m_settings, UiContext{1, {}});
    QVERIFY(driver.Done());
    QCOMPARE(m_settings.QuilexNumCols, int16_t{16});
    QCOMPARE(m_settings.QuilexMessage[1], std::string("TOOL CHANGE"));
    QCOMPARE(m_settings.QuilexUSELCD, 1);
  }

  void failingEditWarnsAndSelectsIt_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("led base 999") << 4171 << "999"
                                  << "Please enter an integer between 1000 and 2256.";
    // The same edit has two limits: 56 breaks the range up to 55, while 300 already breaks the
    // wider range up to 255 and gets that message instead.
    QTest::newRow("row pin 56") << 4204 << "56"
                                << "Please enter an integer between 0 and 55.";
    QTest::newRow("row pin 300") << 4204 << "300"
                                 << "Please enter an integer between 0 and 255.";
    QTest::newRow("lcd rows x") << 4181 << "x"
                                << "Please enter an integer.";
  }

  void failingEditWarnsAndSelectsIt() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    // Focus is compared further down, so the window has to be active before the typing starts.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    TypeInto(&dialog, id, text);
    QString shown;
    QString title;
    ModalDriver driver;
    driver.Then(AnswerBox(&shown, &title));
    // Blocks in the warning box's loop until the driver has pressed its OK, so the checks that
    // follow see the state after the warning.
    Click(&dialog, 1);
    QVERIFY(driver.Done());
    QCOMPARE(shown, message);
    QCOMPARE(title, dialog.windowTitle());
    QVERIFY(dialog.isVisible());
    // A result of 0 together with a visible dialog shows that OK was refused and the dialog is
    // still in use.
    QCOMPARE(dialog.result(), 0);
    auto* edit = ControlAs<QLineEdit>(&dialog, id);
    QCOMPARE(dialog.focusWidget(), edit);
    QCOMPARE(edit->selectedText(), text);
  }

  // The widest message the edits take, typed: with the cursor after it the
  // edit has not scrolled, so its first letter is in view.
  void twentyWideLettersShowWhole() {
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    const QString wide(20, QLatin1Char('W'));
    for (int id = 4191; id <= 4194; ++id) {
      TypeInto(&dialog, id, wide);
      auto* edit = ControlAs<QLineEdit>(&dialog, id);
      QCOMPARE(edit->text(), wide);
      edit->grab();  // the edit scrolls, when it must, as it paints
      const int atEnd = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
      edit->home(false);
      edit->grab();
      const int atStart = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
      const int textWidth = edit->fontMetrics().horizontalAdvance(wide);
      // Unscrolled, the cursor travels the full text width between start and end. If 200 pixels of
      // text had only 180 to show in, the cursor would travel about 180, and the message would
      // speak of 20. One pixel is allowed for rounding.
      QVERIFY2(atEnd - atStart >= textWidth - 1,
               qPrintable(QStringLiteral("edit %1 scrolled by %2 pixels")
                              .arg(id)
                              .arg(textWidth - (atEnd - atStart))));
    }
    SaveScreenshot(&dialog, "config_wide_messages.png");
  }

  // The control ids stand in three places: the templates (written by
  // ui/templates/make_templates.py), the binding tables and ids::. Every bound
  // id names a control of its kind in its own dialog, every editing control
  // of a dialog is bound exactly once, and every ids:: constant names the
  // control it is used for.
  void controlIdsAgreeAcrossTemplatesTablesAndIds() {
    // The three dialogs are built but not shown: only their controls and properties are looked at.
    ConfigDialogModel configModel(m_settings);
    CQuilexCfg_dlg config(configModel, m_settings, UiContext{1, {}});
    PendantDialogModel pendantModel(m_settings);
    QuilexPendantCfg_Dlg pendant(pendantModel, 1);
    LcdPwmDialogModel lcdPwmModel(m_settings);
    LCDpwmSetting_Dlg lcdPwm(lcdPwmModel, 1);
    const struct {
      QWidget* dialog;
      std::span<const ControlBinding> table;
    } editing[] = {{&config, ConfigDialogModel::Table()},
                   {&pendant, PendantDialogModel::Table()},
                   {&lcdPwm, LcdPwmDialogModel::Table()}};
    const auto classFor = [](ControlKind kind) -> const char* {
      switch (kind) {
        case ControlKind::Check:
          return "QCheckBox";
        case ControlKind::Trackbar:
          return "QSlider";
        case ControlKind::RadioGroup:
          return "QRadioButton";
        default:
          return "QLineEdit";
      }
    };
    for (const auto& [dialog, table] : editing) {
      const QString name = dialog->objectName();
      std::map<int, int> bound;  // control id: bindings that name it
      for (const ControlBinding& b : table) {
        // A radio group is one binding that covers radioCount consecutive ids. A group at 4161
        // with a count of 3 would claim 4161, 4162 and 4163.
        const int count = b.kind == ControlKind::RadioGroup ? b.radioCount : 1;
        for (int id = b.controlId; id < b.controlId + count; ++id) {
          ++bound[id];
          QWidget* w = Control(dialog, id);
          QVERIFY2(w != nullptr, qPrintable(QStringLiteral("%1: no control %2").arg(name).arg(id)));
          QVERIFY2(w->inherits(classFor(b.kind)),
                   qPrintable(QStringLiteral("%1: %2 is a %3")
                                  .arg(name)
                                  .arg(id)
                                  .arg(QString::fromLatin1(w->metaObject()->className()))));
          if (auto* edit = qobject_cast<QLineEdit*>(w))
            QCOMPARE(edit->isReadOnly(), b.kind == ControlKind::ReadOnly16);
        }
      }
      // The reverse direction: from the widgets back to the table, which finds controls that no
      // binding mentions.
      for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const bool editingControl = qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) ||
                                    qobject_cast<QSlider*>(w) || qobject_cast<QRadioButton*>(w);
        if (!editingControl) continue;
        const int id = w->property("controlId").toInt();
        // A missing entry is created as 0 by the map, so an unbound control fails just as one
        // bound twice does. A control without a controlId property gets id 0 and fails in the same
        // way.
        QVERIFY2(
            bound[id] == 1,
            qPrintable(
                QStringLiteral("%1: control %2 bound %3 times").arg(name).arg(id).arg(bound[id])));
      }
    }

    AboutBox author(Party::Author);
    AboutBox hostMaker(Party::HostMaker);
    AboutBox deviceMaker(Party::DeviceMaker);
    // Each id is looked up in the dialogs listed for it, as ids are not unique across dialogs:
    // 4170 is the help button in the config dialog and the web button in two of the About boxes.
    const struct {
      int id;
      std::vector<QWidget*> dialogs;
      const char* className;
    } named[] = {
        {ids::kOk, {&config, &pendant, &lcdPwm, &author, &hostMaker, &deviceMaker}, "QPushButton"},
        {ids::kCancel, {&config, &pendant, &lcdPwm}, "QPushButton"},
        {ids::kHelp, {&config}, "QPushButton"},
        {ids::kAboutAuthor, {&config}, "QPushButton"},
        {ids::kAboutDeviceMaker, {&config}, "QPushButton"},
        {ids::kAboutHostMaker, {&config}, "QPushButton"},
        {ids::kPendantConfig, {&config}, "QPushButton"},
        {ids::kLcdPwmConfig, {&config}, "QPushButton"},
        {ids::kKeyUledCount, {&config}, "QLineEdit"},
        {ids::kUdroCount, {&config}, "QLineEdit"},
        {ids::kTextContrastSlider, {&lcdPwm}, "QSlider"},
        {ids::kBackLightSlider, {&lcdPwm}, "QSlider"},
        {ids::kTextContrastValue, {&lcdPwm}, "QLineEdit"},
        {ids::kBackLightValue, {&lcdPwm}, "QLineEdit"},
        {ids::kPendantTypeFirst, {&pendant}, "QRadioButton"},
        {ids::kAboutText, {&author, &hostMaker, &deviceMaker}, "QPlainTextEdit"},
        {ids::kWebButton, {&author, &deviceMaker}, "QPushButton"},
        {ids::kHostWebButton, {&hostMaker}, "QPushButton"},
    };
    for (const auto& n : named) {
      for (QWidget* dialog : n.dialogs) {
        QWidget* w = Control(dialog, n.id);
        QVERIFY2(w != nullptr && w->inherits(n.className),
                 qPrintable(QStringLiteral("%1: %2 is not a %3")
                                .arg(dialog->objectName())
                                .arg(n.id)
                                .arg(QLatin1String(n.className))));
      }
    }
    for (int k = 0; k < ids::kEncoderChecks; ++k) {
      const ControlBinding* b = nullptr;
      for (const ControlBinding& row : ConfigDialogModel::Table())
        if (row.controlId == ids::kFirstEncoderCheck + k) b = &row;
      QVERIFY(b != nullptr);
      // The check boxes must follow the numbering of the settings keys: offset 0 from
      // kFirstEncoderCheck belongs to QuilexEnc1, offset 1 to QuilexEnc2 and so on.
      QCOMPARE(QString::fromLatin1(b->key), QStringLiteral("QuilexEnc%1").arg(k + 1));
    }
    for (int k = 0; k < ids::kMessageEdits; ++k) {
      auto* edit = ControlAs<QLineEdit>(&config, ids::kFirstMessageEdit + k);
      QVERIFY(edit != nullptr);
      QCOMPARE(edit->maxLength(), 20);
    }
  }

  void messageEditTakesNoTwentyFirstCharacter() {
    m_settings.QuilexMessage[1] = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25, loaded from a profile
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    TypeInto(&dialog, 4191, QStringLiteral("123456789012345678901234"));
    // Of the 24 characters typed, the edit keeps the first 20 and ignores the rest.
    QCOMPARE(ControlAs<QLineEdit>(&dialog, 4191)->text(), QStringLiteral("12345678901234567890"));
    // The over-long stored text is shown whole and fails the take.
    auto* second = ControlAs<QLineEdit>(&dialog, 4192);
    QCOMPARE(second->text().size(), 25);
    QString shown;
    ModalDriver driver;
    driver.Then(AnswerBox(&shown));
    Click(&dialog, 1);
    QCOMPARE(shown, QStringLiteral("Please enter no more than 20 characters."));
    QCOMPARE(dialog.focusWidget(), second);
    // Shortened below the limit, it cannot grow past 20 again.
    second->setFocus();
    second->end(false);
    // Six of the 25 characters go, leaving the 19 from A to S. Of "abc" only the a still fits,
    // which makes 20.
    for (int i = 0; i < 6; ++i) QTest::keyClick(second, Qt::Key_Backspace);
    QTest::keyClicks(second, QStringLiteral("abc"));
    QCOMPARE(second->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRSa"));
    Click(&dialog, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Commit() is called here because the dialog was built directly, without ShowConfigDialog.
    model.Commit();
    QCOMPARE(m_settings.QuilexMessage[0], std::string("12345678901234567890"));
    QCOMPARE(m_settings.QuilexMessage[1], std::string("ABCDEFGHIJKLMNOPQRSa"));
  }

  // Typed and stored texts go through the host's code page (Windows-1252):
  // a stored euro sign shows as one, a typed one is kept, and a character the
  // code page has not got cannot be typed, as the 21st cannot.
  void messageEditsUseTheHostsCodePage() {
    // Bytes of the code page: 0x80 is the euro sign and 0xE9 an e with acute accent. A hex escape
    // runs on over every hex digit after it, so a letter from a to f directly behind one would
    // become part of it.
    m_settings.QuilexMessage[0] = "\x80uro \xE9t\xE9";
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    QCOMPARE(ControlAs<QLineEdit>(&dialog, 4191)->text(),
             QString::fromUtf8("\u20ACuro \u00E9t\u00E9"));
    auto* edit = ControlAs<QLineEdit>(&dialog, 4192);
    edit->setFocus();
    // Seven characters are typed and four stay: the euro sign, the two curly quotes and the x.
    // U+0100, the Greek omega and the emoji have no place in Windows-1252.
    TypeCharacters(edit, QString::fromUtf8("\u20AC\u0100\u03A9\u201Cx\U0001F600\u201D"));
    QCOMPARE(edit->text(), QString::fromUtf8("\u20AC\u201Cx\u201D"));
    edit->insert(QString::fromUtf8("\u0100"));  // pasted: refused the same way
    QCOMPARE(edit->text(), QString::fromUtf8("\u20AC\u201Cx\u201D"));
    Click(&dialog, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    model.Commit();
    QCOMPARE(m_settings.QuilexMessage[0], std::string("\x80uro \xE9t\xE9"));
    // The kept characters are stored as single bytes again: 0x80 for the euro sign, 0x93 and 0x94
    // for the curly quotes.
    QCOMPARE(m_settings.QuilexMessage[1], std::string("\x80\x93x\x94"));
  }

  void escapeCancelsAndDiscardsHeldAndUntakenValues() {
    ModalDriver driver;
    driver.Then(OnDialog("CQuilexCfg_dlg", [](QWidget* d) {
      Click(d, 4178);  // Invert Outputs: direct, but never taken
      TypeInto(d, 4181, QStringLiteral("3"));
      QTest::keyClick(d, Qt::Key_Escape);
    }));
    // A full copy, so the comparison covers settings that this test does not touch as well.
    const PluginSettings before = m_settings;
    ShowConfigDialog(m_settings, UiContext{1, {}});
    QVERIFY(driver.Done());
    QVERIFY(m_settings == before);
  }

  void encoderCheckTakesDirectSettingsAtOnce() {
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    TypeInto(&dialog, 4172, QStringLiteral("7"));
    Click(&dialog, 4164);
    // There is no OK and no Commit() before these two checks: the click on the check box alone has
    // brought both the flag and the typed 7 into the settings.
    QCOMPARE(m_settings.QuilexEnc[1], 1);
    QCOMPARE(m_settings.QuilexStartULEDrangeInput, 7);
    // With 5 LCD rows the click warns and the flag stays as it was.
    TypeInto(&dialog, 4181, QStringLiteral("5"));
    QString shown;
    ModalDriver driver;
    driver.Then(AnswerBox(&shown));
    Click(&dialog, 4165);
    QCOMPARE(shown, QStringLiteral("Please enter an integer between 1 and 4."));
    QCOMPARE(m_settings.QuilexEnc[2], 0);
  }

  void pendantSubDialogFromConfig() {
    // A value of 1 should come up as radio button 4162; clicking 4163 and pressing OK should then
    // store 2.
    m_settings.UseFOURaxes = 1;
    ModalDriver driver;
    QString pendantTitle;
    bool sixAxisChecked = false;
    driver.Then(OnDialog("CQuilexCfg_dlg", [](QWidget* d) { Click(d, 4241); }));
    driver.Then(OnDialog("QuilexPendantCfg_Dlg", [&](QWidget* p) {
      pendantTitle = p->windowTitle();
      sixAxisChecked = ControlAs<QRadioButton>(p, 4162)->isChecked();
      SaveScreenshot(p, "pendant.png");
      Click(p, 4163);
      Click(p, 4243);
      Click(p, 1);
    }));
    // The same config dialog as in the first handler. The driver offers it again because the
    // pendant dialog was handled in between.
    driver.Then(OnDialog("CQuilexCfg_dlg", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }));
    ShowConfigDialog(m_settings, UiContext{3, {}});
    QVERIFY(driver.Done());
    QCOMPARE(pendantTitle, QStringLiteral("QuilexPendant Config 3"));
    QVERIFY(sixAxisChecked);
    QCOMPARE(m_settings.UseFOURaxes, 2);  // written by the sub-dialog, kept on Cancel
    QCOMPARE(m_settings.UseSIXfithaxis, 1);
  }

  void cancelledSubDialogStillReplacesUntakenEdits() {
    m_settings.LCDledPWMval = 40;
    ModalDriver driver;
    QString shownAfter;
    driver.Then(OnDialog("CQuilexCfg_dlg", [](QWidget* d) {
      TypeInto(d, 4182, QStringLiteral("12"));  // typed, not taken
      Click(d, 4247);
    }));
    driver.Then(OnDialog("LCDpwmSetting_Dlg", [](QWidget* p) {
      TypeInto(p, 4251, QStringLiteral("90"));
      Click(p, 2);
    }));
    driver.Then(OnDialog("CQuilexCfg_dlg", [&](QWidget* d) {
      shownAfter = ControlAs<QLineEdit>(d, 4182)->text();
      Click(d, 1);
    }));
    ShowConfigDialog(m_settings, UiContext{1, {}});
    QVERIFY(driver.Done());
    // The typed 12 is gone and the stored 8 is back in the edit, although the sub-dialog was
    // cancelled. The OK that follows therefore stores 8.
    QCOMPARE(shownAfter, QStringLiteral("8"));
    QCOMPARE(m_settings.QuilexNumCols, int16_t{8});
    // The 90 typed in the sub-dialog was dropped by its Cancel, so the value from the start of the
    // test remains.
    QCOMPARE(m_settings.LCDledPWMval, 40);
  }

  void pendantDialogLayoutAndNoneChecked() {
    // A stored value that matches none of the three radio buttons leaves them all clear, and OK
    // then stores -1 instead of keeping the 7.
    m_settings.UseFOURaxes = 7;
    PendantDialogModel model(m_settings);
    QuilexPendantCfg_Dlg dialog(model, 1);
    dialog.show();
    QCOMPARE(dialog.size(), QSize(870, 466));
    for (int id = 4161; id <= 4163; ++id)
      QVERIFY(!ControlAs<QRadioButton>(&dialog, id)->isChecked());
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(ControlAs<QCheckBox>(&dialog, 4245)->text(),
             QStringLiteral("I am Using one of the  Pendant Below."));
    QCOMPARE(ControlAs<QCheckBox>(&dialog, 4244)->text(),
             QStringLiteral("Use Pin12    Axis Selector C"));
    const QStringList labels = LabelTexts(&dialog);
    for (const char* t : {"MPG Inputs:", "Pin2  Channel B", "Quilex Intput Pin/Functions:",
                          "Pin9  Step x100", "Pin14  Step x1000", "Pin31  Ref ALL",
                          "Optional Inputs:", "Analog Inputs:", "Pin45  Feed speed Over-ride",
                          "Quilex Output Pin/Function:", "First OUTPUT pin \"Jog Enabled LED\"",
                          "Pin55  Vacuum On/Off", "LCD:", "UserLabel 104 is for Line 4"})
      QVERIFY2(labels.contains(QString::fromLatin1(t)), t);
    CheckLayout(&dialog);
    Click(&dialog, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    model.Commit();
    QCOMPARE(m_settings.UseFOURaxes, -1);
  }

  void lcdPwmSliderReleaseAndValidation() {
    m_settings.LedSlider = 30;
    LcdPwmDialogModel model(m_settings);
    LCDpwmSetting_Dlg dialog(model, 1);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("PWM options for LCD 1"));
    QCOMPARE(dialog.size(), QSize(317, 208));
    auto* text = ControlAs<QSlider>(&dialog, 4248);
    auto* led = ControlAs<QSlider>(&dialog, 4250);
    QCOMPARE(text->orientation(), Qt::Horizontal);
    QCOMPARE(led->orientation(), Qt::Vertical);
    QCOMPARE(text->tickPosition(), QSlider::TicksBothSides);
    QCOMPARE(led->maximum(), 100);
    QCOMPARE(led->value(), 30);
    QCOMPARE(ControlAs<QCheckBox>(&dialog, 4179)->text().replace('\n', ' '),
             QStringLiteral("Use LCD LED back light control "));
    CheckLayout(&dialog);
    SaveScreenshot(&dialog, "lcdpwm.png");

    // Keyboard moves do not copy the position.
    text->setFocus();
    // Page Up moves the trackbar from 0 to 10, Qt's default page step, while the edit beside it
    // keeps its 0. The 10 is checked again after the typing below.
    QTest::keyClick(text, Qt::Key_PageUp);
    QCOMPARE(ControlAs<QLineEdit>(&dialog, 4249)->text(), QStringLiteral("0"));
    // Typing in an edit does not move its trackbar.
    TypeInto(&dialog, 4249, QStringLiteral("80"));
    QCOMPARE(text->value(), 10);
    // A drag and release does copy, after taking every value.
    text->setSliderDown(true);
    // The edit holds 80 and the trackbar 10 at this point. The release makes 50 win over both.
    text->setSliderPosition(50);
    text->setSliderDown(false);
    QCOMPARE(ControlAs<QLineEdit>(&dialog, 4249)->text(), QStringLiteral("50"));

    // Typed after the drag, because a release takes the values as well and would meet the 101. It
    // is one above the upper limit.
    TypeInto(&dialog, 4251, QStringLiteral("101"));
    QString shown;
    ModalDriver driver;
    driver.Then(AnswerBox(&shown));
    Click(&dialog, 1);
    QCOMPARE(shown, QStringLiteral("Please enter an integer between 0 and 100."));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), Control(&dialog, 4251));

    TypeInto(&dialog, 4251, QStringLiteral("64"));
    Click(&dialog, 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    model.Commit();
    QCOMPARE(m_settings.LCDtextPWMcontrol, 50);
    QCOMPARE(m_settings.SliderTextPWMval, 50);
    QCOMPARE(m_settings.LCDledPWMval, 64);
  }

  void aboutBoxes() {
    struct Case {
      Party party;
      const char* objectName;
      int webId;
      const char* shot;
    };
    const Case cases[] = {
        {Party::Author, "AboutAuthor_dlg", 4170, "about_author.png"},
        {Party::HostMaker, "AboutHostMaker_dlg", 4231, "about_hostmaker.png"},
        {Party::DeviceMaker, "AboutDeviceMaker_dlg", 4170, "about_devicemaker.png"}};
    QList<QUrl> opened;
    UrlSink sink(opened);
    // While this handler is set, https addresses go to the sink and no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    for (const Case& c : cases) {
      const AboutParty& party = AboutPartyOf(c.party);
      AboutBox box(c.party);
      box.show();
      QCOMPARE(box.objectName(), QString::fromLatin1(c.objectName));
      QCOMPARE(box.windowTitle(), QStringLiteral("About ") + QString::fromLatin1(party.name));
      QCOMPARE(box.size(), QSize(450, 325));
      auto* text = ControlAs<QPlainTextEdit>(&box, 4228);
      QVERIFY(text != nullptr && text->isReadOnly());
      // The party texts use CRLF line ends, whereas toPlainText() gives plain line feeds, so they
      // are converted before comparing.
      QCOMPARE(text->toPlainText(), QString::fromLatin1(party.text).replace("\r\n", "\n"));
      QVERIFY(text->toPlainText().contains(QString::fromLatin1(party.url)));
      auto* logo = box.findChild<QLabel*>(QStringLiteral("logo"));
      QVERIFY(logo != nullptr && !logo->pixmap().isNull());
      QCOMPARE(logo->property("logoId").toInt(), party.logoId);
      auto* web = ControlAs<QPushButton>(&box, c.webId);
      QVERIFY(web != nullptr);
      QCOMPARE(web->text(), QString::fromLatin1(party.webCaption));
      CheckLayout(&box);
      SaveScreenshot(&box, c.shot);
      Click(&box, c.webId);
      QCOMPARE(opened.back(), QUrl(QString::fromLatin1(party.url)));
      // The web button must leave the box open; only OK closes it.
      QVERIFY(box.isVisible());
      Click(&box, 1);
      QVERIFY(!box.isVisible());
    }
    // Removed before sink goes out of scope, since the handler table would otherwise keep pointing
    // to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(opened.size(), 3);
  }

  void aboutButtonOpensModalParentlessBox() {
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    QString title;
    bool parentless = false;
    ModalDriver driver;
    driver.Then(OnDialog("AboutHostMaker_dlg", [&](QWidget* box) {
      title = box->windowTitle();
      parentless = box->parentWidget() == nullptr;
      QTest::keyClick(box, Qt::Key_Escape);
    }));
    // Returns after the About box has been closed by the Escape that the driver sends, so title
    // and parentless are filled in when they are checked.
    Click(&dialog, 4227);
    QVERIFY(driver.Done());
    QCOMPARE(title, QStringLiteral("About Vexa Motion Labs"));
    QVERIFY(parentless);
  }

  void helpButtonStartsTheProgramEachTime() {
    QTemporaryDir install;
    QVERIFY(install.isValid());
    QVERIFY(QDir(install.path()).mkpath(QStringLiteral("PlugIns")));
    const QString program = install.filePath(QStringLiteral("PlugIns/QuilexHELP"));
    const QString marker = install.filePath(QStringLiteral("ran"));
    {
      // The inner block closes the file before it is run. That writes out the buffered script, and
      // Linux refuses to execute a file that is still open for writing.
      QFile script(program);
      QVERIFY(script.open(QIODevice::WriteOnly));
      // The argument count shows that no argument is passed.
      script.write("#!/bin/sh\necho \"$#\" >> \"$(dirname \"$0\")/../ran\"\n");
    }
    // Without the execute permission the script could not be started as a program.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, install.path().toStdString()});
    dialog.show();
    Click(&dialog, 4170);
    Click(&dialog, 4170);
    auto lines = [&] {
      QFile f(marker);
      // Until the first run has created the marker file, the result is empty, which the polling
      // comparison takes as not yet finished.
      if (!f.open(QIODevice::ReadOnly)) return QByteArray();
      return f.readAll();
    };
    // The started programs run alongside the test, so the marker is polled for up to 5 s. Each run
    // appends its argument count, so two clicks with no arguments give two lines with 0.
    QTRY_COMPARE_WITH_TIMEOUT(lines(), QByteArray("0\n0\n"), 5000);
  }

  void helpWithoutProgramDoesNothingVisible() {
    if (!SpawnReportsFailedExec())
      QSKIP("posix_spawn cannot report a failed exec here (user-mode emulation)");
    QTemporaryDir install;
    // The install directory is empty, so there is nothing to run. A false result relies on
    // posix_spawn passing the failure on, hence the skip above.
    QVERIFY(!LaunchHelp(install.path().toStdString()));
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, install.path().toStdString()});
    dialog.show();
    Click(&dialog, 4170);
    // Lets the event loop run for a moment, so that a message box opened with a delay would be
    // seen by the next check.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(dialog.isVisible());
  }
};

}  // namespace quilex

// Supplies main() with a QApplication and runs the test class. The .moc include after it is needed
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(quilex::UiQtTest)
#include "test_ui_qt.moc"
