// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's menu items on the Qt host's main frame. The identifiers travel
// with the actions as QAction data (and the property "commandId"), so the
// host finds the module that owns a triggered item by its reserved range.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "plugin/menu_handler.h"
#include "sdk/vexa_plugin.h"

namespace quilex {

void AppendToPluginMenu(void* hostView, const PluginMenuItem (&items)[2]) {
  QMainWindow* frame = vexa::HostMainFrame(hostView);
  if (frame == nullptr) return;
  QMenuBar* bar = frame->menuBar();
  QMenu* popup = nullptr;
  // The raw title is compared, accelerator mark included.
  for (QAction* item : bar->actions()) {
    if (item->text() == QLatin1String(vexa::kPluginMenuTitle)) {
      popup = item->menu();
      break;
    }
  }
  if (popup == nullptr) return;
  for (const PluginMenuItem& item : items) {
    QAction* action = popup->addAction(QString::fromStdString(item.text));
    action->setData(item.id);
    action->setProperty("commandId", item.id);
  }
  bar->update();
}

}  // namespace quilex
