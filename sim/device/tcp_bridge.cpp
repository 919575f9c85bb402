// SPDX-License-Identifier: GPL-2.0-or-later
// The loopback TCP bridge: one thread, one poll loop over the listening
// socket, a wake descriptor and every session. A session reads its client's
// first line, then carries reports: TCP bytes are cut into 65-byte reports
// sent as one message each to the board's socket, and each message from the
// board is queued whole for the client. A side that has no room stops the
// other side's reading, so a stalled board stalls its TCP client as it would
// a bus client.
#include "sim/device/tcp_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>

namespace quilexsim {
namespace {

constexpr std::size_t kReportBytes = 65;
// What a session queues for its client before it stops reading the board.
constexpr std::size_t kMaxQueuedForClient = 512 * kReportBytes;

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Session {
  int tcp = -1;
  int board = -1;       // the board's socket once the client asked to open it
  std::string line;     // the first line, while it comes
  std::string fromTcp;  // client bytes not yet a whole report
  std::string toTcp;    // bytes for the client not yet sent
  bool closeAfterSend = false;
  // A report from the client that the board had no room for yet.
  bool boardFull = false;

  ~Session() {
    if (tcp >= 0) ::close(tcp);
    if (board >= 0) ::close(board);
  }
};

}  // namespace

std::string ParseTcpListen(const std::string& text, uint16_t& port) {
  std::string number = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    const std::string host = text.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") {
      return "--tcp listens on 127.0.0.1 only, not on '" + host + "'";
    }
    number = text.substr(colon + 1);
  }
  if (number.empty() || number.size() > 5 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "--tcp takes a port (0-65535) or 127.0.0.1:PORT, not '" + text + "'";
  }
  const long n = std::strtol(number.c_str(), nullptr, 10);
  if (n > 65535) return "--tcp takes a port (0-65535) or 127.0.0.1:PORT, not '" + text + "'";
  port = static_cast<uint16_t>(n);
  return {};
}

class TcpBridge::Server {
 public:
  Server(std::string busDir, std::vector<std::string> names)
      : m_busDir(std::move(busDir)), m_names(std::move(names)) {}
  ~Server() { Stop(); }

