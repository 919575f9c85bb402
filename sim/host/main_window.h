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

// The object name of the About box, which is the host's own, not a plug-in's.
inline constexpr const char* kAboutBoxName = "aboutVexaSim";

class HostMainWindow final : public QMainWindow {
 public:
  HostMainWindow();

  // Shrinks the window, and once shown moves it, so that it lies inside the
  // screen's available area with its frame (title bar included). Before the
  // window manager has framed it, a usual frame is assumed. A maximised or
  // full-screen window is left as it is.
  void FitToScreen();
  // The "About vexa-sim" box of the Help menu, modal.
  void ShowAbout();

  QWidget* HostView() const { return m_view; }
  QMenu* PluginMenu() const { return m_pluginMenu; }
  void ShowStatus(const QString& text);

  // {title: [item texts]} of every top-level menu, separators left out.
  QJsonObject MenuSnapshot() const;
  // The first action in any top-level menu whose text is `text`, or null.
  QAction* FindAction(const QString& text) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool m_fittedOnShow = false;
  QWidget* m_view = nullptr;
  QLabel* m_status = nullptr;
  QMenu* m_pluginMenu = nullptr;
};

}  // namespace vexasim
