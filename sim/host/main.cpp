// vexa-sim: the host stand-in. Parses the command line, picks the offscreen
// platform when there is no display, and runs the host until the passes are
// done, the window is closed or a signal asks it to stop.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "sim/host/dialog_answerer.h"
#include "sim/host/gui/host_gui.h"
#include "sim/host/host_state.h"
#include "sim/host/main_window.h"
#include "sim/host/module_info.h"
#include "sim/host/sim_host.h"

namespace {

constexpr const char* kUsage =
    "Usage: vexa-sim [options]\n"
    "  --plugin PATH        load this plug-in module (repeatable, driven in order)\n"
    "  --profile FILE       the host's XML profile (created when missing)\n"
    "  --rate HZ            Update calls per second (default 10)\n"
    "  --passes N           stop after N Update calls of each plug-in, then exit 0\n"
    "  --headless           no window (chosen by itself when there is no display)\n"
    "  --gui                the window even without a display, on the QPA platform set\n"
    "  --host-state FILE    host state before InitControl (JSON)\n"
    "  --state-json FILE    host state at exit, after StopPlug (JSON)\n"
    "  --emulate ID         start an emulated board with this device ID (repeatable)\n"
    "  --trace-dir DIR      emulated boards write their received reports to DIR/boardID.trace\n"
    "  --trigger TEXT       trigger the menu item TEXT after the first pass (repeatable)\n"
    "  --board-pins ID:MASK       input pins of emulated board ID (hex mask, bit 0 = pin 1)\n"
    "  --board-analog ID:A,B,C,D  its four analog inputs (0-1023)\n"
    "  --board-encoder ID:N=COUNT its encoder N (1-7) count (repeatable)\n"
    "  --config             call Config of every plug-in after the first pass\n"
    "  --quiet              no terminal picture in headless mode\n"
    "  --animate            the emulated boards' inputs, analog channel 1 and encoders 1-2 move\n"
    "  --module-info PATH   print the version and type-library records of a module file\n"
    "  --help               this text\n";

int UsageError(const std::string& why) {
  std::cerr << "vexa-sim: " << why << "\n" << kUsage;
  return 2;
}

// "ID:REST": the board's device ID and the rest of the text.
std::optional<std::pair<int, std::string>> SplitBoard(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  char* end = nullptr;
  const long id = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + colon || id < 0 || id > 255) return std::nullopt;
  return std::make_pair(static_cast<int>(id), text.substr(colon + 1));
}

std::optional<vexasim::BoardInput> ParseBoardInput(const std::string& option,
                                                                const std::string& text) {
  using Input = vexasim::BoardInput;
  const auto split = SplitBoard(text);
  if (!split) return std::nullopt;
  Input in;
  in.id = split->first;
  const std::string& rest = split->second;
  char* end = nullptr;
  if (option == "--board-pins") {
    in.kind = Input::Kind::Pins;
    errno = 0;
    in.mask = std::strtoull(rest.c_str(), &end, 16);
    if (rest.empty() || errno != 0 || *end != '\0' || (in.mask >> 55) != 0) return std::nullopt;
  } else if (option == "--board-analog") {
    in.kind = Input::Kind::Analog;
    const char* p = rest.c_str();
    for (int c = 0; c < 4; ++c) {
      const long v = std::strtol(p, &end, 10);
      if (end == p || v < 0 || v > 65535) return std::nullopt;
      in.analog.push_back(static_cast<uint16_t>(v));
      if (*end == '\0') break;
      if (*end != ',' || c == 3) return std::nullopt;
      p = end + 1;
    }
  } else {
    in.kind = Input::Kind::Encoder;
    const long n = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || *end != '=' || n < 1 || n > 7) return std::nullopt;
    const char* countText = end + 1;
    errno = 0;
    const long long count = std::strtoll(countText, &end, 10);
    if (end == countText || *end != '\0' || errno != 0 || count < INT32_MIN || count > INT32_MAX)
      return std::nullopt;
    in.encoder = static_cast<int>(n);
    in.count = static_cast<int32_t>(count);
  }
  return in;
}

std::optional<int> ParseInt(const char* s, int lo, int hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

int ModuleInfo(const char* path) {
  std::string why;
  const auto records = vexasim::ReadModuleRecords(path, &why);
  if (!records) {
    std::cerr << "vexa-sim: cannot read " << path << ": " << why << "\n";
    return 1;
  }
  if (records->empty()) {
    std::cerr << "vexa-sim: " << path << " carries no version or type-library record\n";
    return 1;
  }
  for (const vexasim::ModuleRecord& r : *records) std::cout << "[" << r.section << "]\n" << r.text;
  return 0;
}

extern "C" void OnSignal(int) { vexasim::SimHost::RequestQuit(); }

}  // namespace

