// SPDX-License-Identifier: GPL-2.0-or-later
// The loopback TCP bus backend on Windows Sockets. Sockets are non-blocking;
// every wait is a select with the time left, so no call waits longer than it
// was given. Reports are 65-byte records on the stream; the bytes of a record
// not yet whole stay in the connection's buffer.
#include "platform/vhid_tcp/vhid_tcp_platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/vhid/bus_name.h"

namespace quilex {
namespace {

using Clock = std::chrono::steady_clock;
// This equals the fixed extent of the spans that Read and Write take, so their copies and sends
// cover exactly the caller's buffer.
constexpr std::size_t kReportBytes = 65;
// A report of which some bytes went out is finished within this, whatever the
// write's own wait: the stream must stay cut at whole reports.
constexpr int kFinishReportMs = 1000;
// Open quotes at most this many characters of a refusal; ReadLine gives up at 1024 times this,
// 262144 bytes, without a newline.
constexpr std::size_t kMaxLine = 256;

// A negative wait counts as 0, which gives a deadline of now: WaitUntil then looks once and
// returns.
Clock::time_point After(int ms) {
  return Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
}

// Waits until the socket is readable (or writable) or the deadline has
// passed. select may end its wait a little early (its time is rounded), so
// it is asked again for what is left: a wait is never shorter than given.
bool WaitUntil(SOCKET s, bool write, Clock::time_point deadline) {
  for (;;) {
    // Rounding up matters: 300 ns left becomes 1 microsecond, not a 0 that would end the wait
    // early. A deadline already passed is clamped to 0, so select only polls.
    const long long left = std::max<long long>(
        0, std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count());
    // select overwrites its sets and may be called again, so they are rebuilt on each pass.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Windows reports a failed non-blocking connect in this set and not in the writable one;
    // without it a refused connection would use up the whole wait.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval tv{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    const int n = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
    // A positive count may come from `failed` alone, so true means ready or failed; the caller's
    // next socket call tells which.
    if (n != 0) return n > 0;
    if (left == 0 || Clock::now() >= deadline) return false;
  }
}

// Call this directly after the failed socket call, because another Winsock call may replace the
// thread's last error.
bool WouldBlock() {
  const int e = ::WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR;
}

// A connected, non-blocking socket to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET Connect(uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  // Set before connect, so that connect returns at once and the wait for it is bounded by
  // kTcpConnectWaitMs.
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  // Without this, a 65-byte report could be held back until earlier data is acknowledged.
  BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    if (!WouldBlock() || !WaitUntil(s, true, After(kTcpConnectWaitMs))) {
      ::closesocket(s);
      return INVALID_SOCKET;
    }
    // WaitUntil is also true for a connection that failed, so only a SO_ERROR of 0 proves that it
    // is up.
    int error = 0;
    int len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0 ||
        error != 0) {
      ::closesocket(s);
      return INVALID_SOCKET;
    }
  }
  return s;
}

// Sends all of `bytes` before the deadline; false when it cannot.
bool SendAll(SOCKET s, std::string_view bytes, Clock::time_point deadline) {
  // Sending comes before any look at the deadline, so bytes that fit at once go out even when it
  // has passed. If 40 of 65 bytes are taken, the next pass offers the other 25.
  while (!bytes.empty()) {
    const int n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && WouldBlock() && WaitUntil(s, true, deadline)) continue;
    return false;
  }
  return true;
}

// Receives what is there now, waiting until the deadline for the first byte.
// False when the peer closed or the connection failed.
bool ReceiveSome(SOCKET s, std::string& into, Clock::time_point deadline, bool& got) {
  // There are three outcomes: false when the connection is over, true with `got` false when
  // nothing came, and true with `got` true when bytes were appended to `into`.
  got = false;
  if (!WaitUntil(s, false, deadline)) return true;
  char buf[4096];
  const int n = ::recv(s, buf, sizeof buf, 0);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
    got = true;
    return true;
  }
  if (n == SOCKET_ERROR && WouldBlock()) return true;
  return false;
}

// The first line the bridge sends, before the deadline; none when it closes
// or takes too long. What follows the line stays in `buffer`.
std::optional<std::string> ReadLine(SOCKET s, std::string& buffer, Clock::time_point deadline) {
  for (;;) {
    // The buffer is searched before the socket is read, so lines that arrived together are handed
    // out one per call without waiting: "a\nb\n" returns "a" and leaves "b\n".
    const std::size_t nl = buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    if (buffer.size() > kMaxLine * 1024) return std::nullopt;
    bool got = false;
    if (!ReceiveSome(s, buffer, deadline, got)) return std::nullopt;
    if (!got && Clock::now() >= deadline) return std::nullopt;
  }
}

// One open handle's stream. It has no destructor that closes `socket`, so whoever drops a
// Connection closes the socket first.
struct Connection {
  SOCKET socket = INVALID_SOCKET;
  HidAccess access = HidAccess::None;
  HidAttributes attributes;
  std::string in;  // received bytes not yet taken as reports
  // Once set it stays set: Read and Write then return Error, while the handle remains in the map
  // until Close.
  bool broken = false;
};

