// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus backend: interfaces are listening SOCK_SEQPACKET Unix
// sockets in one directory, a handle is one connection, a report is one
// message, and hot-plug is inotify on the directory.
#include "platform/vhid/vhid_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

namespace quilex {
namespace {

int ElapsedSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
}

// ppoll() with a wait in microseconds, resumed after signals without
// extending the total wait; a wait of 0 only looks.
int PollForMicros(pollfd& p, std::chrono::microseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::max(std::chrono::nanoseconds(0),
                               std::chrono::nanoseconds(end - std::chrono::steady_clock::now()));
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    const int rc = ppoll(&p, 1, &timeout, nullptr);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

// poll() that resumes after signals without extending the total wait.
int PollFor(pollfd& p, int timeoutMs) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const int left = timeoutMs < 0 ? -1 : std::max(0, timeoutMs - ElapsedSince(start));
    const int rc = poll(&p, 1, left);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

class VirtualBusPlatform final : public HidPlatform {
 public:
  explicit VirtualBusPlatform(std::string busDir) : m_dir(std::move(busDir)) {
    while (m_dir.size() > 1 && m_dir.back() == '/') m_dir.pop_back();
  }
  ~VirtualBusPlatform() override {
    for (auto& [handle, conn] : m_handles) close(conn.fd);
    StopHotPlug();
  }

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> interfaces;
    for (const std::string& name : ListNames()) {
      // ListNames keeps only names that parse.
      const int number = ParseBusInterfaceName(name)->interfaceNumber;
      const auto parsed = ParseBusInterfaceName(name);
      interfaces.push_back(
          {m_dir + "/" + name, number, HidAttributes{parsed->vendorId, parsed->productId}});
    }
    return interfaces;
  }

  std::string LastOpenError() const override { return m_lastOpenError; }
  std::string EnumerationProblem() const override { return m_dirProblem; }

  HidHandle Open(const std::string& requested, HidAccess access) override {
    m_lastOpenError.clear();
    const auto name = NameOfPath(requested);
    if (!name) return kInvalidHandle;
    if (!DirUsable()) {
      m_lastOpenError = m_dirProblem;
      return kInvalidHandle;
    }
    const auto parsed = ParseBusInterfaceName(*name);
    if (!parsed) return kInvalidHandle;
    const std::string path = m_dir + "/" + *name;
    // connect() would follow a symbolic link anywhere; only a socket of the bus is a device.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return kInvalidHandle;
    // A board is the user's own emulator: a socket of another user's is not
    // joined, whatever the folder.
    if (st.st_uid != getuid()) {
      m_lastOpenError = "the virtual HID bus socket " + path + " belongs to another user (uid " +
                        std::to_string(st.st_uid) + "): not opened";
      return kInvalidHandle;
    }

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return kInvalidHandle;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // Non-blocking, so that a device that stopped accepting (its backlog full)
    // fails the open instead of holding the caller; every later call polls.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kInvalidHandle;
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    const uint8_t accessByte = uint8_t(access);
    if (rc != 0 || send(fd, &accessByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
      close(fd);
      return kInvalidHandle;
    }
    const HidHandle handle = m_nextHandle++;
    m_handles.emplace(handle, Connection{fd, access, {parsed->vendorId, parsed->productId}});
    return handle;
  }

  void Close(HidHandle handle) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    close(it->second.fd);
    m_handles.erase(it);
  }

  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return std::nullopt;
    return it->second.attributes;
  }

  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.access != HidAccess::Write) return WriteStatus::Error;
    const int fd = it->second.fd;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The device's queue for this connection holds a few messages; a burst
    // waits for it to take them, a device that stopped reading times out.
    for (;;) {
      const ssize_t n = send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n == ssize_t(buffer.size())) return WriteStatus::Written;
      if (n >= 0) return WriteStatus::Error;  // a message socket sends all or nothing
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return WriteStatus::Error;
      const int left = timeoutMs - ElapsedSince(start);
      if (left <= 0) return WriteStatus::Timeout;
      pollfd p{fd, POLLOUT, 0};
      const int rc = PollFor(p, left);
      if (rc < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return WriteStatus::Error;
      if (rc == 0) return WriteStatus::Timeout;
    }
  }

  std::size_t WriteQueued(HidHandle handle,
                          std::span<const std::array<uint8_t, 65>> buffers) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.access != HidAccess::Write) return 0;
    constexpr std::size_t kMost = 16;
    const std::size_t count = std::min(buffers.size(), kMost);
    std::array<mmsghdr, kMost> messages{};
    std::array<iovec, kMost> parts{};
    for (std::size_t i = 0; i < count; ++i) {
      // sendmmsg does not write through the iovec; it is declared non-const.
      parts[i] = {const_cast<uint8_t*>(buffers[i].data()), buffers[i].size()};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int n;
    do {
      n = sendmmsg(it->second.fd, messages.data(), static_cast<unsigned>(count),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }

  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return ReadStatus::Error;
    pollfd p{it->second.fd, POLLIN, 0};
    const int rc = PollFor(p, std::max(0, timeoutMs));
    if (rc < 0) return ReadStatus::Error;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return ReadStatus::Error;
    if (rc == 0 || !(p.revents & POLLIN)) return ReadStatus::Timeout;
    // Exactly one message is taken; a longer one is cut by the kernel (MSG_TRUNC
    // semantics of a message socket), a shorter one leaves zeros behind it.
    std::array<uint8_t, 65> message{};
    ssize_t n;
    do {
      n = recv(p.fd, message.data(), message.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      return (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadStatus::Timeout : ReadStatus::Error;
    if (n == 0) return ReadStatus::Error;  // orderly shutdown by the device
    std::copy(message.begin(), message.end(), buffer.begin());
    return ReadStatus::Report;
  }

  std::size_t ReadQueued(HidHandle handle, std::span<std::array<uint8_t, 65>> out,
                         std::chrono::microseconds wait) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || out.empty()) return 0;
    const int fd = it->second.fd;
    // With nothing to wait for, the read alone looks whether anything is queued.
    if (wait > std::chrono::microseconds(0)) {
      pollfd p{fd, POLLIN, 0};
      if (PollForMicros(p, wait) <= 0 || !(p.revents & POLLIN)) return 0;
    }
    // Everything queued in one call, one message per report as Read takes them.
    constexpr std::size_t kMost = 64;
    const std::size_t count = std::min(out.size(), kMost);
    std::array<mmsghdr, kMost> messages{};
    std::array<iovec, kMost> parts{};
    for (std::size_t i = 0; i < count; ++i) {
      out[i].fill(0);
      parts[i] = {out[i].data(), out[i].size()};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int n;
    do {
      n = recvmmsg(fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    // A message of no bytes is the device's orderly shutdown: what came before it counts.
    std::size_t taken = 0;
    while (taken < static_cast<std::size_t>(n) && messages[taken].msg_len > 0) ++taken;
    return taken;
  }

  void FlushInput(HidHandle handle) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    std::array<uint8_t, 65> scratch{};
    // Bounded so that a device that keeps sending cannot hold the caller here.
    for (int i = 0; i < 4096; ++i) {
      const ssize_t n = recv(it->second.fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
  }

  bool StartHotPlug() override {
    if (m_inotify >= 0) return true;
    if (!EnsureBusDir(m_dir)) return false;
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) return false;
    if (inotify_add_watch(m_inotify, m_dir.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
      close(m_inotify);
      m_inotify = -1;
      return false;
    }
    const auto names = ListNames();
    m_present = std::set<std::string>(names.begin(), names.end());
    return true;
  }

  void StopHotPlug() override {
    if (m_inotify >= 0) close(m_inotify);
    m_inotify = -1;
    m_present.clear();
  }

  std::vector<int> HotPlugFds() const override {
    if (m_inotify < 0) return {};
    return {m_inotify};
  }

  std::vector<HotPlugEvent> TakeHotPlugEvents() override {
    std::vector<HotPlugEvent> events;
    if (m_inotify < 0) return events;
    alignas(inotify_event) std::array<char, 8192> buf;
    bool overflow = false;
    for (;;) {
      const ssize_t n = read(m_inotify, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
        inotify_event ev{};
        std::memcpy(&ev, buf.data() + at, sizeof(ev));
        const ssize_t next = at + ssize_t(sizeof(inotify_event)) + ssize_t(ev.len);
        if (next > n) break;
        if (ev.mask & IN_Q_OVERFLOW) overflow = true;
        if (ev.len > 0) {
          const char* namePtr = buf.data() + at + sizeof(inotify_event);
          const std::string name(namePtr, strnlen(namePtr, ev.len));
          if (ParseBusInterfaceName(name)) {
            if (ev.mask & (IN_CREATE | IN_MOVED_TO))
              Note(events, HotPlugEvent::Kind::Arrival, name);
            if (ev.mask & (IN_DELETE | IN_MOVED_FROM))
              Note(events, HotPlugEvent::Kind::Removal, name);
          }
        }
        at = next;
      }
    }
    // Lost events: what changed is found by comparing the directory with what
    // was last known present.
    if (overflow) {
      const auto names = ListNames();
      const std::set<std::string> now(names.begin(), names.end());
      for (const auto& name : std::set<std::string>(m_present)) {
        if (!now.count(name)) Note(events, HotPlugEvent::Kind::Removal, name);
      }
      for (const auto& name : now) {
        if (!m_present.count(name)) Note(events, HotPlugEvent::Kind::Arrival, name);
      }
    }
    return events;
  }

 private:
  struct Connection {
    int fd;
    HidAccess access;
    HidAttributes attributes;
  };

  void Note(std::vector<HotPlugEvent>& events, HotPlugEvent::Kind kind, const std::string& name) {
    if (kind == HotPlugEvent::Kind::Arrival) {
      m_present.insert(name);
    } else {
      m_present.erase(name);
    }
    events.push_back(HotPlugEvent{kind, m_dir + "/" + name});
  }

  // A bus directory that is not ours alone (planted in /tmp by another user,
  // or open to everyone's writes) offers no devices.
  bool DirUsable() const { return BusDirUsable(m_dir, &m_dirProblem); }

  std::vector<std::string> ListNames() const {
    std::vector<std::string> names;
    if (!DirUsable()) return names;
    DIR* dir = opendir(m_dir.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
      if (ParseBusInterfaceName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The file name when `path` is exactly "<busDir>/<name>" with no further
  // separator; anything else (other directories, "..", doubled slashes) is
  // refused. Names compare exactly, as the file system's do.
  std::optional<std::string> NameOfPath(const std::string& path) const {
    if (path.size() <= m_dir.size() + 1 || path.compare(0, m_dir.size(), m_dir) != 0 ||
        path[m_dir.size()] != '/') {
      return std::nullopt;
    }
    std::string name = path.substr(m_dir.size() + 1);
    if (name.find('/') != std::string::npos) return std::nullopt;
    return name;
  }

  std::string m_dir;
  mutable std::string m_dirProblem;  // why the folder was last refused
  std::string m_lastOpenError;
  std::map<HidHandle, Connection> m_handles;
  HidHandle m_nextHandle = 1;
  int m_inotify = -1;
  std::set<std::string> m_present;
};

}  // namespace

std::unique_ptr<HidPlatform> CreateVirtualBusPlatform(std::string busDir) {
  return std::make_unique<VirtualBusPlatform>(std::move(busDir));
}

}  // namespace quilex
