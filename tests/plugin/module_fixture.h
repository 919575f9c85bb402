// SPDX-License-Identifier: GPL-2.0-or-later
// Loads fresh copies of the real plug-in modules into the test process and
// plays the host around them: blocks, callbacks, a main frame with menus and
// a recorder that answers message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "sdk/vexa_plugin.h"
#include "sim/host/dialog_answerer.h"
#include "sim/host/host_state.h"
#include "sim/host/main_window.h"
#include "sim/host/plugin_loader.h"

namespace quilextest {

// Lends a simulated host to modules loaded from a scratch folder. The callbacks are plain function
// pointers with no context argument, so they reach the running test's HostState through static
// members, which SetUp points at the fixture and TearDown clears again. A test calls Load for a
// copy of a module and Start to bring it up; the module then reads and writes the same blocks and
// maps that the test inspects. Nothing here calls StopPlug, so a test that starts a module also
// stops it.
struct HostRecorder {
  static inline vexasim::HostState* state = nullptr;
  static inline int32_t nextId = 2000;
  static inline bool refuseRange = false;
  static inline std::vector<int32_t> rangeCounts;

  // Grants follow one another without gaps: from 2000, two requests for 15 return 2000 and 2015.
  // The count is recorded before the refusal, and a refused request leaves nextId where it was.
  static int32_t GetMenuRange(int32_t count) {
    rangeCounts.push_back(count);
    if (refuseRange) return -1;
    const int32_t first = nextId;
    nextId += count;
    return first;
  }
  static bool GetLED(int16_t n) {
    auto it = state->leds.find(n);
    return it != state->leds.end() && it->second;
  }
  static void SetLED(int16_t n, bool on) { state->leds[n] = on; }
  static double GetDRO(int16_t n) {
    auto it = state->dros.find(n);
    return it == state->dros.end() ? 0.0 : it->second;
  }
  static void SetDRO(int16_t n, double v) { state->dros[n] = v; }
  static void DoButton(int16_t code) { state->buttons.push_back(code); }
  static void Code(const char*) {}
};

class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());  // a private, empty bus
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    // Static members outlive a test, so each one is set again here; otherwise identifiers would
    // run on from the test before.
    HostRecorder::state = &state;
    HostRecorder::nextId = 2000;
    HostRecorder::refuseRange = false;
    HostRecorder::rangeCounts.clear();
    vexa::SetHostViewWidget(state.blocks.View(), window.HostView());
    vexa::SetHostMainFrame(state.blocks.View(), &window);
  }
  void TearDown() override {
    // The modules go first, while the state, window and folder they were given still exist and the
    // callbacks can still reach the state.
    modules.clear();
    HostRecorder::state = nullptr;
  }

  // A copy of the built module under `name` in the test's folder, loaded.
  const vexasim::PluginExports& Load(const char* builtPath, const QString& name) {
    const QString copy = dir.filePath(name);
    // QFile::copy refuses to overwrite, so an earlier copy under the same name has to go first.
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(QString::fromLocal8Bit(builtPath), copy));
    QString why;
    auto module = vexasim::PluginModule::Load(copy, &why);
    EXPECT_TRUE(module) << why.toStdString();
    if (!module) std::abort();
    modules.push_back(std::move(module));
    // The vector holds pointers, so its growth moves no module, and a reference from an earlier
    // Load remains usable.
    return modules.back()->Exports();
  }

  static void Register(const vexasim::PluginExports& x) {
    x.SetGetMenuRange(&HostRecorder::GetMenuRange);
    x.SetDoButton(&HostRecorder::DoButton);
    x.SetSetDRO(&HostRecorder::SetDRO);
    x.SetGetDRO(&HostRecorder::GetDRO);
    x.SetGetLED(&HostRecorder::GetLED);
    x.SetSetLED(&HostRecorder::SetLED);
    x.SetCode(&HostRecorder::Code);
  }

  // Start-up to running: attach, register, InitControl, SetProName, PostInitControl.
  QByteArray Start(const vexasim::PluginExports& x, const QString& profile) {
    EXPECT_NE(x.VexaPluginAttach(), 0);
    Register(x);
    EXPECT_TRUE(x.InitControl(state.blocks.Engine(), state.blocks.Setup(), state.blocks.Planner(),
                              state.blocks.View()));
    const QByteArray name = x.SetProName(QFile::encodeName(profile));
    x.PostInitControl();
    return name;
  }

  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  vexasim::HostState state;
  vexasim::HostMainWindow window;
  // Members are built in the order of declaration; this one takes a reference to state and so has
  // to follow it.
  vexasim::DialogAnswerer answerer{state, true};
  std::vector<std::unique_ptr<vexasim::PluginModule>> modules;
};

}  // namespace quilextest
