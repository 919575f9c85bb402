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
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cli/options.h"

#include "sim/host/dialog_answerer.h"
#include "sim/host/gui/host_gui.h"
#include "sim/host/host_state.h"
#include "sim/host/main_window.h"
#include "sim/host/module_info.h"
#include "sim/host/sim_host.h"

namespace {

using quilex::cli::ParseInt;

// "ID:REST": the board's device ID and the rest of the text.
std::optional<std::pair<int, std::string_view>> SplitBoard(std::string_view text) {
  // Splits at the first colon: "3:1F" gives 3 and "1F". The rest is a view into the caller's text,
  // so that text must outlive the result.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // The same ID range as --emulate takes.
  const auto id = ParseInt(text.substr(0, colon), 0, 255);
  if (!id) return std::nullopt;
  return std::make_pair(static_cast<int>(*id), text.substr(colon + 1));
}

using Input = vexasim::BoardInput;

// Fills the ID, the kind and the one value that belongs to the kind; the other fields keep their
// defaults. A malformed text gives nothing.
std::optional<Input> ParseBoardInput(Input::Kind kind, std::string_view text) {
  const auto split = SplitBoard(text);
  if (!split) return std::nullopt;
  Input in;
  in.id = split->first;
  in.kind = kind;
  std::string_view rest = split->second;
  switch (kind) {
    case Input::Kind::Pins: {
      // The upper limit has bits 0 to 54 set, which are pins 1 to 55, as bit 0 is pin 1. The mask
      // is read in base 16, so "5" means pins 1 and 3.
      const auto mask = ParseInt(rest, 0, (1LL << 55) - 1, 16);
      if (!mask) return std::nullopt;
      in.mask = static_cast<uint64_t>(*mask);
      break;
    }
    case Input::Kind::Analog:
      // Takes one to four values. With "10,20" the first pass stores 10 and cuts the text to "20";
      // the second stores 20, finds no comma and stops.
      for (int c = 0; c < 4; ++c) {
        const std::size_t comma = rest.find(',');
        // Without a comma the length is npos, and substr then takes the whole rest.
        const auto v = ParseInt(rest.substr(0, comma), 0, 65535);
        if (!v) return std::nullopt;
        in.analog.push_back(static_cast<uint16_t>(*v));
        if (comma == std::string_view::npos) break;
        // A comma after the fourth value announces a fifth, which is refused.
        if (c == 3) return std::nullopt;
        rest.remove_prefix(comma + 1);
      }
      break;
    case Input::Kind::Encoder: {
      const std::size_t eq = rest.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      // Encoders are numbered from 1 here. "3=250" gives encoder 3 the count 250; the count may
      // use the full signed 32-bit range.
      const auto n = ParseInt(rest.substr(0, eq), 1, 7);
      const auto count = ParseInt(rest.substr(eq + 1), INT32_MIN, INT32_MAX);
      if (!n || !count) return std::nullopt;
      in.encoder = static_cast<int>(*n);
      in.count = static_cast<int32_t>(*count);
      break;
    }
  }
  return in;
}

// Returns the exit status: 1 when the file cannot be read or has no records, else 0. Errors go to
// stderr, so stdout carries nothing but the records.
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
  // Kept apart from options.headless so that main can apply it last; --gui then wins over
  // --headless whatever their order on the command line.
  bool forceGui = false;
  QString screenshot;          // a picture of the window at exit
  std::optional<int> exitNow;  // --help, --module-info: done, with this status
};

// Returns an empty string when the value was taken, else the reason, like the apply functions in
// Options. Inputs are collected in the order given.
std::string AddBoardInput(CommandLine& c, Input::Kind kind, std::string_view value,
                          const char* name) {
  const auto in = ParseBoardInput(kind, value);
  if (!in) return std::string("bad value for ") + name;
  c.options.boardInputs.push_back(*in);
  return "";
}

QString Text(std::string_view value) {
  // The size is passed along because a string_view need not end in a null character.
  return QString::fromLocal8Bit(value.data(), static_cast<qsizetype>(value.size()));
}

// The boards write DIR/boardID.trace as reports come: the folder is made when
// missing (its parent must be there, so a mistyped path is not built up) and
// must take new files.
std::string CheckTraceDir(const std::string& dir) {
  if (dir.empty()) return "--trace-dir needs a folder";
  std::error_code error;
  // Tested first so that a file of that name gets a plain reason instead of the system's message.
  if (std::filesystem::exists(dir, error) && !std::filesystem::is_directory(dir, error))
    return "--trace-dir " + dir + ": not a folder";
  // Makes one level only. A folder that is already there leaves the error clear, so it passes the
  // next test.
  std::filesystem::create_directory(dir, error);
  if (error) return "--trace-dir " + dir + ": " + error.message();
  // Making a file in a folder takes both write and search permission on it. A folder that was
  // there before may lack either.
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return "--trace-dir " + dir + ": " + std::strerror(errno);
  return "";
}

