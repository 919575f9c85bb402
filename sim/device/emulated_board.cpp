// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated board's transport: listening sockets on the virtual HID bus and
// one thread that accepts clients, takes their access byte, feeds the output
// reports of writers to the board model and sends its replies to the readers.
// Every socket is touched only by that thread; the public calls that change
// sockets (plug, unplug, stop) are handed to it and waited for.
#include "sim/device/emulated_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/vhid/bus_dir.h"
#include "sim/device/wire_hex.h"

namespace quilexsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kAccessRead = 1;
constexpr uint8_t kAccessWrite = 2;
constexpr std::size_t kMessageSize = 65;
// A long-running board keeps only the latest reports in memory (the trace
// file, when given, keeps all of them).
constexpr std::size_t kTraceLimit = 200000;
// Messages taken from one client before the others get their turn.
constexpr int kMessagesPerTurn = 64;
// A flooding board acknowledges the output-mask command nobody sent: the
// plug-in skips such replies like any other ack.
constexpr uint8_t kFloodAckCode = 0x42;
constexpr uint8_t kEncoderPollCode = 0xCD;  // its reply carries the counts

std::string InterfaceName(const BoardOptions& o, int iface) {
  // The serial was checked at Start, so the name is always one of the bus.
  return quilex::FormatBusInterfaceName({o.vendorId, o.productId, iface, o.serial}).value_or("");
}

// A board answers within a fraction of a millisecond, and hosts wait only
// 10 ms for it. Where the scheduler takes a slice length from the thread
// (EEVDF), a short one lets the serving thread run as soon as a message wakes
// it instead of after the slices of whatever else runs on a loaded machine.
// Elsewhere the request is refused or has no effect, and nothing else changes.
void AskForShortSlices() {
  // The kernel's struct sched_attr (its header clashes with the C library's).
  struct {
    uint32_t size = sizeof(*this);
    uint32_t sched_policy = 0;
    uint64_t sched_flags = 0;
    int32_t sched_nice = 0;
    uint32_t sched_priority = 0;
    uint64_t sched_runtime = 0;
    uint64_t sched_deadline = 0;
    uint64_t sched_period = 0;
    uint32_t sched_util_min = 0;
    uint32_t sched_util_max = 0;
  } attr;
  if (syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof(attr)), 0) != 0) return;
  if (attr.sched_policy != SCHED_OTHER) return;
  attr.sched_runtime = 100'000;  // ns: the shortest slice the kernel grants
  attr.sched_flags = 0;
  (void)syscall(SYS_sched_setattr, 0, &attr, 0);
}

bool FillAddress(sockaddr_un& addr, const std::string& path) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

class EmulatedBoard::Server {
 public:
  explicit Server(BoardOptions options) : m_options(std::move(options)) {
    if (m_options.busDir.empty()) m_options.busDir = quilex::DefaultBusDir();
    if (m_options.serial.empty()) m_options.serial = "QXSIM" + std::to_string(m_options.deviceId);
    m_state.deviceId = m_options.deviceId;
  }

  ~Server() { Stop(); }

  bool Start() {
    if (m_thread.joinable()) return true;
    m_error.clear();
    if (!quilex::IsValidBusSerial(m_options.serial)) {
      m_error = "the serial '" + m_options.serial + "' is not one the bus allows";
      return false;
    }
    if (!quilex::EnsureBusDir(m_options.busDir, &m_error)) return false;
    if (!m_options.traceFile.empty()) {
      m_traceFile.open(m_options.traceFile, std::ios::app);
      if (!m_traceFile) return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) return false;
    if (!PlugNow()) {
      if (m_error.empty()) m_error = "cannot create the board's sockets in " + m_options.busDir;
      close(m_wakeFd);
      m_wakeFd = -1;
      return false;
    }
    m_stopping = false;
    m_thread = std::thread([this] { Loop(); });
    // Returns once the thread serves: a host that opens the board right away
    // and waits its 10 ms for the ID reply must not wait for a thread that
    // the scheduler has not started yet (on a loaded machine it may not for
    // longer than that).
    OnThread([] {});
    return true;
  }

  void Stop() {
    if (!m_thread.joinable()) return;
    OnThread([this] { m_stopping = true; });
    m_thread.join();
    UnplugNow();
    close(m_wakeFd);
    m_wakeFd = -1;
  }

  bool Plug() {
    if (!m_thread.joinable()) return false;
    bool ok = false;
    OnThread([&] { ok = PlugNow(); });
    return ok;
  }

  void Unplug() {
    if (m_thread.joinable()) OnThread([this] { UnplugNow(); });
  }

