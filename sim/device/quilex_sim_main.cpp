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

constexpr const char* kUsage = R"(Usage: quilex-sim --id N [options]

Emulates one board on the virtual HID bus until SIGINT or SIGTERM.

Options:
  --id N          device ID answered to the ID query (0-255), required
  --bus DIR       bus directory (default $XDG_RUNTIME_DIR/vhid, else /tmp/vhid-<uid>)
  --serial S      serial in the interface name (default QXSIM<N>), [A-Za-z0-9_-]
  --trace FILE    append every received report to FILE, one line of 128 hex digits
  --silent        never answer
  --slow MS       answer MS milliseconds late
  --interface0    also offer interface 0 (mi_00), which must never be written
  --vid HEX       vendor ID (default 1dc3)
  --pid HEX       product ID (default 1001)
  --help          this text

Commands on standard input, one a line:
  pin P 0|1       set input pin P (1-55)
  mask HEX        set all input pins at once (bit P-1 = pin P)
  analog CH V     set analog input CH (0-3) to V (0-65535)
  enc N V         set encoder N (1-7) to the signed count V
  key R V         set keyboard row R (0-7) to the column bits V (0x.. accepted)
  id N            change the device ID
  mode normal | slow MS | silent
  unplug          remove the board from the bus
  plug            put it back
  lcd             print the LCD frame buffer
  state           print what the board was told
  trace           print the received reports
  quit            stop
)";

long Number(const std::string& s) { return std::strtol(s.c_str(), nullptr, 0); }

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

// One stdin command; false to stop.
bool Execute(quilexsim::EmulatedBoard& board, const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  if (cmd.empty()) return true;
  if (cmd == "pin") {
    board.SetPin(int(Number(a)), Number(b) != 0);
  } else if (cmd == "mask") {
    board.SetInputMask(std::strtoull(a.c_str(), nullptr, 16));
  } else if (cmd == "analog") {
    board.SetAnalog(int(Number(a)), uint16_t(Number(b)));
  } else if (cmd == "enc") {
    board.SetEncoder(int(Number(a)), int32_t(Number(b)));
  } else if (cmd == "key") {
    board.SetKeyRow(int(Number(a)), uint8_t(Number(b)));
  } else if (cmd == "id") {
    board.SetDeviceId(uint8_t(Number(a)));
  } else if (cmd == "mode") {
    if (a == "normal")
      board.SetReplyMode(quilexsim::ReplyMode::Normal);
    else if (a == "slow")
      board.SetReplyMode(quilexsim::ReplyMode::Slow, int(Number(b)));
    else if (a == "silent")
      board.SetReplyMode(quilexsim::ReplyMode::Silent);
    else {
      std::printf("error: mode normal|slow MS|silent\n");
      return true;
    }
  } else if (cmd == "unplug") {
    board.Unplug();
  } else if (cmd == "plug") {
    if (!board.Plug()) {
      std::printf("error: plug failed\n");
      return true;
    }
  } else if (cmd == "lcd") {
    for (const std::string& l : board.LcdLines()) std::printf("|%s|\n", l.c_str());
  } else if (cmd == "state") {
    PrintState(board);
  } else if (cmd == "trace") {
    for (const std::string& l : board.Trace()) std::printf("%s\n", l.c_str());
  } else if (cmd == "quit" || cmd == "exit") {
    return false;
  } else {
    std::printf("error: unknown command '%s' (see --help)\n", cmd.c_str());
    return true;
  }
  std::printf("ok\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quilexsim::BoardOptions options;
  bool haveId = false;
  quilexsim::ReplyMode mode = quilexsim::ReplyMode::Normal;
  int slowMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quilex-sim: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--id") {
      const long id = Number(value());
      if (id < 0 || id > 255) {
        std::fprintf(stderr, "quilex-sim: --id must be 0-255\n");
        return 2;
      }
      options.deviceId = uint8_t(id);
      haveId = true;
    } else if (arg == "--bus") {
      options.busDir = value();
    } else if (arg == "--serial") {
      options.serial = value();
    } else if (arg == "--trace") {
      options.traceFile = value();
    } else if (arg == "--silent") {
      mode = quilexsim::ReplyMode::Silent;
    } else if (arg == "--slow") {
      mode = quilexsim::ReplyMode::Slow;
      slowMs = int(Number(value()));
    } else if (arg == "--interface0") {
      options.withInterface0 = true;
    } else if (arg == "--vid") {
      options.vendorId = uint16_t(std::strtoul(value().c_str(), nullptr, 16));
    } else if (arg == "--pid") {
      options.productId = uint16_t(std::strtoul(value().c_str(), nullptr, 16));
    } else {
      std::fprintf(stderr, "quilex-sim: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (!haveId) {
    std::fprintf(stderr, "quilex-sim: --id is required\n%s", kUsage);
    return 2;
  }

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
  board.SetReplyMode(mode, slowMs);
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
