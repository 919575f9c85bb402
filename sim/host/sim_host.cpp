// The host's order of calls, its callbacks and its Update loop.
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

#include "sim/device/emulated_board.h"

namespace vexasim {

namespace {
SimHost* g_host = nullptr;
HostState* g_state = nullptr;
std::atomic<bool> g_quitRequested{false};

QTextStream& Err() {
  static QTextStream err(stderr);
  return err;
}
}  // namespace

struct SimHost::Boards {
  std::vector<std::unique_ptr<quilexsim::EmulatedBoard>> boards;
};

SimHost::SimHost(HostOptions options, HostState& state, HostMainWindow& window)
    : m_options(std::move(options)),
      m_state(state),
      m_window(window),
      m_boards(std::make_unique<Boards>()) {
  g_host = this;
  g_state = &m_state;
  for (QAction* top : m_window.menuBar()->actions())
    if (QMenu* menu = top->menu())
      connect(menu, &QMenu::triggered, this, &SimHost::OnMenuTriggered);
  connect(&m_updateTimer, &QTimer::timeout, this, &SimHost::Tick);
  connect(&m_pictureTimer, &QTimer::timeout, this, &SimHost::PrintPicture);
}

SimHost::~SimHost() {
  Finish();
  m_plugins.clear();  // dlclose after StopPlug
  m_boards.reset();
  g_host = nullptr;
  g_state = nullptr;
}

void SimHost::RequestQuit() { g_quitRequested.store(true); }

std::vector<quilexsim::EmulatedBoard*> SimHost::EmulatedBoards() const {
  std::vector<quilexsim::EmulatedBoard*> boards;
  for (const auto& board : m_boards->boards) boards.push_back(board.get());
  return boards;
}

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
void SimHost::CbDoButton(int16_t code) {
  if (g_state != nullptr) g_state->buttons.push_back(code);
}
void SimHost::CbCode(const char* /*text*/) {}

bool SimHost::StartBoards() {
  for (const HostOptions::BoardInput& in : m_options.boardInputs) {
    if (!m_options.emulate.contains(in.id)) {
      Err() << "vexa-sim: no emulated board " << in.id << " for its input state" << Qt::endl;
      return false;
    }
  }
  if (m_options.emulate.isEmpty()) return true;
  for (int id : m_options.emulate) {
    quilexsim::BoardOptions options;
    options.deviceId = static_cast<uint8_t>(id);
    if (!m_options.traceDir.isEmpty()) {
      QDir().mkpath(m_options.traceDir);
      options.traceFile =
          QDir(m_options.traceDir).filePath(QStringLiteral("board%1.trace").arg(id)).toStdString();
    }
    auto board = std::make_unique<quilexsim::EmulatedBoard>(options);
    if (!board->Start()) {
      Err() << "vexa-sim: cannot start the emulated board " << id << Qt::endl;
      return false;
    }
    for (const HostOptions::BoardInput& in : m_options.boardInputs) {
      if (in.id != id) continue;
      switch (in.kind) {
        case HostOptions::BoardInput::Kind::Pins:
          board->SetInputMask(in.mask);
          break;
        case HostOptions::BoardInput::Kind::Analog:
          for (std::size_t c = 0; c < in.analog.size(); ++c)
            board->SetAnalog(static_cast<int>(c), in.analog[c]);
          break;
        case HostOptions::BoardInput::Kind::Encoder:
          board->SetEncoder(in.encoder, in.count);
          break;
      }
    }
    m_boards->boards.push_back(std::move(board));
  }
  return true;
}

int SimHost::Start() {
  if (!StartBoards()) return 1;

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
    m_plugins.push_back(Plugin{std::move(module), -1, 0});
  }

  void* view = m_state.blocks.View();
  vexa::SetHostViewWidget(view, m_window.HostView());
  vexa::SetHostMainFrame(view, &m_window);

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
  m_updateTimer.start(static_cast<int>(std::max(1.0, std::round(1000.0 / rate))));
  if (m_options.headless && !m_options.emulate.isEmpty() && !m_options.quiet) {
    m_pictureTimer.start(1000);
  }
  if (m_options.passes == 0) QTimer::singleShot(0, qApp, &QApplication::quit);
  return 0;
}

void SimHost::AfterPluginCall() {
  m_state.NoteLabelWrites();
  m_window.ShowStatus(QString::fromLatin1(m_state.Status()));
}

void SimHost::Tick() {
  if (g_quitRequested.load()) {
    qApp->quit();
    return;
  }
  if (m_options.passes >= 0 && m_passes >= m_options.passes) return;
  for (Plugin& p : m_plugins) {
    p.module->Exports().Update();
    AfterPluginCall();
  }
  ++m_passes;
  if (m_options.animate) AnimateBoards();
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
  if (m_options.passes >= 0 && m_passes >= m_options.passes) qApp->quit();
}

void SimHost::OnMenuTriggered(QAction* action) {
  bool ok = false;
  const int id = action->data().toInt(&ok);
  if (!ok) return;
  for (Plugin& p : m_plugins) {
    if (p.firstId >= 0 && id >= p.firstId && id - p.firstId < p.idCount) {
      p.module->Exports().Notify(id);
      AfterPluginCall();
      return;
    }
  }
}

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
  if (!m_options.stateJsonFile.isEmpty()) {
    QFile out(m_options.stateJsonFile);
    const QJsonDocument doc(m_state.ToJson(m_window.MenuSnapshot()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(doc.toJson(QJsonDocument::Indented)) < 0)
      Err() << "vexa-sim: cannot write " << m_options.stateJsonFile << Qt::endl;
  }
}

// What a machinist would do to a board on the bench, slowed to the eye: a
// lit input walks along pins 1 to 8, analog channel 1 sweeps up and down,
// encoder 1 turns one way and encoder 2 the other.
void SimHost::AnimateBoards() {
  const int step = m_passes / 5;
  const int sweep = (m_passes * 16) % 2046;
  for (const auto& board : m_boards->boards) {
    board->SetInputMask(uint64_t{1} << (step % 8));
    board->SetAnalog(1, static_cast<uint16_t>(sweep <= 1023 ? sweep : 2046 - sweep));
    board->SetEncoder(1, m_passes * 4);
    board->SetEncoder(2, -m_passes * 2);
  }
}

void SimHost::PrintPicture() {
  QTextStream out(stdout);
  out << "---- pass " << m_passes << "  status: " << QString::fromLatin1(m_state.Status()) << '\n';
  for (const auto& board : m_boards->boards) {
    const quilexsim::BoardState s = board->State();
    out << "board " << s.deviceId << '\n';
    for (const std::string& line : s.lcd)
      out << "  |" << QString::fromLatin1(line.c_str()) << "|\n";
    QString in, outs;
    for (int pin = 1; pin <= quilexsim::kPinCount; ++pin) {
      in += (s.inputs.inputMask >> (pin - 1)) & 1 ? QLatin1Char('1') : QLatin1Char('.');
      const bool high = pin <= 32 ? ((s.outputsLow >> (pin - 1)) & 1) != 0
                                  : ((s.outputsHigh >> (pin - 33)) & 1) != 0;
      outs += high ? QLatin1Char('1') : QLatin1Char('.');
    }
    out << "  in  " << in << "\n  out " << outs << "\n  enc";
    for (int32_t count : s.inputs.encoder) out << ' ' << count;
    out << '\n';
  }
  out.flush();
}

}  // namespace vexasim