// Declared ahead because the two functions need each other: Usage lists the options, and the
// --help option prints Usage.
std::vector<quilex::cli::Option> Options(CommandLine& c);

std::string Usage() {
  // Options binds its functions to a CommandLine, so a throwaway one is supplied just to get at
  // the names and help texts.
  CommandLine unused;
  return "Usage: vexa-sim [options]\n"
         "A value follows its option or an '=' (--rate 50, --rate=50); an option\n"
         "marked repeatable may be given more than once, the others once.\n" +
         quilex::cli::Usage(Options(unused), 28);
}

// The spellings are a contract that scripts and tests rely on.
std::vector<quilex::cli::Option> Options(CommandLine& c) {
  using Option = quilex::cli::Option;
  // Wraps a setter without arguments into the form an option needs: the value is ignored and the
  // empty string reports success.
  auto flag = [](auto set) {
    return [set](std::string_view) -> std::string {
      set();
      return "";
    };
  };
  // The functions hold a reference to c, so the CommandLine must outlive the returned list.
  return {
      Option{.name = "--plugin",
             .value = "PATH",
             .help = "load this plug-in module (repeatable, driven in order)",
             .apply = [&c](std::string_view v) -> std::string {
               c.options.plugins.append(Text(v));
               return "";
             },
             .repeatable = true},
      {"--profile", "FILE", "the host's XML profile (created when missing)",
       [&c](std::string_view v) -> std::string {
         c.options.profile = Text(v);
         return "";
       }},
      {"--rate", "HZ", "Update calls per second (default 10)",
       [&c](std::string_view v) -> std::string {
         // strtod needs a terminated string, which the view does not promise.
         const std::string text(v);
         char* end = nullptr;
         c.options.rate = std::strtod(text.c_str(), &end);
         // The first test catches a text with no number, the second a tail as in "10x". The
         // negated comparison also refuses NaN, which "rate <= 0" would let through; infinity
         // fails the upper limit.
         if (end == text.c_str() || *end != '\0' || !(c.options.rate > 0) || c.options.rate > 1000)
           return "--rate must be a number above 0 and at most 1000";
         return "";
       }},
      {"--passes", "N", "stop after N Update calls of each plug-in, then exit 0",
       [&c](std::string_view v) -> std::string {
         const auto n = ParseInt(v, 0, 100000000);
         if (!n) return "--passes must be a count";
         c.options.passes = static_cast<int>(*n);
         return "";
       }},
      Option{.name = "--headless",
             .help = "no window (chosen by itself when there is no display)",
             .apply = flag([&c] { c.options.headless = true; })},
      Option{.name = "--gui",
             .help = "the window even without a display, on the QPA platform set",
             .apply = flag([&c] { c.forceGui = true; })},
      {"--host-state", "FILE", "host state before InitControl (JSON)",
       [&c](std::string_view v) -> std::string {
         c.options.hostStateFile = Text(v);
         return "";
       }},
      {"--state-json", "FILE", "host state at exit, after StopPlug (JSON)",
       [&c](std::string_view v) -> std::string {
         c.options.stateJsonFile = Text(v);
         return "";
       }},
      Option{.name = "--emulate",
             .value = "ID",
             .help = "start an emulated board with this device ID (repeatable)",
             .apply = [&c](std::string_view v) -> std::string {
               const auto id = ParseInt(v, 0, 255);
               if (!id) return "--emulate takes a device ID from 0 to 255";
               c.options.emulate.append(static_cast<int>(*id));
               return "";
             },
             .repeatable = true},
      {"--trace-dir", "DIR",
       "emulated boards write their received reports to DIR/boardID.trace\n"
       "(DIR is made when missing, in a folder that exists)",
       [&c](std::string_view v) -> std::string {
         c.options.traceDir = Text(v);
         // The folder is made and checked while the command line is read, so a bad one is refused
         // before any board starts.
         return CheckTraceDir(std::string(v));
       }},
      Option{.name = "--trigger",
             .value = "TEXT",
             .help = "trigger the menu item TEXT after the first pass (repeatable)",
             .apply = [&c](std::string_view v) -> std::string {
               c.options.triggers.append(Text(v));
               return "";
             },
             .repeatable = true},
      Option{.name = "--board-pins",
             .value = "ID:MASK",
             .help = "input pins of emulated board ID (hex mask, bit 0 = pin 1;\n"
                     "repeatable, one per board)",
             .apply =
                 [&c](std::string_view v) {
                   return AddBoardInput(c, Input::Kind::Pins, v, "--board-pins");
                 },
             .repeatable = true},
      Option{.name = "--board-analog",
             .value = "ID:A,B,C,D",
             .help = "its four analog inputs (0-1023; repeatable, one per board)",
             .apply =
                 [&c](std::string_view v) {
                   return AddBoardInput(c, Input::Kind::Analog, v, "--board-analog");
                 },
             .repeatable = true},
      Option{.name = "--board-encoder",
             .value = "ID:N=COUNT",
             .help = "its encoder N (1-7) count (repeatable)",
             .apply =
                 [&c](std::string_view v) {
                   return AddBoardInput(c, Input::Kind::Encoder, v, "--board-encoder");
                 },
             .repeatable = true},
      Option{.name = "--config",
             .help = "call Config of every plug-in after the first pass",
             .apply = flag([&c] { c.options.callConfig = true; })},
      Option{.name = "--quiet",
             .help = "no terminal picture in headless mode",
             .apply = flag([&c] { c.options.quiet = true; })},
      Option{.name = "--animate",
             .help = "the emulated boards' inputs, analog channel 1 and encoders 1-2 move",
             .apply = flag([&c] { c.options.animate = true; })},
      Option{.name = "--module-info",
             .value = "PATH",
             .help = "print the version and type-library records of a module file",
             .apply = [&c](std::string_view v) -> std::string {
               // The work is done during parsing. Its status goes into exitNow and not into the
               // returned reason, so an unreadable module ends with 1 and without the usage text.
               c.exitNow = ModuleInfo(std::string(v).c_str());
               return "";
             },
             .ends = true},
      // Not listed in --help: a grab of the window, for the pictures in the READMEs.
      {"--screenshot", "FILE", "",
       [&c](std::string_view v) -> std::string {
         c.screenshot = Text(v);
         return "";
       }},
      Option{.name = "--help",
             .help = "this text",
             .apply = [&c](std::string_view) -> std::string {
               // Help that was asked for goes to stdout with status 0; UsageError prints the same
               // text to stderr with status 2.
               std::cout << Usage();
               c.exitNow = 0;
               return "";
             },
             .ends = true},
  };
}