int main(int argc, char** argv) {
  vexasim::HostOptions options;
  bool forceGui = false;
  QString screenshot;  // hidden option: a picture of the window at exit
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--gui") {
      forceGui = true;
    } else if (arg == "--screenshot") {
      const char* v = value();
      if (v == nullptr) return UsageError(arg + " needs a value");
      screenshot = QString::fromLocal8Bit(v);
    } else if (arg == "--config") {
      options.callConfig = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--animate") {
      options.animate = true;
    } else if (arg == "--plugin" || arg == "--profile" || arg == "--rate" || arg == "--passes" ||
               arg == "--host-state" || arg == "--state-json" || arg == "--emulate" ||
               arg == "--trace-dir" || arg == "--trigger" || arg == "--module-info" ||
               arg == "--board-pins" || arg == "--board-analog" || arg == "--board-encoder") {
      const char* v = value();
      if (v == nullptr) return UsageError(arg + " needs a value");
      const QString text = QString::fromLocal8Bit(v);
      if (arg == "--module-info") return ModuleInfo(v);
      if (arg == "--plugin") options.plugins.append(text);
      if (arg == "--profile") options.profile = text;
      if (arg == "--host-state") options.hostStateFile = text;
      if (arg == "--state-json") options.stateJsonFile = text;
      if (arg == "--trace-dir") options.traceDir = text;
      if (arg == "--trigger") options.triggers.append(text);
      if (arg == "--rate") {
        char* end = nullptr;
        options.rate = std::strtod(v, &end);
        if (end == v || *end != '\0' || !(options.rate > 0) || options.rate > 1000)
          return UsageError("--rate must be a number above 0 and at most 1000");
      }
      if (arg == "--passes") {
        const auto n = ParseInt(v, 0, 100000000);
        if (!n) return UsageError("--passes must be a count");
        options.passes = *n;
      }
      if (arg.rfind("--board-", 0) == 0) {
        const auto in = ParseBoardInput(arg, v);
        if (!in) return UsageError("bad value for " + arg);
        options.boardInputs.push_back(*in);
      }
      if (arg == "--emulate") {
        const auto id = ParseInt(v, 0, 255);
        if (!id) return UsageError("--emulate takes a device ID from 0 to 255");
        options.emulate.append(*id);
      }
    } else {
      return UsageError("unknown option " + arg);
    }
  }

  const bool noDisplay =
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (noDisplay) options.headless = true;
  if (forceGui) options.headless = false;
  if (options.headless && !screenshot.isEmpty())
    return UsageError("--screenshot needs the window (--gui without a display)");
  if (options.headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Qt would read options of its own (such as -plugin) from the command line;
  // it gets only the program name.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  vexasim::HostState state;
  if (!options.hostStateFile.isEmpty()) {
    QFile in(options.hostStateFile);
    if (!in.open(QIODevice::ReadOnly)) {
      std::cerr << "vexa-sim: cannot read " << options.hostStateFile.toStdString() << "\n";
      return 1;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &parseError);
    QString why;
    if (doc.isNull() || !doc.isObject()) {
      why = parseError.errorString();
      if (why.isEmpty() || parseError.error == QJsonParseError::NoError)
        why = QStringLiteral("not a JSON object");
    }
    if (!why.isEmpty() || !state.ApplyJson(doc.object(), &why)) {
      std::cerr << "vexa-sim: " << options.hostStateFile.toStdString() << ": " << why.toStdString()
                << "\n";
      return 1;
    }
  }

  vexasim::DialogAnswerer answerer(state, options.headless);
  vexasim::HostMainWindow window;
  int status = 0;
  {
    vexasim::SimHost host(options, state, window);
    status = host.Start();
    std::unique_ptr<vexasim::HostGui> gui;  // the views read the host's boards
    if (status == 0) {
      if (!options.headless) {
        gui = std::make_unique<vexasim::HostGui>(window, state, host.EmulatedBoards());
        window.show();
      }
      app.exec();
      if (gui && !screenshot.isEmpty() && !gui->SaveScreenshot(screenshot)) {
        std::cerr << "vexa-sim: cannot write " << screenshot.toStdString() << "\n";
        status = 1;
      }
      host.Finish();
    }
  }
  return status;
}
