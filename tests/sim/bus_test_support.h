// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the bus and emulator tests: a private bus directory and a
// raw client or device that speaks the socket contract directly (to do what
// the backend will not, such as writing without access).
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quilexsim::testing {

// A fresh 0700 directory under /tmp, removed with everything in it.
class TempBusDir {
 public:
  TempBusDir() {
    char pattern[] = "/tmp/qxbus-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) m_path = made;
  }
  ~TempBusDir() {
    for (const std::string& name : Names()) unlink((m_path + "/" + name).c_str());
    rmdir(m_path.c_str());
  }
  TempBusDir(const TempBusDir&) = delete;
  TempBusDir& operator=(const TempBusDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_path.c_str())) {
      while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  std::string m_path;
};

inline int ConnectSeqpacket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client that sends whatever it is told, with any access byte.
class RawClient {
 public:
  RawClient(const std::string& path, uint8_t access) : m_fd(ConnectSeqpacket(path)) {
    if (m_fd >= 0) (void)send(m_fd, &access, 1, MSG_NOSIGNAL);
  }
  ~RawClient() {
    if (m_fd >= 0) close(m_fd);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return m_fd >= 0; }
  bool Send(const void* data, std::size_t size) {
    return send(m_fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
  }
  // Whether a message waits to be read, within timeoutMs; it stays queued.
  bool WaitReadable(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
  }
  // One message, or an empty vector when none came within timeoutMs.
  std::vector<uint8_t> Receive(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return {};
    std::vector<uint8_t> buf(256);
    const ssize_t n = recv(m_fd, buf.data(), buf.size(), MSG_DONTWAIT);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return buf;
  }

 private:
  int m_fd;
};

// A listening socket under a given name: a hand-made device for messages the
// emulator never sends (too short, too long).
class RawDevice {
 public:
  explicit RawDevice(const std::string& path) : m_path(path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(addr.sun_path)));
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (bind(m_listen, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_listen, 4) != 0) {
      close(m_listen);
      m_listen = -1;
    }
  }
  ~RawDevice() {
    if (m_client >= 0) close(m_client);
    if (m_listen >= 0) close(m_listen);
    unlink(m_path.c_str());
  }
  RawDevice(const RawDevice&) = delete;
  RawDevice& operator=(const RawDevice&) = delete;

  bool Listening() const { return m_listen >= 0; }
  // Accepts the next client and returns its access byte (-1 on failure).
  int AcceptClient() {
    if (m_client >= 0) close(m_client);
    m_client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    uint8_t access = 0xFF;
    pollfd p{m_client, POLLIN, 0};
    if (m_client < 0 || poll(&p, 1, 1000) <= 0 || recv(m_client, &access, 1, 0) != 1) return -1;
    return access;
  }
  bool Send(const std::vector<uint8_t>& message) {
    return send(m_client, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
  }
  void CloseClient() {
    if (m_client >= 0) close(m_client);
    m_client = -1;
  }

 private:
  std::string m_path;
  int m_listen = -1;
  int m_client = -1;
};

}  // namespace quilexsim::testing
