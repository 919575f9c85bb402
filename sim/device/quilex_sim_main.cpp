// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-sim: one emulated board on the virtual HID bus, driven from stdin.
// It runs until SIGINT, SIGTERM or the command "quit" (the end of standard
// input does not stop it) and prints what the board was told when asked.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/device/emulated_board.h"

namespace {

long Number(const std::string& s) { return std::strtol(s.c_str(), nullptr, 0); }

// What the command line asks for.
struct Launch {
  quilexsim::BoardOptions options;
  bool haveId = false;
  quilexsim::ReplyMode mode = quilexsim::ReplyMode::Normal;
  int slowMs = 0;
  int floodMs = 0;
};

// One option: its spelling, the name of its value (null: it takes none), the
// help line (null: not listed), and what it does; an action's text is the
// reason the command line is refused ("" when it was taken).
struct Option {
  const char* name;
  const char* value;
  const char* help;
  std::string (*apply)(Launch&, const std::string& value);
};

constexpr Option kOptions[] = {
    {"--id", "N", "device ID answered to the ID query (0-255), required",
     [](Launch& l, const std::string& v) -> std::string {
       const long id = Number(v);
       if (id < 0 || id > 255) return "--id must be 0-255";
       l.options.deviceId = uint8_t(id);
       l.haveId = true;
       return "";
     }},
    {"--bus", "DIR", "bus directory (default $XDG_RUNTIME_DIR/vhid, else /tmp/vhid-<uid>)",
     [](Launch& l, const std::string& v) -> std::string {
       l.options.busDir = v;
       return "";
     }},
    {"--serial", "S", "serial in the interface name (default QXSIM<N>), [A-Za-z0-9_-]",
     [](Launch& l, const std::string& v) -> std::string {
       l.options.serial = v;
       return "";
     }},
    {"--trace", "FILE", "append every received report to FILE, one line of 128 hex digits",
     [](Launch& l, const std::string& v) -> std::string {
       l.options.traceFile = v;
       return "";
     }},
    {"--silent", nullptr, "never answer",
     [](Launch& l, const std::string&) -> std::string {
       l.mode = quilexsim::ReplyMode::Silent;
       return "";
     }},
    {"--slow", "MS", "answer MS milliseconds late",
     [](Launch& l, const std::string& v) -> std::string {
       l.mode = quilexsim::ReplyMode::Slow;
       l.slowMs = int(Number(v));
       return "";
     }},
    {"--flood", "MS", "also send an unrequested ack every MS milliseconds",
     [](Launch& l, const std::string& v) -> std::string {
       l.floodMs = int(Number(v));
       return "";
     }},
    {"--interface0", nullptr, "also offer interface 0 (mi_00), which must never be written",
     [](Launch& l, const std::string&) -> std::string {
       l.options.withInterface0 = true;
       return "";
     }},
    {"--vid", "HEX", "vendor ID (default 1dc3)",
     [](Launch& l, const std::string& v) -> std::string {
       l.options.vendorId = uint16_t(std::strtoul(v.c_str(), nullptr, 16));
       return "";
     }},
    {"--pid", "HEX", "product ID (default 1001)",
     [](Launch& l, const std::string& v) -> std::string {
       l.options.productId = uint16_t(std::strtoul(v.c_str(), nullptr, 16));
       return "";
     }},
    // --help and -h are answered before any other option is applied.
    {"--help", nullptr, "this text", nullptr},
    {"-h", nullptr, nullptr, nullptr},
};

void PrintState(const quilexsim::EmulatedBoard& board) {
  const quilexsim::BoardState s = board.State();
  std::printf("plugged %d clients %d reports %d bad %d refused %d mi_00-writes %d\n",
              board.Plugged() ? 1 : 0, board.ClientCount(), board.TotalReports(), s.badReports,
              board.RefusedMessages(), board.Interface0Writes());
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
  Outcome (*run)(quilexsim::EmulatedBoard&, const std::string& a, const std::string& b);
};

using Board = quilexsim::EmulatedBoard;
using Arg = const std::string&;

constexpr Command kCommands[] = {
    {"pin", "P 0|1", "set input pin P (1-55)",
     [](Board& board, Arg a, Arg b) {
       board.SetPin(int(Number(a)), Number(b) != 0);
       return Outcome::Done;
     }},
    {"mask", "HEX", "set all input pins at once (bit P-1 = pin P)",
     [](Board& board, Arg a, Arg) {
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
  out += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : std::string(" ");
  out += help;
  out += '\n';
}

std::string Usage() {
  std::string out =
      "Usage: quilex-sim --id N [options]\n\n"
      "Emulates one board on the virtual HID bus until SIGINT or SIGTERM.\n\nOptions:\n";
  for (const Option& o : kOptions) {
    if (o.help == nullptr) continue;
    AppendHelpLine(out, std::string(o.name) + (o.value ? std::string(" ") + o.value : ""), o.help);
  }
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
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  if (cmd.empty()) return true;
  for (const Command& c : kCommands) {
    if (cmd != c.name) continue;
    const Outcome outcome = c.run(board, a, b);
    if (outcome == Outcome::Done) std::printf("ok\n");
    return outcome != Outcome::Quit;
  }
  std::printf("error: unknown command '%s' (see --help)\n", cmd.c_str());
  return true;
}

const Option* FindOption(const std::string& name) {
  for (const Option& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Launch launch;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const Option* option = FindOption(arg);
    if (option == nullptr) {
      std::fprintf(stderr, "quilex-sim: unknown option %s\n%s", arg.c_str(), Usage().c_str());
      return 2;
    }
    if (option->apply == nullptr) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    std::string value;
    if (option->value != nullptr) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quilex-sim: %s needs a value\n", arg.c_str());
        return 2;
      }
      value = argv[++i];
    }
    const std::string refused = option->apply(launch, value);
    if (!refused.empty()) {
      std::fprintf(stderr, "quilex-sim: %s\n", refused.c_str());
      return 2;
    }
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
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int sigFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (sigFd < 0) return 1;

  quilexsim::EmulatedBoard board(options);
  board.SetReplyMode(launch.mode, launch.slowMs);
  board.SetFlood(launch.floodMs);
  if (!board.Start()) {
    std::fprintf(stderr, "quilex-sim: cannot create the board's sockets\n");
    return 1;
  }
  std::printf("quilex-sim: device ID %u at %s\n", options.deviceId, board.InterfacePath().c_str());
  std::fflush(stdout);

  bool stdinOpen = true;
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{sigFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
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
      for (std::size_t nl; keepGoing && (nl = pending.find('\n')) != std::string::npos;) {
        keepGoing = Execute(board, pending.substr(0, nl));
        pending.erase(0, nl + 1);
        std::fflush(stdout);
      }
      if (!keepGoing) break;
    }
  }
  board.Stop();
  close(sigFd);
  return 0;
}
