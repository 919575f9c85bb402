// SPDX-License-Identifier: GPL-2.0-or-later
// The host's main frame window.
#include "sim/host/main_window.h"

#include <QApplication>
#include <QJsonArray>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "sdk/vexa_constants.h"

namespace vexasim {

HostMainWindow::HostMainWindow() {
  setWindowTitle(QStringLiteral("vexa-sim"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->addAction(QStringLiteral("Exit"), qApp, &QApplication::quit);
  m_pluginMenu = menuBar()->addMenu(QString::fromLatin1(vexa::kPluginMenuTitle));
  menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About vexa-sim"));

  m_view = new QWidget(this);  // owned by the window (Qt parent)
  auto* layout = new QVBoxLayout(m_view);
  layout->addWidget(new QLabel(QStringLiteral("Host view"), m_view));
  setCentralWidget(m_view);
  m_status = new QLabel(this);
  statusBar()->addWidget(m_status, 1);
  resize(640, 400);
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
    menus.insert(top->text(), items);
  }
  return menus;
}

QAction* HostMainWindow::FindAction(const QString& text) const {
  for (QAction* top : menuBar()->actions())
    if (QMenu* menu = top->menu())
      for (QAction* item : menu->actions())
        if (item->text() == text) return item;
  return nullptr;
}

}  // namespace vexasim
