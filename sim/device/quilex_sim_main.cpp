// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-sim: one emulated board on the virtual HID bus, driven from stdin.
// It runs until SIGINT, SIGTERM or the command "quit" (the end of standard
// input does not stop it) and prints what the board was told when asked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "sim/device/emulated_board.h"
#include "sim/device/tcp_bridge.h"

namespace {

// Turns the command line into a Launch, starts one board and, when asked, a TCP bridge to it, then
// applies commands typed on standard input to the board. The handlers built by Options fill the
// Launch or return the reason for refusing a value. After the start, main waits in one poll loop
// on a signal descriptor and standard input, cuts the input into lines and hands them to Execute,
// which looks the first word up in kCommands. Usage is built from the same two tables. Command
// numbers mostly go through base 0 parsing: 0x1f is 31, 010 is 8, and text without a leading
// number is 0.
long Number(const std::string& s) { return std::strtol(s.c_str(), nullptr, 0); }

// What the command line asks for.
struct Launch {
  quilexsim::BoardOptions options;
  // Needed because deviceId already holds a default, so its value cannot tell whether --id was
  // given.
  bool haveId = false;
  // Both --slow and --silent write this, so the handler that runs last decides.
  quilexsim::ReplyMode mode = quilexsim::ReplyMode::Normal;
  int slowMs = 0;
  int floodMs = 0;
  // Optional because port 0 is a real request, for a free port; an empty value means the bridge is
  // not started.
  std::optional<uint16_t> tcpPort;  // --tcp: also serve over loopback TCP
};

// The trace is appended to as reports come, so it must take writes: a
// regular file (made when missing), a pipe, a socket or a terminal. A device
// such as /dev/full opens but takes nothing.
std::string CheckTrace(const std::string& path) {
  if (path.empty()) return "--trace needs a file name";
  // Without O_TRUNC an existing trace keeps its lines, and a file that was missing is left behind
  // empty by this check.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return "--trace " + path + ": " + std::strerror(errno);
  struct stat st {};
  // The open descriptor is examined, not the path, so the answer concerns the very object that
  // opened. A terminal is a character device just as /dev/full is, hence isatty rather than a mode
  // test.
  const bool fits = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) ||
                                            S_ISSOCK(st.st_mode) || isatty(fd));
  close(fd);
  if (!fits) return "--trace " + path + ": not a file, a pipe or a terminal";
  return {};
}

// Milliseconds of an option: at most a minute.
std::string SetMs(int& ms, std::string_view name, std::string_view v) {
  // The upper bound of 60000 fits an int, so the cast below loses nothing; on a refusal ms keeps
  // its old value.
  const auto n = quilex::cli::ParseInt(v, 0, 60000);
  if (!n) return std::string(name) + " takes milliseconds 0-60000, not '" + std::string(v) + "'";
  ms = static_cast<int>(*n);
  return {};
}

// Reads a 16-bit ID as hexadecimal, with or without intent: "1dc3" becomes 7619. The length is
// tested before the value, so "00001" is refused although the number would fit, and id changes
// only on success.
std::string SetHex16(uint16_t& id, std::string_view name, std::string_view v) {
  const auto n = v.size() <= 4 ? quilex::cli::ParseInt(v, 0, 0xffff, 16) : std::nullopt;
  if (!n) return std::string(name) + " takes 1-4 hexadecimal digits, not '" + std::string(v) + "'";
  id = static_cast<uint16_t>(*n);
  return {};
}

