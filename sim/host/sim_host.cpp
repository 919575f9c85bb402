// SPDX-License-Identifier: GPL-2.0-or-later
// The host's order of calls, its callbacks and its Update loop. The emulated
// boards it starts for --emulate are in demo_boards.cpp.
#include "sim/host/sim_host.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMenuBar>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace vexasim {

namespace {
// Runs plug-ins through their life in one thread: load, callbacks, start-up calls, repeated Update
// passes from a timer, and a stop. The plug-ins call back through plain function pointers that
// carry no object, so the static callbacks find the host and its state through these two pointers,
// set by the constructor and cleared by the destructor. Start has to succeed before passes run,
// and Finish ends them and writes the state file. Menu commands travel the other way, from a Qt
// action through its identifier to the plug-in that reserved it.
SimHost* g_host = nullptr;
HostState* g_state = nullptr;
// Kept outside the host so that a signal handler has nothing to do but store a flag; Tick polls it
// and does the actual quitting.
std::atomic<bool> g_quitRequested{false};

QTextStream& Err() {
  static QTextStream err(stderr);
  return err;
}
}  // namespace

// Connects the menus that are on the menu bar at this moment, so the window must have built them
// before the host is made. The timers are connected here but not started until the end of Start.
SimHost::SimHost(HostOptions options, HostState& state, HostMainWindow& window)
    : m_options(std::move(options)), m_state(state), m_window(window) {
  g_host = this;
  g_state = &m_state;
  for (QAction* top : m_window.menuBar()->actions())
    if (QMenu* menu = top->menu())
      connect(menu, &QMenu::triggered, this, &SimHost::OnMenuTriggered);
  connect(&m_updateTimer, &QTimer::timeout, this, &SimHost::Tick);
  connect(&m_pictureTimer, &QTimer::timeout, this, [this] {
    if (m_boards.Empty())
      PrintHostPicture();
    else
      m_boards.PrintPicture(m_passes, QString::fromLatin1(m_state.Status()));
  });
}

// The order matters: Finish still calls into the modules, so they may be unloaded only after it.
// The two global pointers go last, because a plug-in may use its callbacks while it is stopping.
SimHost::~SimHost() {
  Finish();
  m_plugins.clear();  // dlclose after StopPlug
  m_boards.Stop();
  g_host = nullptr;
  g_state = nullptr;
}

void SimHost::RequestQuit() { g_quitRequested.store(true); }

std::vector<quilexsim::EmulatedBoard*> SimHost::EmulatedBoards() const { return m_boards.Boards(); }

// Hands out consecutive blocks of identifiers: a first request for 5 returns 2000 and the next one
// starts at 2005. The limit is tested by subtraction so that the sum cannot overflow. The range is
// noted for a plug-in just while m_current names one, that is during its InitControl; Notify
// reaches no range reserved at another time.
int32_t SimHost::CbGetMenuRange(int32_t count) {
  if (g_host == nullptr || count <= 0 || g_host->m_nextId > INT32_MAX - count) return -1;
  const int32_t first = g_host->m_nextId;
  g_host->m_nextId += count;
  if (g_host->m_current >= 0) {
    Plugin& p = g_host->m_plugins[static_cast<std::size_t>(g_host->m_current)];
    p.firstId = first;
    p.idCount = count;
  }
  return first;
}

// Looks up without inserting, so reading an LED that was never set gives false and leaves no entry
// in the state.
bool SimHost::CbGetLED(int16_t led) {
  if (g_state == nullptr) return false;
  auto it = g_state->leds.find(led);
  return it != g_state->leds.end() && it->second;
}
void SimHost::CbSetLED(int16_t led, bool on) {
  if (g_state != nullptr) g_state->leds[led] = on;
}
double SimHost::CbGetDRO(int16_t dro) {
  if (g_state == nullptr) return 0.0;
  auto it = g_state->dros.find(dro);
  return it == g_state->dros.end() ? 0.0 : it->second;
}
void SimHost::CbSetDRO(int16_t dro, double value) {
  if (g_state != nullptr) g_state->dros[dro] = value;
}
// The press is recorded in order of arrival; nothing is carried out here.
void SimHost::CbDoButton(int16_t code) {
  if (g_state != nullptr) g_state->buttons.push_back(code);
}
void SimHost::CbCode(const char* /*text*/) {}

