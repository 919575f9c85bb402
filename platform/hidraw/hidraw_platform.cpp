// SPDX-License-Identifier: GPL-2.0-or-later
// The hidraw backend: libudev for enumeration, identity and hot-plug, the
// /dev/hidrawN nodes for the reports. Identity always comes from udev; the
// open descriptor is used for reading and writing only.
#include "platform/hidraw/hidraw_platform.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/hidraw/report_writer.h"

namespace quilex {
namespace {

constexpr std::size_t kPayloadSize = 64;  // an unnumbered report
// A flush drains what is queued now; a board that keeps talking must not hold
// the caller in the loop.
constexpr int kMaxFlushReads = 256;
constexpr char kSuffixMark = '?';
constexpr char kSerialMark = '#';

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// What udev says about one hidraw node.
struct NodeInfo {
  std::string node;          // /dev/hidrawN
  std::string path;          // node plus the interface suffix
  int interfaceNumber = -1;  // the USB interface's bInterfaceNumber; -1 when not on one
  std::optional<HidAttributes> attributes;
};

std::optional<uint32_t> ParseHex(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// HID_ID is "bus:vendor:product", each field hexadecimal (0003:00001DC3:00001001).
std::optional<HidAttributes> ParseHidId(const char* hidId) {
  if (hidId == nullptr) return std::nullopt;
  std::string_view text(hidId);
  const auto first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto vendor = ParseHex(text.substr(first + 1, second - first - 1));
  const auto product = ParseHex(text.substr(second + 1));
  if (!vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  return HidAttributes{static_cast<uint16_t>(*vendor), static_cast<uint16_t>(*product)};
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The USB device's serial number as it goes into an interface path: letters
// and digits as they are, every other byte as %XX. So the part can never hold
// "mi_01" (no '_' passes), a '?' or a '#', whatever the device reports.
std::string SerialPart(udev_device* hidraw) {
  udev_device* usbDevice =
      udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
  if (usbDevice == nullptr) return {};
  const char* serial = udev_device_get_sysattr_value(usbDevice, "serial");
  if (serial == nullptr) return {};
  std::string part;
  for (char c : TrimEnd(serial)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      part += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(uint8_t(c)));
      part += escaped;
    }
  }
  return part;
}

// "<USB interface syspath>?mi_NN#<serial>" for a node on a USB interface
// whose device has a serial number, without "#<serial>" when it has none;
// else the node. The interface number read for it goes to interfaceNumber.
std::string InterfacePath(udev_device* hidraw, const std::string& node, int& interfaceNumber) {
  interfaceNumber = -1;
  // The parent is owned by the child: no unref.
  udev_device* usbInterface =
      udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
  if (usbInterface == nullptr) return node;
  const char* syspath = udev_device_get_syspath(usbInterface);
  const char* number = udev_device_get_sysattr_value(usbInterface, "bInterfaceNumber");
  if (syspath == nullptr || number == nullptr) return node;
  const auto value = ParseHex(TrimEnd(number));
  if (!value || *value > 0xFF) return node;
  interfaceNumber = static_cast<int>(*value);
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "%cmi_%02x", kSuffixMark, static_cast<unsigned>(*value));
  std::string path = std::string(syspath) + suffix;
  // A board swapped into the same port is then another path: the link that
  // reopens its own path never takes it over without its ID query.
  const std::string serial = SerialPart(hidraw);
  if (!serial.empty()) path += kSerialMark + serial;
  return path;
}

std::optional<NodeInfo> Describe(udev_device* hidraw) {
  const char* devnode = udev_device_get_devnode(hidraw);
  if (devnode == nullptr) return std::nullopt;
  NodeInfo info;
  info.node = devnode;
  if (info.node.rfind("/dev/", 0) != 0 || info.node.find(kSuffixMark) != std::string::npos)
    return std::nullopt;
  info.path = InterfacePath(hidraw, info.node, info.interfaceNumber);
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
  if (hid != nullptr) info.attributes = ParseHidId(udev_device_get_property_value(hid, "HID_ID"));
  return info;
}

bool IsHidraw(udev_device* device) {
  const char* subsystem = udev_device_get_subsystem(device);
  return subsystem != nullptr && std::string_view(subsystem) == "hidraw";
}

class HidrawPlatform final : public HidPlatform {
 public:
  HidrawPlatform() : m_udev(udev_new()) {}
  ~HidrawPlatform() override { StopHotPlug(); }

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> interfaces;
    for (NodeInfo& info : Scan()) {
      m_pathByNode[info.node] = info.path;
      interfaces.push_back({std::move(info.path), info.interfaceNumber, info.attributes});
    }
    return interfaces;
  }

