// SPDX-License-Identifier: GPL-2.0-or-later
// Host menu items and command dispatch. The identifiers travel with the
// actions as QAction data (and the property "commandId"), so the host finds
// the module that owns a triggered item by its reserved range.
#include "plugin/menu_handler.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <utility>

#include "plugin/message_service.h"
#include "sdk/vexa_plugin.h"

namespace quilex {

MenuHandler::MenuHandler(int instanceNumber, MenuCommands& commands, MessageService& messages,
                         QString caption)
    : m_instanceNumber(instanceNumber),
      m_commands(commands),
      m_messages(messages),
      m_caption(std::move(caption)) {}

QString MenuHandler::MonitorItemText() const {
  return QStringLiteral("Quilex%1 IO Mon..").arg(m_instanceNumber);
}

QString MenuHandler::ConfigItemText() const {
  return QStringLiteral("Quilex%1 Cfg..").arg(m_instanceNumber);
}

void MenuHandler::AddMenus(void* hostView) {
  if (m_firstCommandId == -1) {
    m_messages.Show(MessageIcon::None, m_caption, QString::fromLatin1(kAddMenusError));
    return;
  }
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
  const std::pair<int32_t, QString> items[] = {
      {m_firstCommandId + kMonitorCommandOffset, MonitorItemText()},
      {m_firstCommandId + kConfigCommandOffset, ConfigItemText()},
  };
  for (const auto& [id, text] : items) {
    QAction* action = popup->addAction(text);
    action->setData(id);
    action->setProperty("commandId", id);
  }
  bar->update();
}

void MenuHandler::HandleCommand(int32_t commandId) {
  // -1 means the host reserved nothing, so no identifier belongs to this plug-in.
  if (m_firstCommandId == -1) return;
  // Widened so that an identifier far from the range cannot overflow.
  const int64_t offset = int64_t{commandId} - int64_t{m_firstCommandId};
  if (offset == kMonitorCommandOffset) {
    if (m_commands.DeviceExists()) m_commands.StartMonitor();
  } else if (offset == kConfigCommandOffset) {
    m_commands.ShowConfigDialog();
  }
}

}  // namespace quilex
