// SPDX-License-Identifier: GPL-2.0-or-later
// The host stand-in's run: loads the modules, calls their exports in the
// host's order, reserves command identifiers, drives Update from the Qt loop
// and dispatches menu commands to the module that owns the identifier.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <memory>
#include <vector>

#include "sim/host/demo_boards.h"
#include "sim/host/host_state.h"
#include "sim/host/main_window.h"
#include "sim/host/plugin_loader.h"

namespace vexasim {

struct HostOptions {
  QStringList plugins;
  QString profile;
  double rate = 10;
  int passes = -1;  // -1: run until quit
  bool headless = false;
  QString hostStateFile;
  QString stateJsonFile;
  QVector<int> emulate;
  QString traceDir;         // each emulated board's trace: <dir>/board<ID>.trace
  QStringList triggers;     // menu items triggered after the first pass
  bool callConfig = false;  // call Config of every plug-in after the first pass
  bool quiet = false;       // no demo picture
  bool animate = false;     // the emulated boards' inputs move by themselves (the demo)
  // Preset input state of the emulated boards.
  std::vector<BoardInput> boardInputs;
};

// The first identifier handed out by GetMenuRange.
inline constexpr int32_t kFirstCommandId = 2000;

class SimHost final : public QObject {
 public:
  SimHost(HostOptions options, HostState& state, HostMainWindow& window);
  ~SimHost() override;

  // Emulated boards, modules and their start-up. 0 when every module is
  // running; else the exit status, with the message already printed.
  int Start();
  // StopPlug of every module, then the state JSON. Safe to call twice.
  void Finish();
  // Set by a signal handler: the next tick finishes and quits.
  static void RequestQuit();

  int Passes() const { return m_passes; }
  // The emulated boards started for --emulate, in the order given.
  std::vector<quilexsim::EmulatedBoard*> EmulatedBoards() const;
  DemoBoards& Demo() { return m_boards; }

 private:
  struct Plugin {
    std::unique_ptr<PluginModule> module;
    int32_t firstId = -1;
    int32_t idCount = 0;
  };

  // Callbacks: the host is single-threaded, so they reach it through one pointer.
  static int32_t CbGetMenuRange(int32_t count);
  static bool CbGetLED(int16_t led);
  static void CbSetLED(int16_t led, bool on);
  static double CbGetDRO(int16_t dro);
  static void CbSetDRO(int16_t dro, double value);
  static void CbDoButton(int16_t code);
  static void CbCode(const char* text);

  void Tick();
  void AfterPluginCall();
  // The terminal picture when no board is emulated here: the host's side.
  void PrintHostPicture();
  void OnMenuTriggered(QAction* action);

  HostOptions m_options;
  HostState& m_state;
  HostMainWindow& m_window;
  std::vector<Plugin> m_plugins;
  int m_current = -1;  // the plug-in in InitControl, owner of a range asked for
  int32_t m_nextId = kFirstCommandId;
  int m_passes = 0;
  bool m_running = false;
  bool m_finished = false;
  QTimer m_updateTimer;
  QTimer m_pictureTimer;
  DemoBoards m_boards;
};

}  // namespace vexasim
