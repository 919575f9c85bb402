// SPDX-License-Identifier: GPL-2.0-or-later
// Every dialog on the screen the offscreen platform is given (CTest runs this
// at 800 x 600, 1024 x 600, 1024 x 600 at scale 1.5 and 1920 x 1080): the
// window with its frame inside the screen's available area, its template at
// full size where there is room, scrolling where there is not, and OK
// reachable and working in both. QUILEX_EXPECT_SCROLL names the dialogs that
// must scroll on this screen, so that a run cannot pass on the wrong branch.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

#include "settings/plugin_settings.h"
#include "tests/ui/fake_controls.h"
#include "tests/ui/qt_helpers.h"
#include "ui/dialog_models.h"
#include "ui/dialogs.h"
#include "ui/monitor.h"
#include "ui/ui_api.h"

namespace quilex {
namespace {

using testing::Control;
using testing::ControlAs;

QStringList ExpectedToScroll() {
  return QString::fromLocal8Bit(qgetenv("QUILEX_EXPECT_SCROLL"))
      .split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A grab of the dialog as it is on this screen, when QUILEX_SCREENSHOT_DIR is set.
void Keep(QWidget* dialog, const QString& name) {
  const QByteArray dir = qgetenv("QUILEX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  const QSize screen = dialog->screen()->size();
  const QString file = QStringLiteral("%1x%2-scale%3-%4.png")
                           .arg(screen.width())
                           .arg(screen.height())
                           .arg(dialog->devicePixelRatioF())
                           .arg(name);
  dialog->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(file));
}

QRect OnScreen(QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

}  // namespace

class UiScreensTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { m_settings = testing::DefaultSettings(); }

  void dialogFitsAndOkWorks_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"config", "pendant", "lcdpwm", "about-author", "about-host", "about-device", "monitor"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }

  void dialogFitsAndOkWorks() {
    QFETCH(QString, name);
    ConfigDialogModel config(m_settings);
    PendantDialogModel pendant(m_settings);
    LcdPwmDialogModel lcdPwm(m_settings);
    std::unique_ptr<QDialog> dialog;
    if (name == QLatin1String("config"))
      dialog = std::make_unique<CQuilexCfg_dlg>(config, m_settings, UiContext{1, {}});
    else if (name == QLatin1String("pendant"))
      dialog = std::make_unique<QuilexPendantCfg_Dlg>(pendant, 1);
    else if (name == QLatin1String("lcdpwm"))
      dialog = std::make_unique<LCDpwmSetting_Dlg>(lcdPwm, 1);
    else if (name == QLatin1String("about-author"))
      dialog = std::make_unique<AboutBox>(Party::Author);
    else if (name == QLatin1String("about-host"))
      dialog = std::make_unique<AboutBox>(Party::HostMaker);
    else if (name == QLatin1String("about-device"))
      dialog = std::make_unique<AboutBox>(Party::DeviceMaker);
    else
      dialog = std::make_unique<QuilexMonitor>(1);

    auto* page = dialog->findChild<QWidget*>(QString::fromLatin1(kTemplateContentName));
    auto* scroll = dialog->findChild<QScrollArea*>();
    QVERIFY(page != nullptr && scroll != nullptr);
    const QSize full = page->size();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::qWait(600);  // measured again once shown and framed

    const QRect room = dialog->screen()->availableGeometry();
    QVERIFY2(room.contains(dialog->frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 at %3,%4 on %5x%6")
                            .arg(dialog->frameGeometry().width())
                            .arg(dialog->frameGeometry().height())
                            .arg(dialog->frameGeometry().x())
                            .arg(dialog->frameGeometry().y())
                            .arg(room.width())
                            .arg(room.height())));
    const QMargins frame = dialog->windowHandle()->frameMargins();
    const bool fits = full.width() + frame.left() + frame.right() <= room.width() &&
                      full.height() + frame.top() + frame.bottom() <= room.height();
    const bool scrolls =
        scroll->horizontalScrollBar()->isVisible() || scroll->verticalScrollBar()->isVisible();
    QCOMPARE(!fits, ExpectedToScroll().contains(name));
    if (fits) {
      // The template's own size and look.
      QCOMPARE(dialog->size(), full);
      QVERIFY(!scrolls);
      QCOMPARE(page->pos(), QPoint(0, 0));
    } else {
      QVERIFY(dialog->width() < full.width() || dialog->height() < full.height());
      QVERIFY(scrolls);
    }
    Keep(dialog.get(), name);

    // OK: scrolled into sight it lies inside the window and the screen, and a
    // click on it closes the dialog as accepted.
    auto* ok = ControlAs<QAbstractButton>(dialog.get(), ids::kOk);
    QVERIFY(ok != nullptr);
    scroll->ensureWidgetVisible(ok);
    QVERIFY(OnScreen(scroll->viewport()).contains(OnScreen(ok)));
    QVERIFY(room.contains(OnScreen(ok)));
    if (!fits) Keep(dialog.get(), name + QStringLiteral("-ok"));
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
  }