// Status 2 sets a wrong command line apart from a run that failed, for which main and ModuleInfo
// use 1.
int UsageError(const std::string& why) {
  std::cerr << "vexa-sim: " << why << "\n" << Usage();
  return 2;
}

// Only passes the request on, since very little may be done inside a signal handler; the orderly
// end is left to main.
extern "C" void OnSignal(int) { vexasim::SimHost::RequestQuit(); }

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  // The views point into argv, which lasts as long as the process. The program name is skipped.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string refused = quilex::cli::Parse(Options(commandLine), args);
  // A refusal comes before exitNow, so a bad option gives status 2.
  if (!refused.empty()) return UsageError(refused);
  if (commandLine.exitNow) return *commandLine.exitNow;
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

  // Either variable is enough to count as a display; both must be unset or empty to go headless.
  const bool noDisplay =
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (noDisplay) options.headless = true;
  // Must follow the display test, which would otherwise set headless again.
  if (commandLine.forceGui) options.headless = false;
  // Checked once headless is settled, because without the window there is nothing to grab.
  if (options.headless && !screenshot.isEmpty())
    return UsageError("--screenshot needs the window (--gui without a display)");
  // Has to happen before QApplication is constructed, as that is when Qt picks its platform. A
  // platform the user has set is kept.
  if (options.headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Qt would read options of its own (such as -plugin) from the command line;
  // it gets only the program name.
  int qtArgc = 1;
  // QApplication keeps a reference to the count, so qtArgc must live as long as app.
  QApplication app(qtArgc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // Declared before the answerer, the window and the host, which all use it, so it is destroyed
  // after them.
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
      // A file holding [1, 2] parses without a fault but is no object. The parser then reports no
      // error, so its text would mislead and is replaced.
      if (why.isEmpty() || parseError.error == QJsonParseError::NoError)
        why = QStringLiteral("not a JSON object");
    }
    // ApplyJson runs only when no reason was found so far; on failure it puts its own into why.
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
    // The inner block ends the host before the window, the answerer and the state it works with.
    // Within it gui is declared after host and so goes first.
    vexasim::SimHost host(options, state, window);
    // A status other than 0 skips the views, the event loop and Finish, and becomes the exit
    // status.
    status = host.Start();
    std::unique_ptr<vexasim::HostGui> gui;  // the views read the host's boards
    if (status == 0) {
      if (!options.headless) {
        gui =
            std::make_unique<vexasim::HostGui>(window, state, host.EmulatedBoards(), &host.Demo());
        window.show();
      }
      // Returns when the application quits. Its result is not used; status stays as Start left it
      // unless the screenshot fails.
      app.exec();
      // Taken before Finish, while the views and the host still stand. In headless mode gui is
      // null and the test stops there.
      if (gui && !screenshot.isEmpty() && !gui->SaveScreenshot(screenshot)) {
        std::cerr << "vexa-sim: cannot write " << screenshot.toStdString() << "\n";
        status = 1;
      }
      // Runs after a failed screenshot too; only the exit status tells of that failure.
      host.Finish();
    }
  }
  return status;
}