// Each open handle owns one TCP connection, which starts with a text exchange of one line each way
// and then carries bare reports. Enumeration uses separate connections that it closes again, so it
// never disturbs an open handle.
class TcpBusPlatform final : public HidPlatform {
 public:
  TcpBusPlatform(std::vector<TcpEndpoint> endpoints, std::string problem)
      : m_endpoints(std::move(endpoints)), m_problem(std::move(problem)) {
    WSADATA data{};
    m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    // A problem passed in by the creator is kept in preference to this one. With m_started false,
    // Open refuses and enumeration is empty, so no socket is ever made.
    if (!m_started && m_problem.empty()) m_problem = "Windows Sockets could not be started";
  }

  ~TcpBusPlatform() override {
    // The sockets have to be closed before WSACleanup ends the use of Winsock.
    for (auto& [handle, c] : m_handles) ::closesocket(c.socket);
    if (m_started) ::WSACleanup();
  }

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> found;
    if (!m_started) return found;
    for (const TcpEndpoint& e : m_endpoints) {
      const SOCKET s = Connect(e.port);
      if (s == INVALID_SOCKET) continue;
      // The connect had its own wait, and this deadline covers the whole listing: a bridge that
      // accepts but stays silent costs up to about 500 + 500 ms.
      const Clock::time_point deadline = After(kTcpConnectWaitMs);
      std::string buffer;
      if (SendAll(s, "list\n", deadline)) {
        // An empty line ends the list. A closed connection or a passed deadline ends it too, and
        // the names read so far are kept.
        while (const std::optional<std::string> line = ReadLine(s, buffer, deadline)) {
          if (line->empty()) break;
          const std::optional<BusInterfaceName> name = ParseBusInterfaceName(*line);
          if (!name) continue;
          found.push_back({std::string(kTcpPathPrefix) + e.text + "/" + *line,
                           name->interfaceNumber, HidAttributes{name->vendorId, name->productId}});
        }
      }
      ::closesocket(s);
    }
    return found;
  }

  std::string LastOpenError() const override { return m_lastOpenError; }
  std::string EnumerationProblem() const override { return m_problem; }

  HidHandle Open(const std::string& path, HidAccess access) override {
    m_lastOpenError.clear();
    if (!m_started || path.rfind(kTcpPathPrefix, 0) != 0) return kInvalidHandle;
    const std::size_t slash = path.find('/', kTcpPathPrefix.size());
    if (slash == std::string::npos) return kInvalidHandle;
    const std::string endpoint = path.substr(kTcpPathPrefix.size(), slash - kTcpPathPrefix.size());
    const std::string name = path.substr(slash + 1);
    // Only the bridges the variable names are joined, whatever the path says.
    const auto e = std::find_if(m_endpoints.begin(), m_endpoints.end(),
                                [&](const TcpEndpoint& x) { return x.text == endpoint; });
    // The name is put into a one-line command below; the form bus_name.h describes has no space or
    // newline that could break that line.
    const std::optional<BusInterfaceName> parsed = ParseBusInterfaceName(name);
    if (e == m_endpoints.end() || !parsed) return kInvalidHandle;
    const SOCKET s = Connect(e->port);
    if (s == INVALID_SOCKET) {
      m_lastOpenError = "the loopback board at " + endpoint + " does not answer";
      return kInvalidHandle;
    }
    const char digit = access == HidAccess::Read ? '1' : access == HidAccess::Write ? '2' : '0';
    const Clock::time_point deadline = After(kTcpConnectWaitMs);
    Connection c;
    c.socket = s;
    c.access = access;
    c.attributes = {parsed->vendorId, parsed->productId};
    // The answer is read through c.in, so report bytes that arrive right behind "ok" are kept for
    // the first Read. Dropping them would shift every later report on the stream.
    const std::optional<std::string> answer =
        SendAll(s, "open " + name + " " + digit + "\n", deadline) ? ReadLine(s, c.in, deadline)
                                                                  : std::nullopt;
    if (!answer || *answer != "ok") {
      m_lastOpenError = "the loopback board at " + endpoint + " did not open " + name +
                        (answer ? ": " + answer->substr(0, kMaxLine) : std::string());
      ::closesocket(s);
      return kInvalidHandle;
    }
    // Numbers only count up, so a closed handle's number does not come to mean a newer connection.
    const HidHandle handle = m_nextHandle++;
    m_handles.emplace(handle, std::move(c));
    return handle;
  }

  void Close(HidHandle handle) override {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    ::closesocket(it->second.socket);
    m_handles.erase(it);
  }

  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return std::nullopt;
    return it->second.attributes;
  }

  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.access != HidAccess::Write || it->second.broken) {
      return WriteStatus::Error;
    }
    Connection& c = it->second;
    const char* bytes = reinterpret_cast<const char*>(buffer.data());
    // Room for the first byte within the wait; the rest of the report then
    // goes whole.
    const int n = ::send(c.socket, bytes, static_cast<int>(kReportBytes), 0);
    std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Nothing has gone out in this case, so a Timeout leaves the stream at a report boundary and
    // the connection usable.
    if (n == SOCKET_ERROR) {
      if (!WouldBlock()) return Broken(c);
      if (!WaitUntil(c.socket, true, After(timeoutMs))) return WriteStatus::Timeout;
    }
    const Clock::time_point finish = After(kFinishReportMs);
    // If the first send took 40 bytes, the remaining 25 go here; if it took all 65, this returns
    // true at once. A failure may leave a report cut short, so the connection is given up.
    if (!SendAll(c.socket, std::string_view(bytes + sent, kReportBytes - sent), finish)) {
      return Broken(c);
    }
    return WriteStatus::Written;
  }

  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.broken) return ReadStatus::Error;
    Connection& c = it->second;
    const Clock::time_point deadline = After(timeoutMs);
    // One receive can bring up to 4096 bytes, 63 reports and one byte more, so later calls are
    // often served from c.in without touching the socket. After a timeout with 40 bytes in, the
    // next call needs only 25.
    while (c.in.size() < kReportBytes) {
      bool got = false;
      if (!ReceiveSome(c.socket, c.in, deadline, got)) {
        c.broken = true;
        return ReadStatus::Error;
      }
      if (!got && Clock::now() >= deadline) return ReadStatus::Timeout;
    }
    std::memcpy(buffer.data(), c.in.data(), kReportBytes);
    c.in.erase(0, kReportBytes);
    return ReadStatus::Report;
  }

  void FlushInput(HidHandle handle) override {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    Connection& c = it->second;
    bool got = true;
    // A deadline of now takes only what has already arrived, and the 1 MiB cap stops a peer that
    // keeps sending. With 150 bytes buffered, 150 % 65 = 20 stay and 130 are erased, which keeps
    // the next Read aligned.
    while (got && c.in.size() < (std::size_t{1} << 20)) {
      if (!ReceiveSome(c.socket, c.in, Clock::now(), got)) {
        c.broken = true;
        break;
      }
    }
    // Whole reports go; the start of one still coming stays.
    c.in.erase(0, c.in.size() - c.in.size() % kReportBytes);
  }

  bool StartHotPlug() override { return false; }
  void StopHotPlug() override {}
  std::vector<int> HotPlugFds() const override { return {}; }
  std::vector<HotPlugEvent> TakeHotPlugEvents() override { return {}; }

 private:
  // The socket stays open here; Close or the destructor closes it.
  WriteStatus Broken(Connection& c) {
    c.broken = true;
    return WriteStatus::Error;
  }

  std::vector<TcpEndpoint> m_endpoints;
  std::string m_problem;
  std::string m_lastOpenError;
  bool m_started = false;
  HidHandle m_nextHandle = 1;
  std::map<HidHandle, Connection> m_handles;
};

}  // namespace

