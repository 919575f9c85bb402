// SPDX-License-Identifier: GPL-2.0-or-later
// vexa-sim: the host stand-in. Parses the command line, picks the offscreen
// platform when there is no display, and runs the host until the passes are
// done, the window is closed or a signal asks it to stop.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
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

// "ID:REST": the board's device ID and the rest of the text.
std::optional<std::pair<int, std::string>> SplitBoard(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  char* end = nullptr;
  const long id = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + colon || id < 0 || id > 255) return std::nullopt;
  return std::make_pair(static_cast<int>(id), text.substr(colon + 1));
}

using Input = vexasim::BoardInput;

std::optional<Input> ParseBoardInput(Input::Kind kind, const std::string& text) {
  const auto split = SplitBoard(text);
  if (!split) return std::nullopt;
  Input in;
  in.id = split->first;
  in.kind = kind;
  const std::string& rest = split->second;
  char* end = nullptr;
  switch (kind) {
    case Input::Kind::Pins:
      errno = 0;
      in.mask = std::strtoull(rest.c_str(), &end, 16);
      if (rest.empty() || errno != 0 || *end != '\0' || (in.mask >> 55) != 0) return std::nullopt;
      break;
    case Input::Kind::Analog: {
      const char* p = rest.c_str();
      for (int c = 0; c < 4; ++c) {
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 0 || v > 65535) return std::nullopt;
        in.analog.push_back(static_cast<uint16_t>(v));
        if (*end == '\0') break;
        if (*end != ',' || c == 3) return std::nullopt;
        p = end + 1;
      }
      break;
    }
    case Input::Kind::Encoder: {
      const long n = std::strtol(rest.c_str(), &end, 10);
      if (end == rest.c_str() || *end != '=' || n < 1 || n > 7) return std::nullopt;
      const char* countText = end + 1;
      errno = 0;
      const long long count = std::strtoll(countText, &end, 10);
      if (end == countText || *end != '\0' || errno != 0 || count < INT32_MIN || count > INT32_MAX)
        return std::nullopt;
      in.encoder = static_cast<int>(n);
      in.count = static_cast<int32_t>(count);
      break;
    }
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

// What the command line asks for.
struct CommandLine {
  vexasim::HostOptions options;
  bool forceGui = false;
  QString screenshot;          // a picture of the window at exit
  std::optional<int> exitNow;  // --help, --module-info: done, with this status
};

// One option: its spelling, the name of its value (null: it takes none), its
// help line (null: not listed), and what it does; the text an action returns
// is why the command line is refused ("" when the option was taken).
struct Option {
  const char* name;
  const char* value;
  const char* help;
  std::string (*apply)(CommandLine&, const char* value);
};

std::string Usage();

std::string AddBoardInput(CommandLine& c, Input::Kind kind, const char* value, const char* name) {
  const auto in = ParseBoardInput(kind, value);
  if (!in) return std::string("bad value for ") + name;
  c.options.boardInputs.push_back(*in);
  return "";
}

QString Text(const char* value) { return QString::fromLocal8Bit(value); }

constexpr Option kOptions[] = {
    {"--plugin", "PATH", "load this plug-in module (repeatable, driven in order)",
     [](CommandLine& c, const char* v) -> std::string {
       c.options.plugins.append(Text(v));
       return "";
     }},
    {"--profile", "FILE", "the host's XML profile (created when missing)",
     [](CommandLine& c, const char* v) -> std::string {
       c.options.profile = Text(v);
       return "";
     }},
    {"--rate", "HZ", "Update calls per second (default 10)",
     [](CommandLine& c, const char* v) -> std::string {
       char* end = nullptr;
       c.options.rate = std::strtod(v, &end);
       if (end == v || *end != '\0' || !(c.options.rate > 0) || c.options.rate > 1000)
         return "--rate must be a number above 0 and at most 1000";
       return "";
     }},
    {"--passes", "N", "stop after N Update calls of each plug-in, then exit 0",
     [](CommandLine& c, const char* v) -> std::string {
       const auto n = ParseInt(v, 0, 100000000);
       if (!n) return "--passes must be a count";
       c.options.passes = *n;
       return "";
     }},
    {"--headless", nullptr, "no window (chosen by itself when there is no display)",
     [](CommandLine& c, const char*) -> std::string {
       c.options.headless = true;
       return "";
     }},
    {"--gui", nullptr, "the window even without a display, on the QPA platform set",
     [](CommandLine& c, const char*) -> std::string {
       c.forceGui = true;
       return "";
     }},
    {"--host-state", "FILE", "host state before InitControl (JSON)",
     [](CommandLine& c, const char* v) -> std::string {
       c.options.hostStateFile = Text(v);
       return "";
     }},
    {"--state-json", "FILE", "host state at exit, after StopPlug (JSON)",
     [](CommandLine& c, const char* v) -> std::string {
       c.options.stateJsonFile = Text(v);
       return "";
     }},
    {"--emulate", "ID", "start an emulated board with this device ID (repeatable)",
     [](CommandLine& c, const char* v) -> std::string {
       const auto id = ParseInt(v, 0, 255);
       if (!id) return "--emulate takes a device ID from 0 to 255";
       c.options.emulate.append(*id);
       return "";
     }},
    {"--trace-dir", "DIR", "emulated boards write their received reports to DIR/boardID.trace",
     [](CommandLine& c, const char* v) -> std::string {
       c.options.traceDir = Text(v);
       return "";
     }},
    {"--trigger", "TEXT", "trigger the menu item TEXT after the first pass (repeatable)",
     [](CommandLine& c, const char* v) -> std::string {
       c.options.triggers.append(Text(v));
       return "";
     }},
    {"--board-pins", "ID:MASK", "input pins of emulated board ID (hex mask, bit 0 = pin 1)",
     [](CommandLine& c, const char* v) {
       return AddBoardInput(c, Input::Kind::Pins, v, "--board-pins");
     }},
    {"--board-analog", "ID:A,B,C,D", "its four analog inputs (0-1023)",
     [](CommandLine& c, const char* v) {
       return AddBoardInput(c, Input::Kind::Analog, v, "--board-analog");
     }},
    {"--board-encoder", "ID:N=COUNT", "its encoder N (1-7) count (repeatable)",
     [](CommandLine& c, const char* v) {
       return AddBoardInput(c, Input::Kind::Encoder, v, "--board-encoder");
     }},
    {"--config", nullptr, "call Config of every plug-in after the first pass",
     [](CommandLine& c, const char*) -> std::string {
       c.options.callConfig = true;
       return "";
     }},
    {"--quiet", nullptr, "no terminal picture in headless mode",
     [](CommandLine& c, const char*) -> std::string {
       c.options.quiet = true;
       return "";
     }},
    {"--animate", nullptr, "the emulated boards' inputs, analog channel 1 and encoders 1-2 move",
     [](CommandLine& c, const char*) -> std::string {
       c.options.animate = true;
       return "";
     }},
    {"--module-info", "PATH", "print the version and type-library records of a module file",
     [](CommandLine& c, const char* v) -> std::string {
       c.exitNow = ModuleInfo(v);
       return "";
     }},
    // Not listed in --help: a grab of the window, for the pictures in the READMEs.
    {"--screenshot", "FILE", nullptr,
     [](CommandLine& c, const char* v) -> std::string {
       c.screenshot = Text(v);
       return "";
     }},
    {"--help", nullptr, "this text",
     [](CommandLine& c, const char*) -> std::string {
       std::cout << Usage();
       c.exitNow = 0;
       return "";
     }},
};

std::string Usage() {
  constexpr std::size_t kColumn = 26;
  std::string out = "Usage: vexa-sim [options]\n";
  for (const Option& o : kOptions) {
    if (o.help == nullptr) continue;
    const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
    out += "  " + left;
    out += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : std::string(" ");
    out += std::string(o.help) + "\n";
  }
  return out;
}

int UsageError(const std::string& why) {
  std::cerr << "vexa-sim: " << why << "\n" << Usage();
  return 2;
}

extern "C" void OnSignal(int) { vexasim::SimHost::RequestQuit(); }

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (arg == o.name) option = &o;
    }
    if (option == nullptr) return UsageError("unknown option " + arg);
    const char* value = nullptr;
    if (option->value != nullptr) {
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      value = argv[++i];
    }
    const std::string refused = option->apply(commandLine, value);
    if (!refused.empty()) return UsageError(refused);
    if (commandLine.exitNow) return *commandLine.exitNow;
  }
  vexasim::HostOptions& options = commandLine.options;
  const QString& screenshot = commandLine.screenshot;
  // A profile that is there but no regular file (a pipe, a device) is no
  // profile; the modules would only run on defaults.
  if (const QFileInfo profile(options.profile);
      !options.profile.isEmpty() && profile.exists() && !profile.isFile()) {
    std::cerr << "vexa-sim: profile '" << options.profile.toStdString()
              << "' is not a regular file\n";
    return 1;
  }

  const bool noDisplay =
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (noDisplay) options.headless = true;
  if (commandLine.forceGui) options.headless = false;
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
        gui =
            std::make_unique<vexasim::HostGui>(window, state, host.EmulatedBoards(), &host.Demo());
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
