// SPDX-License-Identifier: GPL-2.0-or-later
// The host's main frame window.
#include "sim/host/main_window.h"

#include <QApplication>
#include <QJsonArray>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "quilex_version.h"

#include "sdk/vexa_constants.h"

namespace vexasim {

// Builds the main window with its menus, central view and status line, keeps it within the screen,
// and answers questions about its menus. The first show event queues two runs of FitToScreen,
// which shrinks and moves the window where needed. MenuSnapshot and FindAction walk the menu bar
// afresh on each call, so they also see entries added after construction.
HostMainWindow::HostMainWindow() {
  setWindowTitle(QStringLiteral("vexa-sim"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->addAction(QStringLiteral("Exit"), qApp, &QApplication::quit);
  m_pluginMenu = menuBar()->addMenu(QString::fromLatin1(vexa::kPluginMenuTitle));
  menuBar()
      ->addMenu(QStringLiteral("Help"))
      ->addAction(QStringLiteral("About vexa-sim"), this, &HostMainWindow::ShowAbout);

  m_view = new QWidget(this);  // owned by the window (Qt parent)
  auto* layout = new QVBoxLayout(m_view);
  layout->addWidget(new QLabel(QStringLiteral("Host view"), m_view));
  setCentralWidget(m_view);
  m_status = new QLabel(this);
  statusBar()->addWidget(m_status, 1);
  resize(640, 400);
}

void HostMainWindow::ShowAbout() {
  QMessageBox box(this);
  box.setObjectName(QString::fromLatin1(kAboutBoxName));
  box.setWindowTitle(QStringLiteral("About vexa-sim"));
  box.setIcon(QMessageBox::Information);
  box.setText(QStringLiteral("<b>vexa-sim</b> " QUILEX_VERSION_TEXT));
  box.setInformativeText(QStringLiteral(
      "The host stand-in of the Quilex plug-in: it loads plug-in modules as a CNC host program "
      "does, owns the host's blocks, LEDs, DROs and labels, calls Update at a set rate, and "
      "emulates boards on the virtual HID bus.\n\nLicensed under the GNU GPL, version 2 or "
      "later."));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void HostMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again after hiding; only the first one fits the window, so a size the user
  // chose later stays.
  if (m_fittedOnShow) return;
  m_fittedOnShow = true;
  // Once now, and again when the window manager has put its frame around it.
  QTimer::singleShot(0, this, &HostMainWindow::FitToScreen);
  QTimer::singleShot(500, this, &HostMainWindow::FitToScreen);
}

void HostMainWindow::FitToScreen() {
  QScreen* s = screen();
  if (s == nullptr || isMaximized() || isFullScreen()) return;
  const QRect room = s->availableGeometry();
  QMargins frame;
  if (isVisible() && windowHandle() != nullptr) frame = windowHandle()->frameMargins();
  // No margins are known yet, so a frame is assumed: a title bar of 30 pixels gives 38 at the top,
  // one of 20 gives the minimum of 32.
  if (frame.isNull()) {
    const int border = 4;
    const int title = std::max(32, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    frame = QMargins(border, title, border, border);
  }
  const QSize inner = room.size().shrunkBy(frame);
  // Only ever shrinks. A room of 1024 by 600 with margins 4, 32, 4, 4 leaves 1016 by 564.
  if (width() > inner.width() || height() > inner.height()) resize(size().boundedTo(inner));
  if (!isVisible()) return;  // the window manager places it
  // pos() counts the frame but size() does not, so the margins are added to get the outer
  // rectangle.
  QRect outer(pos(), size().grownBy(frame));
  const auto clamp = [](int at, int lo, int extent, int roomExtent) {
    // With a room of 1024 from 0, a window 648 wide at 900 moves to 376. The outer max puts the
    // left or top edge first when the window is larger than the room.
    return std::max(lo, std::min(at, lo + roomExtent - extent));
  };
  outer.moveTo(clamp(outer.x(), room.x(), outer.width(), room.width()),
               clamp(outer.y(), room.y(), outer.height(), room.height()));
  if (outer.topLeft() != pos()) move(outer.topLeft());
}

void HostMainWindow::ShowStatus(const QString& text) {
  if (m_status->text() != text) m_status->setText(text);
}

QJsonObject HostMainWindow::MenuSnapshot() const {
  QJsonObject menus;
  for (QAction* top : menuBar()->actions()) {
    QJsonArray items;
    if (QMenu* menu = top->menu())
      for (QAction* item : menu->actions())
        if (!item->isSeparator()) items.append(item->text());
    // A top entry without a menu gets an empty list.
    menus.insert(top->text(), items);
  }
  return menus;
}

// Returns the first exact match in menu order, or null. Submenus are not searched.
QAction* HostMainWindow::FindAction(const QString& text) const {
  for (QAction* top : menuBar()->actions())
    if (QMenu* menu = top->menu())
      for (QAction* item : menu->actions())
        if (item->text() == text) return item;
  return nullptr;
}

}  // namespace vexasim
