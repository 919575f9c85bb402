// SPDX-License-Identifier: GPL-2.0-or-later
// The host's main frame: menu bar with "File", "PlugIn Control" and "Help",
// the host view the plug-ins hang their hidden windows on, and a status bar
// with the host's status text. Built in headless mode too, only not shown.
#pragma once

#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>

namespace vexasim {

class HostMainWindow final : public QMainWindow {
 public:
  HostMainWindow();

  QWidget* HostView() const { return m_view; }
  QMenu* PluginMenu() const { return m_pluginMenu; }
  void ShowStatus(const QString& text);

  // {title: [item texts]} of every top-level menu, separators left out.
  QJsonObject MenuSnapshot() const;
  // The first action in any top-level menu whose text is `text`, or null.
  QAction* FindAction(const QString& text) const;

 private:
  QWidget* m_view = nullptr;
  QLabel* m_status = nullptr;
  QMenu* m_pluginMenu = nullptr;
};

}  // namespace vexasim
