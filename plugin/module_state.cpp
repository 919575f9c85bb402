// SPDX-License-Identifier: GPL-2.0-or-later
// The module's globals and their teardown.
#include "plugin/module_state.h"

#include <QCoreApplication>

#include "device/quilex.h"
#include "platform/device_window_widget.h"
#include "plugin/menu_handler.h"
#include "ui/ui_api.h"

namespace quilex {

ModuleState::ModuleState() = default;

ModuleState::~ModuleState() {
  // A host that unloads without StopPlug: a widget can only be deleted while
  // the application object lives; without it the window is left behind.
  if (QCoreApplication::instance() == nullptr) (void)window.release();
  DestroyObjects();
}

void ModuleState::DestroyObjects() {
  if (monitor) monitor->StopMonitor();
  monitor.reset();
  if (window && windowAlive.isNull()) (void)window.release();  // the host deleted it
  if (window) window->StopWatching();
  if (quilex) {
    quilex->SetWindow(nullptr);
    quilex->SetReplyHandler(nullptr);
  }
  window.reset();
  engine.reset();
  quilex.reset();
  hid.reset();
  menuHandler.reset();
  commands.reset();
  host.reset();
}

ModuleState& State() {
  static ModuleState state;
  return state;
}

}  // namespace quilex