  bool Plugged() const { return m_plugged.load(); }
  const std::string& Error() const { return m_error; }

  std::string Path(int iface) const {
    return m_options.busDir + "/" + InterfaceName(m_options, iface);
  }

  template <typename F>
  auto Locked(F&& f) const {
    std::lock_guard lock(m_mutex);
    return f();
  }
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard lock(m_mutex);
    return f();
  }

  BoardState& StateRef() { return m_state; }
  const BoardState& StateRef() const { return m_state; }

  // Under the lock.
  void SetEncoderCount(std::size_t n, int32_t count) {
    m_state.inputs.encoder[n] = count;
    m_turn[n].base = count;
    m_turn[n].since = Clock::now();
  }
  void SetEncoderRate(std::size_t n, double countsPerSecond) {
    TurnEncoders(Clock::now());
    m_turn[n].base = m_state.inputs.encoder[n];
    m_turn[n].since = Clock::now();
    m_turn[n].rate = countsPerSecond;
  }
  std::deque<std::string>& TraceRef() { return m_trace; }
  const std::deque<std::string>& TraceRef() const { return m_trace; }

  void SetReplyMode(ReplyMode mode, int delayMs) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    m_delayMs = std::max(0, delayMs);
  }

  // Both change what the serving thread waits for, so they run on it (which
  // also wakes it from a wait without end).
  void SetFlood(int intervalMs) {
    OnThreadOrNow([this, intervalMs] {
      m_floodMs = std::max(0, intervalMs);
      m_nextFlood = Clock::now() + std::chrono::milliseconds(m_floodMs);
    });
  }
  void SetReading(bool reading) {
    OnThreadOrNow([this, reading] {
      m_reading = reading;
      m_readingShown = reading;
    });
  }
  bool Reading() const { return m_readingShown.load(); }

  int total = 0;
  int refused = 0;
  int interface0Writes = 0;
  int dropped = 0;
  int floodSent = 0;
  std::atomic<int> clients{0};

  bool WaitForReports(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return total >= count; });
  }

 private:
  struct Listener {
    int fd;
    int iface;
    std::string path;
    dev_t device;  // the socket file this board made: only it is removed
    ino_t inode;
  };
  struct Client {
    int fd;
    int iface;
    int access;  // -1 until the access byte has come
  };
  struct Pending {
    Clock::time_point due;
    std::array<uint8_t, kMessageSize> message;
  };

  // Runs fn on the serving thread and waits for it.
  void OnThread(std::function<void()> fn) {
    std::promise<void> done;
    auto future = done.get_future();
    {
      std::lock_guard lock(m_commandMutex);
      m_commands.push_back([&] {
        fn();
        done.set_value();
      });
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof(one));
    future.wait();
  }

  void OnThreadOrNow(std::function<void()> fn) {
    if (m_thread.joinable()) {
      OnThread(std::move(fn));
    } else {
      fn();
    }
  }

  bool PlugNow() {
    if (m_plugged) return true;
    std::vector<int> ifaces;
    if (m_options.withInterface0) ifaces.push_back(0);
    ifaces.push_back(1);
    for (int iface : ifaces) {
      const std::string path = Path(iface);
      // Bound and listening under a name the bus ignores, then renamed into
      // place: the name appears once, already accepting connections.
      const std::string temp = m_options.busDir + "/.qxsim-" + std::to_string(getpid()) + "-" +
                               std::to_string(m_tempCounter++);
      sockaddr_un addr{};
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      // The final name must fit an address too, or clients could not connect.
      bool ok = fd >= 0 && path.size() < sizeof(addr.sun_path) && FillAddress(addr, temp) &&
                bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
      ok = ok && listen(fd, 16) == 0;
      // Another board that serves this name keeps it: its clients would
      // otherwise lose it to this one, and its socket would be unlinked
      // under it when this one quits. A socket file nobody serves (left by
      // a board that was killed) is replaced.
      if (ok && Served(path)) {
        m_error = "a board already serves " + path + " (another quilex-sim with this ID?)";
        ok = false;
      }
      if (ok && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        ok = errno == EEXIST && unlink(path.c_str()) == 0 &&
             renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
      }
      struct stat st {};
      ok = ok && lstat(path.c_str(), &st) == 0;
      if (!ok) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        UnplugNow();
        return false;
      }
      m_listeners.push_back(Listener{fd, iface, path, st.st_dev, st.st_ino});
    }
    m_plugged = true;
    return true;
  }

  void UnplugNow() {
    for (const Listener& l : m_listeners) {
      // Only this board's own socket: a name taken over since is left alone.
      struct stat st {};
      if (lstat(l.path.c_str(), &st) == 0 && st.st_dev == l.device && st.st_ino == l.inode)
        unlink(l.path.c_str());
      close(l.fd);
    }
    m_listeners.clear();
    for (const Client& c : m_clients) close(c.fd);
    m_clients.clear();
    clients = 0;
    m_pending.clear();
    m_plugged = false;
  }

  void Loop() {
    AskForShortSlices();
    std::vector<pollfd> fds;
    while (!m_stopping) {
      fds.clear();
      fds.push_back({m_wakeFd, POLLIN, 0});
      for (const Listener& l : m_listeners) fds.push_back({l.fd, POLLIN, 0});
      // A board that stopped reading leaves every message in its client's
      // queue, so that writers find the queue full.
      if (m_reading) {
        for (const Client& c : m_clients) fds.push_back({c.fd, POLLIN, 0});
      }
      std::optional<Clock::time_point> wake;
      if (!m_pending.empty()) wake = m_pending.front().due;
      if (m_floodMs > 0 && m_plugged && (!wake || m_nextFlood < *wake)) wake = m_nextFlood;
      int timeout = -1;
      if (wake) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
        timeout = int(std::max<int64_t>(0, wait.count()));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

      // Sockets may change under the commands, so the descriptors polled are
      // matched by value, and the commands run last.
      const std::size_t listeners = m_listeners.size();
      for (std::size_t i = 0; i < listeners; ++i) {
        if (fds[1 + i].revents & POLLIN) Accept(m_listeners[i]);
      }
      for (std::size_t i = 1 + listeners; i < fds.size(); ++i) {
        if (fds[i].revents) Serve(fds[i].fd);
      }
      SendDue();
      Flood();
      std::erase_if(m_clients, [](const Client& c) { return c.fd < 0; });
      clients = int(m_clients.size());
      if (fds[0].revents & POLLIN) RunCommands();
    }
  }

  void RunCommands() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(m_wakeFd, &count, sizeof(count));
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard lock(m_commandMutex);
      commands.swap(m_commands);
    }
    for (auto& command : commands) command();
  }

  void Accept(const Listener& l) {
    for (;;) {
      const int fd = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      m_clients.push_back(Client{fd, l.iface, -1});
      // A host opens its read handle, then writes a query on its write
      // handle: both can be waiting in one turn. The access byte is taken now,
      // before the query is served, so that the reply reaches the reader. Its
      // messages wait for the next turn, after those of the clients that came
      // before it.
      TakeAccess(m_clients.back());
    }
  }

  void Serve(int fd) {
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [fd](const Client& c) { return c.fd == fd; });
    if (it == m_clients.end()) return;
    Client& client = *it;
    // A client that closed with replies unread gets one failed recv (a
    // reset) before the messages it sent last: only a second failure in a
    // row, or the end of the queue, closes the connection.
    bool failed = false;
    for (int taken = 0; taken < kMessagesPerTurn; ++taken) {
      std::array<uint8_t, kMessageSize> message{};
      const ssize_t n = recv(fd, message.data(), message.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && !failed) {
        failed = true;
        continue;
      }
      if (n <= 0) break;  // closed by the client, or failed again
      failed = false;
      if (client.access < 0) {
        if (n != 1 || message[0] > 3) break;  // not a client of this bus
        client.access = message[0];
        continue;
      }
      Receive(client, message);
      if (taken + 1 == kMessagesPerTurn) return;  // more next turn
    }
    close(fd);
    client.fd = -1;
  }

  // The access byte alone, when it has come; a client that sends anything
  // else first, or has gone, is closed as Serve would.
  void TakeAccess(Client& client) {
    std::array<uint8_t, kMessageSize> message{};
    ssize_t n;
    do {
      n = recv(client.fd, message.data(), message.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n == 1 && message[0] <= 3) {
      client.access = message[0];
      return;
    }
    close(client.fd);
    client.fd = -1;
  }

  // One message from a client.
  void Receive(const Client& client, const std::array<uint8_t, kMessageSize>& message) {
    std::optional<quilex::Report> reply;
    ReplyMode mode;
    int delayMs;
    {
      std::lock_guard lock(m_mutex);
      if (client.iface != 1) {
        ++interface0Writes;
        return;
      }
      if (!(client.access & kAccessWrite)) {
        ++refused;
        return;
      }
      std::span<const uint8_t, 64> report(message.data() + 1, 64);
      const std::string line = HexText(report);
      m_trace.push_back(line);
      if (m_trace.size() > kTraceLimit) m_trace.pop_front();
      if (m_traceFile.is_open()) m_traceFile << line << '\n' << std::flush;
      if (report[1] == kEncoderPollCode) TurnEncoders(Clock::now());
      reply = ApplyReport(m_state, report);
      ++total;
      mode = m_mode;
      delayMs = m_delayMs;
    }
    m_changed.notify_all();
    if (!reply || mode == ReplyMode::Silent) return;
    Pending p{Clock::now(), {}};
    std::copy(reply->begin(), reply->end(), p.message.begin() + 1);
    if (mode == ReplyMode::Slow) p.due += std::chrono::milliseconds(delayMs);
    m_pending.push_back(p);
  }

  // Turning encoders: the count reached at now, from the count and time the
  // rate was set at. Under the lock.
  void TurnEncoders(Clock::time_point now) {
    for (std::size_t n = 0; n < m_turn.size(); ++n) {
      const Turn& t = m_turn[n];
      if (t.rate == 0.0) continue;
      const double seconds = std::chrono::duration<double>(now - t.since).count();
      const auto counts = static_cast<int64_t>(std::floor(t.rate * seconds));
      m_state.inputs.encoder[n] =
          static_cast<int32_t>(static_cast<uint32_t>(t.base) + static_cast<uint32_t>(counts));
    }
  }

  void SendDue() {
    const auto now = Clock::now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
      SendToReaders(m_pending.front().message);
      m_pending.pop_front();
    }
  }

  // Unrequested acks at the flood interval; a late wake-up sends one, not a
  // burst, and the interval counts on from now.
  void Flood() {
    if (m_floodMs <= 0 || !m_plugged) return;
    const auto now = Clock::now();
    if (now < m_nextFlood) return;
    std::array<uint8_t, kMessageSize> message{};
    const quilex::Report ack = BuildAck(kFloodAckCode);
    std::copy(ack.begin(), ack.end(), message.begin() + 1);
    SendToReaders(message);
    {
      std::lock_guard lock(m_mutex);
      ++floodSent;
    }
    m_nextFlood = now + std::chrono::milliseconds(m_floodMs);
  }

  // Every client of interface 1 that asked for read access gets a copy.
  void SendToReaders(const std::array<uint8_t, kMessageSize>& message) {
    for (Client& c : m_clients) {
      if (c.fd < 0) continue;  // closed this turn, removed after the sends
      // A reader accepted while its access byte was still on the way may have
      // sent it since, before the writer sent the message answered here; it
      // is taken now so that the reader is not passed over.
      if (c.access < 0) TakeAccess(c);
      if (c.fd < 0 || c.iface != 1 || c.access < 0 || !(c.access & kAccessRead)) continue;
      const ssize_t n = send(c.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n != ssize_t(message.size())) {
        std::lock_guard lock(m_mutex);
        ++dropped;
      }
    }
  }

  // Something listens under this name.
  static bool Served(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(addr, path)) return false;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool served = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return served;
  }

  BoardOptions m_options;
  std::string m_error;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  BoardState m_state;
  struct Turn {
    double rate = 0.0;  // counts per second
    int32_t base = 0;
    Clock::time_point since{};
  };
  std::array<Turn, kEncoderCount> m_turn{};
  std::deque<std::string> m_trace;
  std::ofstream m_traceFile;
  ReplyMode m_mode = ReplyMode::Normal;
  int m_delayMs = 0;

  // Owned by the serving thread (or by the caller while no thread runs).
  std::thread m_thread;
  int m_wakeFd = -1;
  bool m_stopping = false;
  std::atomic<bool> m_plugged{false};
  std::vector<Listener> m_listeners;
  std::vector<Client> m_clients;
  std::deque<Pending> m_pending;
  unsigned m_tempCounter = 0;
  int m_floodMs = 0;
  Clock::time_point m_nextFlood{};
  bool m_reading = true;
  std::atomic<bool> m_readingShown{true};

  std::mutex m_commandMutex;
  std::deque<std::function<void()>> m_commands;
};