// Builds the option table. The handlers keep references to l and help, so both must outlive the
// returned vector; building the table changes neither, only running a handler does. A handler
// returns an empty string to accept its value, or the message to show.
std::vector<quilex::cli::Option> Options(Launch& l, bool& help) {
  using Option = quilex::cli::Option;
  // Adapts a setter without arguments to the handler signature, ignoring the value. The setter is
  // captured by copy because the returned handler outlives this call's parameter.
  auto flag = [](auto set) {
    return [set](std::string_view) -> std::string {
      set();
      return {};
    };
  };
  return {
      {"--id", "N", "device ID answered to the ID query (0-255), required",
       [&l](std::string_view v) -> std::string {
         const auto id = quilex::cli::ParseInt(v, 0, 255);
         if (!id) return "--id must be 0-255, not '" + std::string(v) + "'";
         l.options.deviceId = static_cast<uint8_t>(*id);
         l.haveId = true;
         return {};
       }},
      {"--bus", "DIR", "bus directory (default $XDG_RUNTIME_DIR/vhid, else /tmp/vhid-<uid>)",
       [&l](std::string_view v) -> std::string {
         // An empty busDir means the default directory to the board, so an empty value is refused
         // here instead of quietly selecting that default.
         if (v.empty()) return "--bus needs a folder";
         l.options.busDir = std::string(v);
         return {};
       }},
      {"--serial", "S", "serial in the interface name (default QXSIM<N>), [A-Za-z0-9_-]",
       [&l](std::string_view v) -> std::string {
         // Not checked here: an unacceptable serial shows up when Start fails, with the reason in
         // StartError.
         l.options.serial = std::string(v);
         return {};
       }},
      {"--trace", "FILE", "append every received report to FILE, one line of 128 hex digits",
       [&l](std::string_view v) -> std::string {
         l.options.traceFile = std::string(v);
         // Checking while parsing makes a bad path a command line error, reported before any
         // socket is created.
         return CheckTrace(l.options.traceFile);
       }},
      Option{.name = "--silent", .help = "never answer", .apply = flag([&l] {
                                                           l.mode = quilexsim::ReplyMode::Silent;
                                                         })},
      {"--slow", "MS", "answer MS milliseconds late (0-60000)",
       [&l](std::string_view v) {
         l.mode = quilexsim::ReplyMode::Slow;
         return SetMs(l.slowMs, "--slow", v);
       }},
      {"--flood", "MS", "also send an unrequested ack every MS milliseconds (0: none)",
       [&l](std::string_view v) { return SetMs(l.floodMs, "--flood", v); }},
      {"--tcp", "PORT",
       "also serve the board over TCP on 127.0.0.1:PORT (0: a free port), loopback only",
       [&l](std::string_view v) -> std::string {
         uint16_t port = 0;
         std::string why = quilexsim::ParseTcpListen(std::string(v), port);
         if (why.empty()) l.tcpPort = port;
         return why;
       }},
      Option{.name = "--interface0",
             .help = "also offer interface 0 (mi_00), which must never be written",
             .apply = flag([&l] { l.options.withInterface0 = true; })},
      {"--vid", "HEX", "vendor ID (default 1dc3)",
       [&l](std::string_view v) { return SetHex16(l.options.vendorId, "--vid", v); }},
      {"--pid", "HEX", "product ID (default 1001)",
       [&l](std::string_view v) { return SetHex16(l.options.productId, "--pid", v); }},
      Option{.name = "--help",
             .help = "this text",
             .apply = flag([&help] { help = true; }),
             .ends = true},
      Option{.name = "-h", .apply = flag([&help] { help = true; }), .ends = true},
  };
}

// Most values come from one State() copy and so agree with each other. The plugged flag and the
// counters read straight from the board are separate calls, and may be slightly newer while the
// board's thread runs.
void PrintState(const quilexsim::EmulatedBoard& board) {
  const quilexsim::BoardState s = board.State();
  std::printf("plugged %d clients %d reports %d bad %d refused %d mi_00-writes %d\n",
              board.Plugged() ? 1 : 0, board.ClientCount(), board.TotalReports(), s.badReports,
              board.RefusedMessages(), board.Interface0Writes());
  // Fourteen hex digits are 56 bits, enough for pins 1-55: pin 1 alone prints 00000000000001 and
  // pin 55 alone 40000000000000. The cast matches %llx whatever type uint64_t is.
  std::printf("inputs mask %014llx analog %u %u %u %u encoders",
              (unsigned long long)s.inputs.inputMask, s.inputs.analog[0], s.inputs.analog[1],
              s.inputs.analog[2], s.inputs.analog[3]);
  for (int32_t e : s.inputs.encoder) std::printf(" %d", e);
  std::printf(" key-rows");
  for (uint8_t r : s.inputs.keyRows) std::printf(" %02x", r);
  std::printf("\n");
  std::printf("device-id %u outputs-low %08x outputs-high %06x analog-out %u\n", s.deviceId,
              s.outputsLow, s.outputsHigh, s.analogOutput);
  std::printf("pin-functions");
  for (const auto& [index, function] : s.pinFunctions) std::printf(" %d:%02x", index, function);
  std::printf("\n");
  // The pwm and keyboard lines appear only once the board has such a setup, so a reader of this
  // output must go by the leading word, not by line position.
  if (s.pwm) {
    std::printf("pwm mask %u duty %u %u %u period %u\n", s.pwm->channelMask, s.pwm->duty[0],
                s.pwm->duty[1], s.pwm->duty[2], s.pwm->period);
  }
  if (s.keyboard) {
    std::printf("keyboard rows %d columns %d row-pins", s.keyboard->Rows(), s.keyboard->Columns());
    for (uint8_t p : s.keyboard->rowPins) std::printf(" %u", p);
    std::printf(" column-pins");
    for (uint8_t p : s.keyboard->columnPins) std::printf(" %u", p);
    std::printf("\n");
  }
  std::printf("lcd %dx%d\n", s.lcdRows, s.lcdColumns);
  std::printf("commands");
  // The code is hexadecimal and the count decimal: 42:10 means command 0x42 came ten times.
  for (const auto& [code, count] : s.commandCounts) std::printf(" %02x:%d", code, count);
  std::printf("\n");
}

