// SPDX-License-Identifier: GPL-2.0-or-later
// Host menu items and command dispatch. The menu calls themselves are the
// platform's (AppendToPluginMenu); the host tells the commands apart by the
// identifiers of its reserved range.
#include "plugin/menu_handler.h"

#include <utility>

#include "plugin/message_service.h"

namespace quilex {

MenuHandler::MenuHandler(int instanceNumber, MenuCommands& commands, MessageService& messages,
                         std::string caption)
    : m_instanceNumber(instanceNumber),
      m_commands(commands),
      m_messages(messages),
      m_caption(std::move(caption)) {}

std::string MenuHandler::MonitorItemText() const {
  return "Quilex" + std::to_string(m_instanceNumber) + " IO Mon..";
}

std::string MenuHandler::ConfigItemText() const {
  return "Quilex" + std::to_string(m_instanceNumber) + " Cfg..";
}

void MenuHandler::AddMenus(void* hostView) {
  if (m_firstCommandId == -1) {
    m_messages.Show(MessageIcon::None, m_caption, kAddMenusError);
    return;
  }
  const PluginMenuItem items[2] = {
      {m_firstCommandId + kMonitorCommandOffset, MonitorItemText()},
      {m_firstCommandId + kConfigCommandOffset, ConfigItemText()},
  };
  AppendToPluginMenu(hostView, items);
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