EmulatedBoard::EmulatedBoard(BoardOptions options)
    : m_server(std::make_unique<Server>(std::move(options))) {}
EmulatedBoard::~EmulatedBoard() = default;

bool EmulatedBoard::Start() { return m_server->Start(); }
std::string EmulatedBoard::StartError() const { return m_server->Error(); }
void EmulatedBoard::Stop() { m_server->Stop(); }
void EmulatedBoard::Unplug() { m_server->Unplug(); }
bool EmulatedBoard::Plug() { return m_server->Plug(); }
bool EmulatedBoard::Plugged() const { return m_server->Plugged(); }
void EmulatedBoard::SetReplyMode(ReplyMode mode, int delayMs) {
  m_server->SetReplyMode(mode, delayMs);
}
void EmulatedBoard::SetFlood(int intervalMs) { m_server->SetFlood(intervalMs); }
void EmulatedBoard::StopReading() { m_server->SetReading(false); }
void EmulatedBoard::ResumeReading() { m_server->SetReading(true); }
bool EmulatedBoard::Reading() const { return m_server->Reading(); }

void EmulatedBoard::SetPin(int pin, bool high) {
  m_server->Locked([&] { SetInputPin(m_server->StateRef().inputs, pin, high); });
}
void EmulatedBoard::SetInputMask(uint64_t mask) {
  m_server->Locked([&] { m_server->StateRef().inputs.inputMask = mask; });
}
void EmulatedBoard::SetAnalog(int channel, uint16_t value) {
  if (channel < 0 || channel >= kAnalogChannels) return;
  m_server->Locked([&] { m_server->StateRef().inputs.analog[std::size_t(channel)] = value; });
}
void EmulatedBoard::SetEncoder(int encoder, int32_t count) {
  if (encoder < 1 || encoder > kEncoderCount) return;
  m_server->Locked([&] { m_server->SetEncoderCount(std::size_t(encoder - 1), count); });
}
void EmulatedBoard::SetEncoderRate(int encoder, double countsPerSecond) {
  if (encoder < 1 || encoder > kEncoderCount) return;
  m_server->Locked([&] { m_server->SetEncoderRate(std::size_t(encoder - 1), countsPerSecond); });
}
void EmulatedBoard::SetKeyRow(int row, uint8_t keys) {
  if (row < 0 || row >= kKeyRows) return;
  m_server->Locked([&] { m_server->StateRef().inputs.keyRows[std::size_t(row)] = keys; });
}
void EmulatedBoard::SetDeviceId(uint8_t id) {
  m_server->Locked([&] { m_server->StateRef().deviceId = id; });
}