std::vector<TcpEndpoint> ParseTcpEndpoints(std::string_view value, std::string* refused) {
  std::vector<TcpEndpoint> out;
  std::string left;
  std::size_t at = 0;
  // The last entry sets `at` to size + 1, which ends the loop. An empty value gives one empty
  // entry, which is skipped.
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    std::string entry(value.substr(at, comma - at));
    at = comma + 1;
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (entry.empty()) continue;
    const std::size_t colon = entry.rfind(':');
    const std::string host = colon == std::string::npos ? "" : entry.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : entry.substr(colon + 1);
    // Five digits at most keep strtol within a 32-bit long; the range check below then refuses
    // values such as 65536.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long number = digits ? std::strtol(port.c_str(), nullptr, 10) : 0;
    if ((host != "127.0.0.1" && host != "localhost") || number < 1 || number > 65535) {
      left += (left.empty() ? "" : ", ") + entry;
      continue;
    }
    out.push_back({"127.0.0.1:" + port, static_cast<uint16_t>(number)});
  }
  if (refused != nullptr) {
    refused->clear();
    if (!left.empty()) {
      *refused = std::string(kTcpBusVariable) + " names " + left +
                 ": not used (only 127.0.0.1:PORT, a board on this machine, is)";
    }
  }
  return out;
}

std::unique_ptr<HidPlatform> CreateTcpBusPlatform(std::vector<TcpEndpoint> endpoints,
                                                  std::string problem) {
  return std::make_unique<TcpBusPlatform>(std::move(endpoints), std::move(problem));
}

std::unique_ptr<HidPlatform> CreateTcpBusPlatformFromEnvironment() {
  const char* value = std::getenv(kTcpBusVariable);
  if (value == nullptr || *value == '\0') return nullptr;
  std::string refused;
  // A value with no usable entry still creates a backend, one without endpoints, so that
  // EnumerationProblem can report what was refused.
  std::vector<TcpEndpoint> endpoints = ParseTcpEndpoints(value, &refused);
  return CreateTcpBusPlatform(std::move(endpoints), std::move(refused));
}

}  // namespace quilex