  HidHandle Open(const std::string& path, HidAccess access) override {
    m_lastOpenError.clear();
    auto info = Lookup(path);
    if (!info) return kInvalidHandle;
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
      case HidAccess::None:
      case HidAccess::Read:
        flags |= O_RDONLY | O_NONBLOCK;
        break;
      case HidAccess::Write:
        flags |= O_WRONLY | O_NONBLOCK;
        break;
    }
    UniqueFd fd(::open(info->node.c_str(), flags));
    if (fd.get() < 0) {
      m_lastOpenError = HidrawOpenError(info->node, errno);
      return kInvalidHandle;
    }
    m_pathByNode[info->node] = info->path;
    // Handles are not descriptor numbers, so a stale handle never reaches a
    // descriptor that was reused for something else.
    HidHandle handle = m_nextHandle;
    while (m_open.count(handle) != 0) handle = Next(handle);
    m_nextHandle = Next(handle);
    OpenNode node{std::move(fd), access, info->attributes, nullptr};
    if (access == HidAccess::Write) node.writer = std::make_unique<ReportWriter>(node.fd.release());
    m_open.emplace(handle, std::move(node));
    return handle;
  }

  std::string LastOpenError() const override { return m_lastOpenError; }

  void Close(HidHandle handle) override { m_open.erase(handle); }

  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    const auto it = m_open.find(handle);
    if (it == m_open.end()) return std::nullopt;
    return it->second.attributes;
  }

  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    const OpenNode* open = Find(handle);
    if (open == nullptr || open->access != HidAccess::Write) return WriteStatus::Error;
    // Queued for the node's writer: the node's write() may be held by the
    // kernel for seconds, the caller only for the wait for room in the queue.
    return open->writer->Write(buffer, timeoutMs);
  }

  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    const OpenNode* open = Find(handle);
    if (open == nullptr || open->access == HidAccess::Write) return ReadStatus::Error;
    pollfd pfd{open->fd.get(), POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&pfd, 1, std::max(timeoutMs, 0));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return ReadStatus::Error;
    if (ready == 0) return ReadStatus::Timeout;
    // Data still queued on a node that hung up is read first; the hang-up
    // shows on the next read.
    if ((pfd.revents & POLLIN) == 0) return ReadStatus::Error;

    std::array<uint8_t, kPayloadSize> payload{};
    ssize_t got = 0;
    do {
      got = ::read(open->fd.get(), payload.data(), payload.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStatus::Timeout;
    if (got <= 0) return ReadStatus::Error;  // ENODEV, EIO, or end of file: the node is gone
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    std::copy_n(payload.begin(), static_cast<std::size_t>(got), buffer.begin() + 1);
    return ReadStatus::Report;
  }

  // The node hands out one report per read(): the wait is one ppoll (to the
  // microsecond), then the reports queued are read until none is left.
  std::size_t ReadQueued(HidHandle handle, std::span<std::array<uint8_t, 65>> out,
                         std::chrono::microseconds wait) override {
    const OpenNode* open = Find(handle);
    if (open == nullptr || open->access == HidAccess::Write || out.empty()) return 0;
    if (wait > std::chrono::microseconds(0)) {
      pollfd pfd{open->fd.get(), POLLIN, 0};
      const auto end = std::chrono::steady_clock::now() + wait;
      int ready = 0;
      do {
        const auto left =
            std::max(std::chrono::nanoseconds(0),
                     std::chrono::nanoseconds(end - std::chrono::steady_clock::now()));
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        ready = ::ppoll(&pfd, 1, &timeout, nullptr);
      } while (ready < 0 && errno == EINTR);
      if (ready <= 0 || (pfd.revents & POLLIN) == 0) return 0;
    }
    std::size_t taken = 0;
    while (taken < out.size()) {
      std::array<uint8_t, kPayloadSize> payload{};
      ssize_t got = 0;
      do {
        got = ::read(open->fd.get(), payload.data(), payload.size());
      } while (got < 0 && errno == EINTR);
      if (got <= 0) break;  // nothing more queued, or the node is gone
      out[taken].fill(0);
      std::copy_n(payload.begin(), static_cast<std::size_t>(got), out[taken].begin() + 1);
      ++taken;
    }
    return taken;
  }

  void FlushInput(HidHandle handle) override {
    const OpenNode* open = Find(handle);
    if (open == nullptr || open->access == HidAccess::Write) return;
    // Both reading modes are opened non-blocking, so this drains without waiting.
    std::array<uint8_t, kPayloadSize> scratch{};
    for (int i = 0; i < kMaxFlushReads; ++i) {
      const ssize_t got = ::read(open->fd.get(), scratch.data(), scratch.size());
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      break;
    }
  }

  bool StartHotPlug() override {
    if (m_monitor) return true;
    if (!m_udev) return false;
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
      return false;
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0) return false;
    // TakeHotPlugEvents drains until nothing is left: it must never block.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return false;
    m_monitor = std::move(monitor);
    return true;
  }

  void StopHotPlug() override { m_monitor.reset(); }

  std::vector<int> HotPlugFds() const override {
    if (!m_monitor) return {};
    return {udev_monitor_get_fd(m_monitor.get())};
  }

  std::vector<HotPlugEvent> TakeHotPlugEvents() override {
    std::vector<HotPlugEvent> events;
    if (!m_monitor) return events;
    while (UdevPtr<udev_device> device{udev_monitor_receive_device(m_monitor.get())}) {
      // The filter runs in the kernel on real systems; check again in case the
      // messages come from somewhere that does not apply it.
      if (!IsHidraw(device.get())) continue;
      const char* action = udev_device_get_action(device.get());
      if (action == nullptr) continue;
      const std::string_view what(action);
      if (what == "add") {
        auto info = Describe(device.get());
        if (!info) continue;
        m_pathByNode[info->node] = info->path;
        events.push_back({HotPlugEvent::Kind::Arrival, info->path});
      } else if (what == "remove") {
        const char* devnode = udev_device_get_devnode(device.get());
        if (devnode == nullptr) continue;
        // The parents of a removed node may be gone: use the path handed out.
        const auto it = m_pathByNode.find(devnode);
        std::string path = it != m_pathByNode.end() ? it->second : std::string(devnode);
        if (it != m_pathByNode.end()) m_pathByNode.erase(it);
        events.push_back({HotPlugEvent::Kind::Removal, std::move(path)});
      }
    }
    return events;
  }

 private:
  struct OpenNode {
    UniqueFd fd;  // reading handles; a writing handle's descriptor is its writer's
    HidAccess access;
    std::optional<HidAttributes> attributes;
    std::unique_ptr<ReportWriter> writer;
  };

  static HidHandle Next(HidHandle h) {
    return h == std::numeric_limits<HidHandle>::max() ? 1 : h + 1;
  }

  const OpenNode* Find(HidHandle handle) const {
    const auto it = m_open.find(handle);
    return it == m_open.end() ? nullptr : &it->second;
  }

  // The hidraw nodes udev lists now, in its order.
  std::vector<NodeInfo> Scan() const {
    std::vector<NodeInfo> nodes;
    if (!m_udev) return nodes;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(m_udev.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
      return nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
      UdevPtr<udev_device> device(
          udev_device_new_from_syspath(m_udev.get(), udev_list_entry_get_name(entry)));
      if (!device || !IsHidraw(device.get())) continue;
      if (auto info = Describe(device.get())) nodes.push_back(std::move(*info));
    }
    return nodes;
  }

  // Only an interface path that this backend hands out for a node present now,
  // or that node's own name, is accepted; the node opened is always one that
  // udev lists as hidraw. An interface path finds the node that is on that USB
  // interface now, whatever its number.
  std::optional<NodeInfo> Lookup(const std::string& path) const {
    if (path.empty()) return std::nullopt;
    for (NodeInfo& info : Scan()) {
      if (path == info.path || path == info.node) return std::move(info);
    }
    return std::nullopt;
  }

  UdevPtr<udev> m_udev;
  UdevPtr<udev_monitor> m_monitor;
  std::unordered_map<HidHandle, OpenNode> m_open;
  std::map<std::string, std::string> m_pathByNode;
  HidHandle m_nextHandle = 1;
  std::string m_lastOpenError;
};

}  // namespace

std::unique_ptr<HidPlatform> CreateHidrawPlatform() { return std::make_unique<HidrawPlatform>(); }

std::string HidrawOpenError(const std::string& node, int error) {
  std::string line = "cannot open " + node + ": " + std::strerror(error);
  // By default only root may open hidraw nodes; the rule gives the user at
  // the seat access to the board.
  if (error == EACCES || error == EPERM)
    line +=
        " (the board is there, but this user may not open it: install the udev rule "
        "70-quilex.rules as the README's \"Using a real board on Linux\" says, then unplug the "
        "board and plug it in again)";
  return line;
}

}  // namespace quilex