  bool Start(uint16_t port, std::string* why) {
    auto fail = [&](const std::string& what) {
      if (why != nullptr) *why = what + ": " + std::strerror(errno);
      if (m_listen >= 0) ::close(m_listen);
      m_listen = -1;
      return false;
    };
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0) return fail("cannot make a TCP socket");
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    if (::listen(m_listen, 16) != 0) return fail("cannot listen");
    socklen_t len = sizeof at;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &len);
    m_port = ntohs(at.sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return fail("cannot make an eventfd");
    m_stopping = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
  }

  void Stop() {
    if (m_thread.joinable()) {
      m_stopping = true;
      const uint64_t one = 1;
      (void)!::write(m_wake, &one, sizeof one);
      m_thread.join();
    }
    m_sessions.clear();
    if (m_listen >= 0) ::close(m_listen);
    if (m_wake >= 0) ::close(m_wake);
    m_listen = m_wake = -1;
  }

  uint16_t Port() const { return m_port; }

 private:
  bool Offered(const std::string& name) const {
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
  }

  bool OnBus(const std::string& name) const {
    struct stat st {};
    return ::lstat((m_busDir + "/" + name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }

  void Refuse(Session& s, const std::string& reason) {
    s.toTcp = "error " + reason + "\n";
    s.closeAfterSend = true;
  }

  // The client's first line is complete: answer it.
  void Answer(Session& s) {
    const std::string line = s.line;
    if (line == "list") {
      for (const std::string& name : m_names) {
        if (OnBus(name)) s.toTcp += name + "\n";
      }
      s.toTcp += "\n";
      s.closeAfterSend = true;
      return;
    }
    const std::size_t blank = line.rfind(' ');
    if (line.rfind("open ", 0) != 0 || blank <= 4 || blank + 2 != line.size() ||
        line.back() < '0' || line.back() > '3') {
      Refuse(s, "not a request: " + line.substr(0, 64));
      return;
    }
    const std::string name = line.substr(5, blank - 5);
    if (!Offered(name) || !OnBus(name)) {
      Refuse(s, "no such interface: " + name);
      return;
    }
    const std::string path = m_busDir + "/" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
      Refuse(s, "bus path too long");
      return;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const char access = static_cast<char>(line.back() - '0');
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, &access, 1, MSG_NOSIGNAL) != 1) {
      if (fd >= 0) ::close(fd);
      Refuse(s, std::string("cannot open the interface: ") + std::strerror(errno));
      return;
    }
    SetNonBlocking(fd);
    s.board = fd;
    s.toTcp = "ok\n";
  }

  // Reads what the client sent; false when the session ends.
  bool FromClient(Session& s) {
    char buf[4096];
    const ssize_t n = ::recv(s.tcp, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n < 0) return true;
    std::size_t used = 0;
    if (s.board < 0 && !s.closeAfterSend) {
      while (used < static_cast<std::size_t>(n) && buf[used] != '\n') s.line += buf[used++];
      if (used == static_cast<std::size_t>(n)) {
        if (s.line.size() > kMaxLineBytes) Refuse(s, "line too long");
        return true;
      }
      ++used;  // the newline
      Answer(s);
    }
    if (s.board >= 0) s.fromTcp.append(buf + used, static_cast<std::size_t>(n) - used);
    return true;
  }

  // Passes whole reports to the board while it has room.
  bool ToBoard(Session& s) {
    s.boardFull = false;
    while (s.fromTcp.size() >= kReportBytes) {
      const ssize_t n = ::send(s.board, s.fromTcp.data(), kReportBytes, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == ENOBUFS)) {
        s.boardFull = true;
        return true;
      }
      if (n != static_cast<ssize_t>(kReportBytes)) return false;
      s.fromTcp.erase(0, kReportBytes);
    }
    return true;
  }

  bool FromBoard(Session& s) {
    char buf[kReportBytes + 1];
    const ssize_t n = ::recv(s.board, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    // Every message of the bus is one report; one of another size is no report.
    if (n == static_cast<ssize_t>(kReportBytes)) s.toTcp.append(buf, kReportBytes);
    return true;
  }

  bool ToClient(Session& s) {
    const ssize_t n = ::send(s.tcp, s.toTcp.data(), s.toTcp.size(), MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    s.toTcp.erase(0, static_cast<std::size_t>(n));
    return !(s.toTcp.empty() && s.closeAfterSend);
  }

  void Loop() {
    while (!m_stopping) {
      std::vector<pollfd> fds = {{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
      std::vector<Session*> order;
      for (auto& s : m_sessions) {
        short tcpEvents = 0;
        // The client's bytes wait while the board has no room for them.
        if (!s->boardFull && !s->closeAfterSend) tcpEvents |= POLLIN;
        if (!s->toTcp.empty()) tcpEvents |= POLLOUT;
        fds.push_back({s->tcp, tcpEvents, 0});
        short boardEvents = 0;
        if (s->toTcp.size() < kMaxQueuedForClient) boardEvents |= POLLIN;
        if (s->boardFull) boardEvents |= POLLOUT;
        fds.push_back({s->board, boardEvents, 0});
        order.push_back(s.get());
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          const int on = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          auto s = std::make_unique<Session>();
          s->tcp = fd;
          m_sessions.push_back(std::move(s));
        }
      }
      for (std::size_t i = 0; i < order.size(); ++i) {
        Session& s = *order[i];
        const short tcp = fds[2 + 2 * i].revents;
        const short board = s.board >= 0 ? fds[3 + 2 * i].revents : 0;
        bool alive = true;
        if ((tcp & POLLIN) != 0 || (tcp & (POLLHUP | POLLERR)) != 0) alive = FromClient(s);
        if (alive && s.board >= 0) alive = ToBoard(s);
        if (alive && s.board >= 0 && (board & POLLIN) != 0) alive = FromBoard(s);
        if (alive && s.board >= 0 && (board & (POLLHUP | POLLERR)) != 0 && (board & POLLIN) == 0) {
          alive = false;  // the board left: its connections close
        }
        if (alive && !s.toTcp.empty()) alive = ToClient(s);
        if (!alive) {
          m_sessions.remove_if([&s](const std::unique_ptr<Session>& p) { return p.get() == &s; });
        }
      }
    }
  }

  std::string m_busDir;
  std::vector<std::string> m_names;
  int m_listen = -1;
  int m_wake = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
  std::list<std::unique_ptr<Session>> m_sessions;
};

TcpBridge::TcpBridge(std::string busDir, std::vector<std::string> names)
    : m_server(std::make_unique<Server>(std::move(busDir), std::move(names))) {}
TcpBridge::~TcpBridge() { Stop(); }
bool TcpBridge::Start(uint16_t port, std::string* why) { return m_server->Start(port, why); }
void TcpBridge::Stop() { m_server->Stop(); }
uint16_t TcpBridge::Port() const { return m_server->Port(); }

}  // namespace quilexsim