  // The road of the plug-in's menu item and of quilex-config: the modal
  // dialog, Tab until OK has the focus (the page follows), Enter.
  void showConfigDialogIsAcceptedWithTheKeyboard() {
    m_settings.QuilexNumRows = 3;
    std::atomic<bool> reachedOk{false};
    QString problem;
    QTimer::singleShot(100, [&] {
      QWidget* d = QApplication::activeModalWidget();
      if (d == nullptr || d->objectName() != QLatin1String("CQuilexCfg_dlg")) {
        problem = QStringLiteral("no configuration dialog");
        return;
      }
      auto* ok = ControlAs<QPushButton>(d, ids::kOk);
      auto* scroll = d->findChild<QScrollArea*>();
      for (int i = 0; i < 400 && QApplication::focusWidget() != ok; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      if (QApplication::focusWidget() != ok) {
        problem = QStringLiteral("Tab never reached OK");
        d->close();
        return;
      }
      if (!OnScreen(scroll->viewport()).contains(OnScreen(ok)))
        problem = QStringLiteral("OK out of sight");
      reachedOk = true;
      QTest::keyClick(ok, Qt::Key_Return);
    });
    const bool accepted = ShowConfigDialog(m_settings, UiContext{1, {}});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(reachedOk);
    QVERIFY(accepted);
    QCOMPARE(m_settings.QuilexNumRows, int16_t{3});
  }

  // A control that takes the focus (Tab, or a failed check selecting its
  // edit) is scrolled into sight where the page scrolls.
  void focusedControlComesIntoSight() {
    ConfigDialogModel model(m_settings);
    CQuilexCfg_dlg dialog(model, m_settings, UiContext{1, {}});
    dialog.show();
    dialog.activateWindow();  // focus moves only in the active window
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::qWait(50);
    auto* scroll = dialog.findChild<QScrollArea*>();
    QScrollBar* bars[] = {scroll->horizontalScrollBar(), scroll->verticalScrollBar()};
    if (!bars[0]->isVisible() && !bars[1]->isVisible()) QSKIP("the dialog fits this screen");
    const auto inSight = [&](QWidget* w) {
      return OnScreen(scroll->viewport()).contains(OnScreen(w));
    };
    for (int id : {int(ids::kOk), ids::kFirstMessageEdit, ids::kFirstEncoderCheck}) {
      QWidget* control = Control(&dialog, id);
      QVERIFY(control != nullptr);
      // Scrolled to the corner farthest from it.
      const QPoint at = control->mapTo(scroll->widget(), QPoint(0, 0));
      for (QScrollBar* bar : bars) {
        const bool horizontal = bar->orientation() == Qt::Horizontal;
        const int middle =
            (horizontal ? scroll->widget()->width() : scroll->widget()->height()) / 2;
        bar->setValue((horizontal ? at.x() : at.y()) < middle ? bar->maximum() : bar->minimum());
      }
      if (inSight(control)) continue;  // on this screen never out of sight
      control->setFocus();
      QTRY_VERIFY2(inSight(control), qPrintable(QString::number(id)));
    }
  }

 private:
  PluginSettings m_settings;
};

}  // namespace quilex

QTEST_MAIN(quilex::UiScreensTest)
#include "test_ui_screens.moc"
