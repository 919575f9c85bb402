// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in-wide state of one loaded module: host callbacks and blocks, the
// profile path and display name, the settings and the objects that the
// exports create and destroy. One set per module; only the exports use it.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "plugin/block_host.h"
#include "settings/plugin_settings.h"
#include "settings/profile_in_use.h"

#ifndef QUILEX_INSTANCE_NUMBER
#error "QUILEX_INSTANCE_NUMBER must be 1 or 3"
#endif

namespace quilex {

class DeviceWindowWidget;
class Engine;
class HidPlatform;
class IoMonitor;
class MenuHandler;
class MenuCommands;
class Quilex;

inline constexpr int InstanceNumber = QUILEX_INSTANCE_NUMBER;

struct ModuleState {
  ModuleState();
  ~ModuleState();  // releases what StopPlug did not
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  HostCallbacks callbacks;
  HostBlocks blocks;
  bool initialised = false;  // InitControl ran
  QByteArray ProfilePath;
  // Held from SetProName to StopPlug: the profile is in use, and this module
  // will write its settings into it when it stops.
  ProfileInUseMark profileMark;
  // Why the profile was refused, or that it was recovered; shown in the
  // host's status text after the start-up.
  std::string profileNotice;
  QByteArray PluginName;
  PluginSettings settings;
  // Never reset: they run on across device reconnects and objects.
  CycleCounters counters;

  std::unique_ptr<BlockHost> host;
  std::unique_ptr<MenuCommands> commands;
  std::unique_ptr<MenuHandler> menuHandler;
  std::unique_ptr<HidPlatform> hid;
  std::unique_ptr<Quilex> quilex;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<DeviceWindowWidget> window;
  // The window is a child of the host view, and the host may delete it with
  // its view: this tells whether it still lives.
  QPointer<QWidget> windowAlive;
  std::unique_ptr<IoMonitor> monitor;

  // Stops the monitor and destroys window, engine, device and menu handler,
  // in that order.
  void DestroyObjects();
};

ModuleState& State();

}  // namespace quilex