// What a command did: done (answered "ok"), refused (it printed its own
// error line), or quit.
enum class Outcome : uint8_t { Done, Refused, Quit };

// One stdin command: its word, its arguments as the help shows them, the help
// line (null: not listed), and the action with the first two arguments.
struct Command {
  const char* name;
  const char* arguments;
  const char* help;
  // A plain function pointer, so the table's lambdas cannot capture anything; whatever they need
  // must come through the board and the two words.
  Outcome (*run)(quilexsim::EmulatedBoard&, const std::string& a, const std::string& b);
};

using Board = quilexsim::EmulatedBoard;
using Arg = const std::string&;

// An entry here is all a new command needs: Execute dispatches from this table and Usage lists it
// in this order. The first matching name wins.
constexpr Command kCommands[] = {
    {"pin", "P 0|1", "set input pin P (1-55)",
     [](Board& board, Arg a, Arg b) {
       board.SetPin(int(Number(a)), Number(b) != 0);
       return Outcome::Done;
     }},
    {"mask", "HEX", "set all input pins at once (bit P-1 = pin P)",
     [](Board& board, Arg a, Arg) {
       // Always hexadecimal, with or without 0x, unlike the other commands: "mask 5" raises pins 1
       // and 3, and "mask 10" raises pin 5.
       board.SetInputMask(std::strtoull(a.c_str(), nullptr, 16));
       return Outcome::Done;
     }},
    {"analog", "CH V", "set analog input CH (0-3) to V (0-65535)",
     [](Board& board, Arg a, Arg b) {
       board.SetAnalog(int(Number(a)), uint16_t(Number(b)));
       return Outcome::Done;
     }},
    {"enc", "N V", "set encoder N (1-7) to the signed count V",
     [](Board& board, Arg a, Arg b) {
       board.SetEncoder(int(Number(a)), int32_t(Number(b)));
       return Outcome::Done;
     }},
    {"turn", "N R", "turn encoder N (1-7) at R counts per second from its count now (0 stops)",
     [](Board& board, Arg a, Arg b) {
       // Read as a floating-point number, so slow and backward rates work: "turn 2 -0.5" goes back
       // one count every two seconds.
       board.SetEncoderRate(int(Number(a)), std::strtod(b.c_str(), nullptr));
       return Outcome::Done;
     }},
    {"key", "R V", "set keyboard row R (0-7) to the column bits V (0x.. accepted)",
     [](Board& board, Arg a, Arg b) {
       board.SetKeyRow(int(Number(a)), uint8_t(Number(b)));
       return Outcome::Done;
     }},
    {"id", "N", "change the device ID",
     [](Board& board, Arg a, Arg) {
       board.SetDeviceId(uint8_t(Number(a)));
       return Outcome::Done;
     }},
    {"mode", "M [MS]", "answer normally (M normal), MS milliseconds late (slow) or never (silent)",
     [](Board& board, Arg a, Arg b) {
       if (a == "normal") {
         board.SetReplyMode(quilexsim::ReplyMode::Normal);
       } else if (a == "slow") {
         board.SetReplyMode(quilexsim::ReplyMode::Slow, int(Number(b)));
       } else if (a == "silent") {
         board.SetReplyMode(quilexsim::ReplyMode::Silent);
       } else {
         // This line replaces the "ok", which Execute prints only for Done.
         std::printf("error: mode normal|slow MS|silent\n");
         return Outcome::Refused;
       }
       return Outcome::Done;
     }},
    {"flood", "MS", "send an unrequested ack every MS milliseconds (0 stops)",
     [](Board& board, Arg a, Arg) {
       board.SetFlood(int(Number(a)));
       return Outcome::Done;
     }},
    {"stall", "", "stop reading what the host sends (its writes find no room)",
     [](Board& board, Arg, Arg) {
       board.StopReading();
       return Outcome::Done;
     }},
    {"resume", "", "read again, the queued reports first",
     [](Board& board, Arg, Arg) {
       board.ResumeReading();
       return Outcome::Done;
     }},
    {"unplug", "", "remove the board from the bus",
     [](Board& board, Arg, Arg) {
       board.Unplug();
       return Outcome::Done;
     }},
    {"plug", "", "put it back",
     [](Board& board, Arg, Arg) {
       if (board.Plug()) return Outcome::Done;
       std::printf("error: plug failed\n");
       return Outcome::Refused;
     }},
    {"lcd", "", "print the LCD frame buffer",
     [](Board& board, Arg, Arg) {
       // The bars make leading and trailing blanks of a display line visible.
       for (const std::string& l : board.LcdLines()) std::printf("|%s|\n", l.c_str());
       return Outcome::Done;
     }},
    {"state", "", "print what the board was told",
     [](Board& board, Arg, Arg) {
       PrintState(board);
       return Outcome::Done;
     }},
    {"trace", "", "print the received reports",
     [](Board& board, Arg, Arg) {
       for (const std::string& l : board.Trace()) std::printf("%s\n", l.c_str());
       return Outcome::Done;
     }},
    {"quit", "", "stop", [](Board&, Arg, Arg) { return Outcome::Quit; }},
    {"exit", "", nullptr, [](Board&, Arg, Arg) { return Outcome::Quit; }},
};