// Start-up goes stage by stage over all plug-ins, not plug-in by plug-in: everything is loaded
// before anything is initialised. A failed load therefore returns 1 while m_running is still
// false, and Finish then sends no StopPlug to modules that never saw InitControl.
int SimHost::Start() {
  if (!m_boards.Start(m_options.emulate, m_options.traceDir, m_options.boardInputs)) return 1;

  for (const QString& path : m_options.plugins) {
    QString why;
    std::unique_ptr<PluginModule> module = PluginModule::Load(path, &why);
    if (!module) {
      Err() << "vexa-sim: cannot load " << path << ": " << why << Qt::endl;
      return 1;
    }
    if (module->Exports().VexaPluginAttach() == 0) {
      Err() << "vexa-sim: cannot load " << path << ": the module refused to start" << Qt::endl;
      return 1;
    }
    // A first identifier of -1 marks a plug-in without a menu range, which OnMenuTriggered skips.
    m_plugins.push_back(Plugin{std::move(module), -1, 0});
  }

  // A host state that names no installation folder: the one this program
  // is installed with (<prefix>/lib/vexa, also in the build tree), whose
  // PlugIns holds the plug-in's help program.
  if (QByteArray* folder = vexa::InstallFolder(m_state.blocks.Planner()); folder->isEmpty()) {
    *folder = QFile::encodeName(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/../" QUILEX_HOST_FOLDER)));
  }

  // The view gets its widget and main frame before it is passed to InitControl below.
  void* view = m_state.blocks.View();
  vexa::SetHostViewWidget(view, m_window.HostView());
  vexa::SetHostMainFrame(view, &m_window);

  // All callbacks are in place before the first InitControl, which may already ask for a menu
  // range.
  for (Plugin& p : m_plugins) {
    const PluginExports& x = p.module->Exports();
    x.SetGetMenuRange(&SimHost::CbGetMenuRange);
    x.SetDoButton(&SimHost::CbDoButton);
    x.SetSetDRO(&SimHost::CbSetDRO);
    x.SetGetDRO(&SimHost::CbGetDRO);
    x.SetGetLED(&SimHost::CbGetLED);
    x.SetSetLED(&SimHost::CbSetLED);
    x.SetCode(&SimHost::CbCode);
  }
  m_running = true;
  for (std::size_t i = 0; i < m_plugins.size(); ++i) {
    m_current = static_cast<int>(i);
    m_plugins[i].module->Exports().InitControl(m_state.blocks.Engine(), m_state.blocks.Setup(),
                                               m_state.blocks.Planner(), view);
    AfterPluginCall();
  }
  m_current = -1;
  // Held in a local variable so that the pointer passed to SetProName stays valid through the
  // whole loop.
  const QByteArray profile = QFile::encodeName(m_options.profile);
  for (Plugin& p : m_plugins) {
    const char* name = p.module->Exports().SetProName(profile);
    m_state.pluginNames.append(QString::fromLatin1(name != nullptr ? name : ""));
    AfterPluginCall();
  }
  for (Plugin& p : m_plugins) {
    p.module->Exports().PostInitControl();
    AfterPluginCall();
  }

  const double rate = m_options.rate;
  // Turns passes per second into a whole number of milliseconds: 10 gives 100 ms, 3 gives 333 ms.
  // Rates above 1000 are held at 1 ms, since an interval of 0 would fire whenever the event loop
  // is idle.
  m_updateTimer.start(static_cast<int>(std::max(1.0, std::round(1000.0 / rate))));
  if (m_options.headless && !m_options.quiet) m_pictureTimer.start(1000);
  // With zero passes Tick would return early and never quit. The call is queued because quit has
  // no effect before the event loop runs.
  if (m_options.passes == 0) QTimer::singleShot(0, qApp, &QApplication::quit);
  return 0;
}

// Boards that another program emulates (or real ones) cannot be looked into
// from here: the picture is what the plug-ins made of them in the host, the
// LEDs lit and the entries served on the plug-in port.
void SimHost::PrintHostPicture() {
  const auto line = [](const QStringList& entries) {
    return entries.isEmpty() ? QStringLiteral("none") : entries.join(QStringLiteral(", "));
  };
  const auto onOff = [](uint8_t flag) {
    return flag != 0 ? QStringLiteral("on") : QStringLiteral("off");
  };
  QStringList leds, inputs, outputs, encoders;
  for (const auto& [led, on] : m_state.leds)
    if (on) leds << QString::number(led);
  void* engine = m_state.blocks.Engine();
  for (int i = 0; i < vexa::kInputSignalCount; ++i) {
    const unsigned char* e = vexa::InputSignalAt(engine, i);
    // An entry is listed if it is active and mapped to the plug-in port; a typical item reads "#3
    // pin 7 on".
    if (vexa::LoadU8(e + vexa::kInputActive) != 0 &&
        vexa::LoadI8(e + vexa::kInputPort) == vexa::kPluginPort)
      inputs << QStringLiteral("#%1 pin %2 %3")
                    .arg(i)
                    .arg(int(vexa::LoadI8(e + vexa::kInputPin)))
                    .arg(onOff(vexa::LoadU8(e + vexa::kInputActivated)));
  }
  for (int i = 0; i < vexa::kOutputSignalCount; ++i) {
    const unsigned char* e = vexa::OutputSignalAt(engine, i);
    if (vexa::LoadU8(e + vexa::kOutputActive) != 0 &&
        vexa::LoadI8(e + vexa::kOutputPort) == vexa::kPluginPort)
      outputs << QStringLiteral("#%1 pin %2 %3")
                     .arg(i)
                     .arg(int(vexa::LoadI8(e + vexa::kOutputPin)))
                     .arg(onOff(vexa::LoadU8(e + vexa::kOutputActivated)));
  }
  for (int i = 0; i < vexa::kEncoderCount; ++i) {
    const unsigned char* e = vexa::EncoderAt(engine, i);
    // The encoder's port is a 32-bit field, unlike the 8-bit port of inputs and outputs, so the
    // loader differs.
    if (vexa::LoadU8(e + vexa::kEncoderEnabled) != 0 &&
        vexa::LoadI32(e + vexa::kEncoderPort) == vexa::kPluginPort)
      encoders << QStringLiteral("#%1 %2").arg(i).arg(vexa::LoadI32(e + vexa::kEncoderCountField));
  }
  QTextStream out(stdout);
  out << "---- pass " << m_passes << "  status: " << QString::fromLatin1(m_state.Status()) << '\n'
      << "host (boards outside vexa-sim, as the plug-ins report them)\n"
      << "  LEDs on   " << line(leds) << '\n'
      << "  inputs    " << line(inputs) << '\n'
      << "  outputs   " << line(outputs) << '\n'
      << "  encoders  " << line(encoders) << '\n';
  out.flush();
}

// Follows InitControl and the later export calls one by one, so that label writes are noted before
// the next plug-in can write again.
void SimHost::AfterPluginCall() {
  m_state.NoteLabelWrites();
  m_window.ShowStatus(QString::fromLatin1(m_state.Status()));
}

void SimHost::Tick() {
  if (g_quitRequested.load()) {
    qApp->quit();
    return;
  }
  // A timer event that still arrives after the last pass must not run another one.
  if (m_options.passes >= 0 && m_passes >= m_options.passes) return;
  for (Plugin& p : m_plugins) {
    p.module->Exports().Update();
    AfterPluginCall();
  }
  ++m_passes;
  if (m_options.animate) m_boards.Animate(m_passes);
  // Config and the menu triggers wait for one complete Update pass, and Config comes first.
  if (m_passes == 1) {
    if (m_options.callConfig) {
      for (Plugin& p : m_plugins) {
        p.module->Exports().Config();
        AfterPluginCall();
      }
    }
    for (const QString& text : m_options.triggers) {
      if (QAction* action = m_window.FindAction(text))
        action->trigger();
      else
        Err() << "vexa-sim: no menu item \"" << text << "\"" << Qt::endl;
    }
  }
  // Checked again after the pass, so a limit of 3 quits within the third tick and does not wait
  // for a fourth.
  if (m_options.passes >= 0 && m_passes >= m_options.passes) qApp->quit();
}

void SimHost::OnMenuTriggered(QAction* action) {
  bool ok = false;
  const int id = action->data().toInt(&ok);
  if (!ok) return;
  for (Plugin& p : m_plugins) {
    // The subtraction avoids overflow at the top of the range. With firstId 2000 and idCount 5,
    // identifiers 2000 to 2004 match, and the first owner found ends the search.
    if (p.firstId >= 0 && id >= p.firstId && id - p.firstId < p.idCount) {
      p.module->Exports().Notify(id);
      AfterPluginCall();
      return;
    }
  }
}

// The flag is set before any work, so the destructor's call after an explicit one does nothing.
// The timers stop first, so that no Update can follow a StopPlug.
void SimHost::Finish() {
  if (m_finished) return;
  m_finished = true;
  m_updateTimer.stop();
  m_pictureTimer.stop();
  if (m_running) {
    for (Plugin& p : m_plugins) {
      p.module->Exports().StopPlug();
      AfterPluginCall();
    }
  }
  // Written after StopPlug, so the file includes what the plug-ins changed while stopping. A
  // failed write is reported but does not alter the exit status.
  if (!m_options.stateJsonFile.isEmpty()) {
    QFile out(m_options.stateJsonFile);
    const QJsonDocument doc(m_state.ToJson(m_window.MenuSnapshot()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(doc.toJson(QJsonDocument::Indented)) < 0)
      Err() << "vexa-sim: cannot write " << m_options.stateJsonFile << Qt::endl;
  }
}

}  // namespace vexasim
