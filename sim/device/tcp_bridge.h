// SPDX-License-Identifier: GPL-2.0-or-later
// The board's interfaces over loopback TCP, for hosts that cannot reach the
// virtual HID bus's Unix sockets (the Windows build under Wine). The bridge
// listens on 127.0.0.1 only and joins each TCP client to the board's socket
// on the bus, so the board serves it as any other client.
//
// A client sends one line first:
//   "list\n"               the bridge answers with the interface names it
//                          serves that are on the bus now, one a line, then
//                          an empty line, and closes.
//   "open NAME ACCESS\n"   NAME one of those names, ACCESS the bus's access
//                          byte as a decimal digit (0 none, 1 read, 2 write,
//                          3 both); the bridge answers "ok\n" and from then on
//                          carries whole 65-byte reports (report ID first)
//                          both ways, or "error REASON\n" and closes.
// A line longer than kMaxLineBytes, or anything else, is refused the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quilexsim {

inline constexpr std::size_t kMaxLineBytes = 256;

class TcpBridge {
 public:
  // `names` are the interface names (bus file names) the bridge offers, in
  // the bus folder `busDir`.
  TcpBridge(std::string busDir, std::vector<std::string> names);
  ~TcpBridge();  // Stop()
  TcpBridge(const TcpBridge&) = delete;
  TcpBridge& operator=(const TcpBridge&) = delete;

  // Listens on 127.0.0.1:port (0: a free port the system picks) and starts
  // the serving thread. False, with `why`, when it cannot.
  bool Start(uint16_t port, std::string* why);
  void Stop();
  // The port listened on, after Start.
  uint16_t Port() const;

 private:
  class Server;
  std::unique_ptr<Server> m_server;
};

// What `--tcp` takes: a port (0-65535), or 127.0.0.1:PORT or localhost:PORT.
// Any other address is refused: the bridge is for this machine alone.
// Empty `why` on success.
std::string ParseTcpListen(const std::string& text, uint16_t& port);

}  // namespace quilexsim