// "  NAME ARGS" padded to one column, then the help text.
void AppendHelpLine(std::string& out, const std::string& left, const char* help) {
  constexpr std::size_t kColumn = 16;
  out += "  " + left;
  // The size test also guards the subtraction, which is unsigned and would wrap for a longer left
  // part. "pin P 0|1" has 9 characters and gets 7 blanks; 16 or more get a single one.
  out += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : std::string(" ");
  out += help;
  out += '\n';
}

std::string Usage() {
  std::string out =
      "Usage: quilex-sim --id N [options]\n\n"
      "Emulates one board on the virtual HID bus until SIGINT or SIGTERM.\n\n"
      "Options (a value after a blank or '=': --id 1, --id=1; each at most once):\n";
  // These two only give the option table something to refer to while its help texts are read.
  Launch unusedLaunch;
  bool unusedHelp = false;
  out += quilex::cli::Usage(Options(unusedLaunch, unusedHelp), 18);
  out += "\nCommands on standard input, one a line:\n";
  for (const Command& c : kCommands) {
    if (c.help == nullptr) continue;
    AppendHelpLine(out, std::string(c.name) + (*c.arguments ? std::string(" ") + c.arguments : ""),
                   c.help);
  }
  return out;
}

// One stdin command; false to stop.
bool Execute(quilexsim::EmulatedBoard& board, const std::string& line) {
  // Splitting on white space drops words after the third and swallows a trailing carriage return;
  // absent arguments stay empty strings.
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  // A blank line gets no answer at all, neither "ok" nor an error.
  if (cmd.empty()) return true;
  for (const Command& c : kCommands) {
    if (cmd != c.name) continue;
    const Outcome outcome = c.run(board, a, b);
    if (outcome == Outcome::Done) std::printf("ok\n");
    // A refused command keeps the program running, just as an unknown one does below; only Quit
    // ends it.
    return outcome != Outcome::Quit;
  }
  std::printf("error: unknown command '%s' (see --help)\n", cmd.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Launch launch;
  bool help = false;
  // Skips the program name. The views point into argv, which lasts for the whole run.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string refused = quilex::cli::Parse(Options(launch, help), args);
  if (!refused.empty()) {
    std::fprintf(stderr, "quilex-sim: %s\n%s", refused.c_str(), Usage().c_str());
    return 2;
  }
  // Tested before the --id check, so that --help works on its own.
  if (help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (!launch.haveId) {
    std::fprintf(stderr, "quilex-sim: --id is required\n%s", Usage().c_str());
    return 2;
  }
  const quilexsim::BoardOptions& options = launch.options;

  // The signals are taken through a descriptor, so they are blocked before
  // the board's thread starts and inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking also keeps the default action from killing the process; a signal stays pending until
  // the poll loop sees it on the descriptor.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int sigFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (sigFd < 0) return 1;

  quilexsim::EmulatedBoard board(options);
  // Reply mode and flood are set before Start, so even the first client meets the board as the
  // command line asked.
  board.SetReplyMode(launch.mode, launch.slowMs);
  board.SetFlood(launch.floodMs);
  // Failures from here on exit with 1, while a wrong command line exits with 2.
  if (!board.Start()) {
    std::fprintf(stderr, "quilex-sim: %s\n", board.StartError().c_str());
    return 1;
  }
  std::printf("quilex-sim: device ID %u at %s\n", options.deviceId, board.InterfacePath().c_str());
  // The bridge serves the board's own interfaces, by their bus names.
  std::vector<std::string> names;
  for (const std::string& path : {board.InterfacePath(), board.Interface0Path()}) {
    if (!path.empty()) names.push_back(path.substr(path.rfind('/') + 1));
  }
  // The mi_01 name was added first, so cutting the list to one entry drops mi_00 when it is not
  // offered.
  if (!options.withInterface0) names.resize(1);
  // Taken from the board's path because options.busDir may be empty, and the board has by now
  // settled on the real directory.
  const std::string busDir = board.InterfacePath().substr(0, board.InterfacePath().rfind('/'));
  quilexsim::TcpBridge bridge(busDir, names);
  if (launch.tcpPort) {
    std::string why;
    if (!bridge.Start(*launch.tcpPort, &why)) {
      std::fprintf(stderr, "quilex-sim: %s\n", why.c_str());
      board.Stop();
      return 1;
    }
    // Port() is printed rather than the requested number, since a request for 0 lets the system
    // choose.
    std::printf("quilex-sim: loopback TCP at 127.0.0.1:%u\n", unsigned(bridge.Port()));
  }
  // Output to a pipe is fully buffered; without this flush, a program that waits for these lines
  // would not see them.
  std::fflush(stdout);

  bool stdinOpen = true;
  // Bytes received after the last newline, kept until the rest of their line arrives.
  std::string pending;
  for (;;) {
    // poll ignores a negative descriptor. Once standard input has ended it would otherwise report
    // ready every time, and the loop would spin.
    pollfd fds[2] = {{sigFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before the input, so a signal wins over commands that are waiting. It need not be
    // read, because the loop ends here.
    if (fds[0].revents & POLLIN) break;
    // A pipe whose writer has gone may report only POLLHUP; the read then returns 0 and the input
    // is marked closed.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[512];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
      // Without input the board keeps running until a signal comes.
      if (n <= 0) {
        stdinOpen = false;
        continue;
      }
      pending.append(buf, std::size_t(n));
      bool keepGoing = true;
      // One read may hold several lines or part of one: from "state\npin 3" the first command runs
      // and "pin 3" stays pending. After quit, the remaining lines are not run.
      for (std::size_t nl; keepGoing && (nl = pending.find('\n')) != std::string::npos;) {
        keepGoing = Execute(board, pending.substr(0, nl));
        pending.erase(0, nl + 1);
        // Flushed after each command, so that a program driving this one through pipes gets the
        // answer before it sends the next.
        std::fflush(stdout);
      }
      if (!keepGoing) break;
    }
  }
  // The bridge goes first because its sessions are clients of the board's sockets.
  bridge.Stop();
  board.Stop();
  close(sigFd);
  return 0;
}