std::string EmulatedBoard::InterfacePath() const { return m_server->Path(1); }
std::string EmulatedBoard::Interface0Path() const { return m_server->Path(0); }

BoardState EmulatedBoard::State() const {
  return m_server->Locked([&] { return m_server->StateRef(); });
}
std::map<int, uint8_t> EmulatedBoard::PinFunctions() const {
  return m_server->Locked([&] { return m_server->StateRef().pinFunctions; });
}
uint32_t EmulatedBoard::OutputsLow() const {
  return m_server->Locked([&] { return m_server->StateRef().outputsLow; });
}
uint32_t EmulatedBoard::OutputsHigh() const {
  return m_server->Locked([&] { return m_server->StateRef().outputsHigh; });
}
uint16_t EmulatedBoard::AnalogOutput() const {
  return m_server->Locked([&] { return m_server->StateRef().analogOutput; });
}
std::optional<PwmSetup> EmulatedBoard::Pwm() const {
  return m_server->Locked([&] { return m_server->StateRef().pwm; });
}
std::optional<KeyboardSetup> EmulatedBoard::Keyboard() const {
  return m_server->Locked([&] { return m_server->StateRef().keyboard; });
}
std::vector<std::string> EmulatedBoard::LcdLines() const {
  return m_server->Locked([&] { return m_server->StateRef().lcd; });
}
int EmulatedBoard::CommandCount(uint8_t code) const {
  return m_server->Locked([&] {
    const auto& counts = m_server->StateRef().commandCounts;
    auto it = counts.find(code);
    return it == counts.end() ? 0 : it->second;
  });
}
int EmulatedBoard::TotalReports() const {
  return m_server->Locked([&] { return m_server->total; });
}
int EmulatedBoard::RefusedMessages() const {
  return m_server->Locked([&] { return m_server->refused; });
}
int EmulatedBoard::Interface0Writes() const {
  return m_server->Locked([&] { return m_server->interface0Writes; });
}
int EmulatedBoard::DroppedReplies() const {
  return m_server->Locked([&] { return m_server->dropped; });
}
int EmulatedBoard::FloodAcks() const {
  return m_server->Locked([&] { return m_server->floodSent; });
}
int EmulatedBoard::ClientCount() const { return m_server->clients.load(); }

std::vector<std::string> EmulatedBoard::Trace() const {
  return m_server->Locked([&] {
    const auto& trace = m_server->TraceRef();
    return std::vector<std::string>(trace.begin(), trace.end());
  });
}
void EmulatedBoard::ClearTrace() {
  m_server->Locked([&] { m_server->TraceRef().clear(); });
}
bool EmulatedBoard::WaitForReports(int count, int timeoutMs) const {
  return m_server->WaitForReports(count, timeoutMs);
}

}  // namespace quilexsim
