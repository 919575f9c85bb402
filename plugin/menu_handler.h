// SPDX-License-Identifier: GPL-2.0-or-later
// MenuHandler: appends the plug-in's two items to the host's "PlugIn Control"
// menu and turns the host's menu commands into the monitor and the dialog.
#pragma once

#include <cstdint>
#include <string>

namespace quilex {

class MessageService;

// One item the plug-in appends to the host's menu.
struct PluginMenuItem {
  int32_t id;
  std::string text;
};

// The platform's menu calls: append the items, in order, to the pop-up of the
// host's top-level menu titled exactly vexa::kPluginMenuTitle (the raw title,
// accelerator mark included) on the main frame that hostView leads to, and
// redraw the menu bar. Nothing, silently, without a frame or such a menu.
// menu_bar_qt.cpp and win32/menu_bar_win32.cpp; each build links one.
void AppendToPluginMenu(void* hostView, const PluginMenuItem (&items)[2]);

// What the two commands do; the module implements it over its globals.
class MenuCommands {
 public:
  virtual ~MenuCommands() = default;
  virtual bool DeviceExists() const = 0;
  virtual void StartMonitor() = 0;      // returns at once
  virtual void ShowConfigDialog() = 0;  // modal, returns when closed
};

inline constexpr int32_t kMenuRangeCount = 15;
inline constexpr int32_t kMonitorCommandOffset = 0;
inline constexpr int32_t kConfigCommandOffset = 1;
inline constexpr const char* kAddMenusError = " Error in Adding Menus ";

class MenuHandler {
 public:
  // Neither is owned. The first command identifier starts as -1.
  MenuHandler(int instanceNumber, MenuCommands& commands, MessageService& messages,
              std::string caption);

  void SetFirstCommandId(int32_t first) { m_firstCommandId = first; }
  int32_t FirstCommandId() const { return m_firstCommandId; }

  // Appends "QuilexN IO Mon.." (first + 0) and "QuilexN Cfg.." (first + 1) to
  // the host's top-level menu titled exactly "PlugIn Control", found through
  // the main frame in hostView. Reports " Error in Adding Menus " when no
  // identifier was assigned; adds nothing, silently, when there is no menu.
  void AddMenus(void* hostView);

  void HandleCommand(int32_t commandId);

  std::string MonitorItemText() const;
  std::string ConfigItemText() const;

 private:
  int m_instanceNumber;
  MenuCommands& m_commands;
  MessageService& m_messages;
  std::string m_caption;
  int32_t m_firstCommandId = -1;
};

}  // namespace quilex
