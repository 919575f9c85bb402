// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows HID backend: SetupAPI enumeration of the HID interface class,
// hid.dll for attributes and queue flushes, CreateFile handles on the
// interface paths, overlapped reads, a writer thread per writing handle, and
// device-interface notifications to the notify window.
#include "platform/winhid/winhid_platform.h"

// After windows.h, whose types they use. MinGW's hidsdi.h declares the
// functions without C linkage.
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "platform/winhid/winhid_writer.h"

namespace quilex {
namespace {

constexpr DWORD kTransferSize = 65;  // report ID, then the 64-byte report
// A flush drops what is queued now; a board that keeps talking must not hold
// the caller in the loop.
constexpr int kMaxFlushReads = 256;
constexpr std::string_view kPathPrefix = "\\\\?\\";
// How long Close waits for a cancelled read to let go of its buffer.
constexpr DWORD kCancelWaitMs = 250;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

int HexDigit(char c) {
  c = Lower(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "{4d1e55b2-f16f-11cf-88cb-001111000030}", lower-case, as paths end.
std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

GUID HidClassGuid() {
  GUID guid{};
  HidD_GetHidGuid(&guid);
  return guid;
}

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

// One handle opened by Open.
struct OpenInterface {
  HANDLE handle = INVALID_HANDLE_VALUE;  // a writing handle's belongs to its writer
  HidAccess access = HidAccess::None;
  std::unique_ptr<WinReportWriter> writer;
  // Reading handles: the one overlapped read and the buffer it fills. They
  // live on the heap, where an outstanding read can keep writing into them.
  struct Read {
    OVERLAPPED overlapped{};
    std::array<uint8_t, kTransferSize> buffer{};
    bool pending = false;
  };
  std::unique_ptr<Read> read;

  OpenInterface() = default;
  // Moved-from records own nothing, so that only one closes the handle.
  OpenInterface(OpenInterface&& other) noexcept
      : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)),
        access(other.access),
        writer(std::move(other.writer)),
        read(std::move(other.read)) {}
  OpenInterface& operator=(OpenInterface&&) = delete;
  OpenInterface(const OpenInterface&) = delete;
  OpenInterface& operator=(const OpenInterface&) = delete;
  ~OpenInterface() {
    if (read && handle != INVALID_HANDLE_VALUE) {
      if (read->pending) {
        CancelIo(handle);
        // The system may write into the record until the read has ended.
        if (WaitForSingleObject(read->overlapped.hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
          CloseHandle(handle);
          static_cast<void>(read.release());  // still in the system's hands: never freed
          return;
        }
      }
      CloseHandle(read->overlapped.hEvent);
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

class WinHid final : public HidPlatform {
 public:
  WinHid() : m_guid(HidClassGuid()), m_guidSuffix("#" + GuidText(m_guid)) {}
  ~WinHid() override { StopHotPlug(); }

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> interfaces;
    HDEVINFO set =
        SetupDiGetClassDevsA(&m_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return interfaces;
    for (DWORD index = 0;; ++index) {
      SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = sizeof data;
      if (!SetupDiEnumDeviceInterfaces(set, nullptr, &m_guid, index, &data)) break;
      DWORD size = 0;
      SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
      if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
      // The detail's size is what the system asked for; its cbSize is that
      // of the fixed part.
      std::vector<std::byte> storage(size);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) continue;
      const std::size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
      std::string path(detail->DevicePath, strnlen(detail->DevicePath, room));
      Remember(path);
      interfaces.push_back({path, InterfaceNumberOfPath(path), std::nullopt});
    }
    SetupDiDestroyDeviceInfoList(set);
    return interfaces;
  }

  HidHandle Open(const std::string& path, HidAccess access) override {
    m_lastOpenError.clear();
    if (!IsInterfacePath(path)) return kInvalidHandle;
    DWORD rights = 0;
    DWORD flags = 0;
    switch (access) {
      case HidAccess::None:
        break;
      case HidAccess::Read:
        rights = GENERIC_READ;
        flags = FILE_FLAG_OVERLAPPED;
        break;
      case HidAccess::Write:
        // Overlapped too, so that the writer can cancel a write the board
        // never takes.
        rights = GENERIC_WRITE;
        flags = FILE_FLAG_OVERLAPPED;
        break;
    }
    HANDLE handle = CreateFileA(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      m_lastOpenError = "cannot open " + path + ": " + SystemMessage(GetLastError());
      return kInvalidHandle;
    }
    OpenInterface open;
    open.access = access;
    if (access == HidAccess::Write) {
      open.writer = std::make_unique<WinReportWriter>(handle);
    } else {
      open.handle = handle;
    }
    if (access == HidAccess::Read) {
      open.read = std::make_unique<OpenInterface::Read>();
      // Manual reset: the event stays signalled once the read is done, so a
      // later look at it (the next Read, Close) sees the outcome.
      open.read->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (open.read->overlapped.hEvent == nullptr) {
        m_lastOpenError = "cannot open " + path + ": no event for its reads";
        open.read.reset();
        return kInvalidHandle;
      }
    }
    Remember(path);
    // Handles are numbers of our own, so a stale one never reaches a system
    // handle that was reused for something else.
    HidHandle id = m_nextHandle;
    while (m_open.count(id) != 0) id = Next(id);
    m_nextHandle = Next(id);
    m_open.emplace(id, std::move(open));
    return id;
  }

  std::string LastOpenError() const override { return m_lastOpenError; }

  void Close(HidHandle handle) override { m_open.erase(handle); }

  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    OpenInterface* open = Find(handle);
    if (open == nullptr || open->handle == INVALID_HANDLE_VALUE) return std::nullopt;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(open->handle, &attributes)) return std::nullopt;
    return HidAttributes{attributes.VendorID, attributes.ProductID};
  }

  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    OpenInterface* open = Find(handle);
    if (open == nullptr || !open->writer) return WriteStatus::Error;
    return open->writer->Write(buffer, timeoutMs);
  }

  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    OpenInterface* open = Find(handle);
    if (open == nullptr || !open->read) return ReadStatus::Error;
    OpenInterface::Read& read = *open->read;
    if (!read.pending) {
      const ReadStatus started = StartRead(*open);
      if (started != ReadStatus::Timeout) return Deliver(read, started, buffer);
    }
    // The read started now, or one that an earlier wait left outstanding.
    const DWORD woke =
        WaitForSingleObject(read.overlapped.hEvent, static_cast<DWORD>(std::max(timeoutMs, 0)));
    if (woke == WAIT_TIMEOUT) return ReadStatus::Timeout;
    if (woke != WAIT_OBJECT_0) return ReadStatus::Error;
    return Deliver(read, Finish(*open), buffer);
  }

  void FlushInput(HidHandle handle) override {
    OpenInterface* open = Find(handle);
    if (open == nullptr || open->handle == INVALID_HANDLE_VALUE) return;
    // Not supported under Wine: the reads below drop the queue instead.
    const bool flushed = HidD_FlushQueue(open->handle) != FALSE;
    if (!open->read) return;
    OpenInterface::Read& read = *open->read;
    // A report that completed the outstanding read was queued before now.
    if (read.pending && WaitForSingleObject(read.overlapped.hEvent, 0) == WAIT_OBJECT_0) {
      Finish(*open);
    }
    if (flushed) return;
    for (int i = 0; i < kMaxFlushReads && !read.pending; ++i) {
      // A read that completes at once took a queued report; one left pending
      // waits for a report that comes after the flush, and stays.
      if (StartRead(*open) != ReadStatus::Report) break;
    }
  }

  void SetNotifyWindow(void* window) override {
    if (static_cast<HWND>(window) != m_window) StopHotPlug();
    m_window = static_cast<HWND>(window);
  }

  bool StartHotPlug() override {
    if (m_notification != nullptr) return true;
    if (m_window == nullptr) return false;
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = m_guid;
    m_notification = RegisterDeviceNotificationA(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return m_notification != nullptr;
  }

  void StopHotPlug() override {
    if (m_notification != nullptr) UnregisterDeviceNotification(m_notification);
    m_notification = nullptr;
  }

  std::vector<int> HotPlugFds() const override { return {}; }

  std::vector<HotPlugEvent> TakeHotPlugEvents() override { return std::exchange(m_events, {}); }

  bool OnWindowMessage(unsigned message, uintptr_t event, intptr_t data) override {
    if (message != WM_DEVICECHANGE || m_notification == nullptr) return false;
    HotPlugEvent::Kind kind{};
    if (event == DBT_DEVICEARRIVAL) {
      kind = HotPlugEvent::Kind::Arrival;
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
      kind = HotPlugEvent::Kind::Removal;
    } else {
      return false;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    std::optional<std::string> path = NotificationPath(header);
    if (!path) return false;
    // Only our class: the registration asks for it, but a window may get
    // other notifications too.
    const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    if (!IsEqualGUID(iface->dbcc_classguid, m_guid)) return false;
    m_events.push_back({kind, Known(*path)});
    return true;
  }

 private:
  static HidHandle Next(HidHandle h) {
    return h == std::numeric_limits<HidHandle>::max() ? 1 : h + 1;
  }

  OpenInterface* Find(HidHandle handle) {
    const auto it = m_open.find(handle);
    return it == m_open.end() ? nullptr : &it->second;
  }

  // A HID interface path: \\?\..., ending in the HID class GUID.
  bool IsInterfacePath(const std::string& path) const {
    if (path.size() <= kPathPrefix.size() + m_guidSuffix.size()) return false;
    if (path.compare(0, kPathPrefix.size(), kPathPrefix) != 0) return false;
    return SameInterfacePath(std::string_view(path).substr(path.size() - m_guidSuffix.size()),
                             m_guidSuffix);
  }

  void Remember(const std::string& path) { m_known.emplace(LowerCase(path), path); }

  // The path as this backend handed it out, when it did; else as given.
  std::string Known(const std::string& path) const {
    const auto it = m_known.find(LowerCase(path));
    return it != m_known.end() ? it->second : path;
  }

  // Starts the handle's read. Report: it completed at once; Timeout: it is
  // pending; Error: it could not start (the interface is gone).
  static ReadStatus StartRead(OpenInterface& open) {
    OpenInterface::Read& read = *open.read;
    HANDLE event = read.overlapped.hEvent;
    read.overlapped = OVERLAPPED{};
    read.overlapped.hEvent = event;
    ResetEvent(event);
    if (ReadFile(open.handle, read.buffer.data(), kTransferSize, nullptr, &read.overlapped)) {
      return Finish(open);
    }
    if (GetLastError() != ERROR_IO_PENDING) return ReadStatus::Error;
    read.pending = true;
    return ReadStatus::Timeout;
  }

  // The outcome of a read that has ended.
  static ReadStatus Finish(OpenInterface& open) {
    OpenInterface::Read& read = *open.read;
    read.pending = false;
    DWORD got = 0;
    if (!GetOverlappedResult(open.handle, &read.overlapped, &got, FALSE) || got == 0)
      return ReadStatus::Error;
    // A shorter report is zero-filled up to 65 bytes.
    std::fill(read.buffer.begin() + std::min<DWORD>(got, kTransferSize), read.buffer.end(),
              uint8_t{0});
    return ReadStatus::Report;
  }

  static ReadStatus Deliver(const OpenInterface::Read& read, ReadStatus status,
                            std::span<uint8_t, 65> buffer) {
    if (status == ReadStatus::Report)
      std::copy(read.buffer.begin(), read.buffer.end(), buffer.begin());
    return status;
  }

  GUID m_guid;
  std::string m_guidSuffix;
  std::map<HidHandle, OpenInterface> m_open;
  std::map<std::string, std::string> m_known;  // lower-case path -> path handed out
  HidHandle m_nextHandle = 1;
  std::string m_lastOpenError;
  HWND m_window = nullptr;
  HDEVNOTIFY m_notification = nullptr;
  std::vector<HotPlugEvent> m_events;
};

}  // namespace

std::unique_ptr<HidPlatform> CreateWinHidPlatform() { return std::make_unique<WinHid>(); }

int InterfaceNumberOfPath(std::string_view path) {
  // "&mi_NN" in the hardware part of the path; the first one counts.
  const std::string lower = LowerCase(path);
  const auto at = lower.find("&mi_");
  if (at == std::string::npos || at + 6 > lower.size()) return -1;
  const int high = HexDigit(lower[at + 4]);
  const int low = HexDigit(lower[at + 5]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

bool SameInterfacePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<std::string> NotificationPath(const DEV_BROADCAST_HDR* header) {
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
    return std::nullopt;
  constexpr std::size_t kNameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  static_assert(kNameAt == offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
  if (header->dbch_size <= kNameAt) return std::nullopt;
  const std::size_t bytes = header->dbch_size - kNameAt;
  const auto* name = reinterpret_cast<const unsigned char*>(header) + kNameAt;
  // A path has more than one character, so a wide one shows its first
  // character's high byte, 0, as the second byte; a narrow one never does.
  const bool wide = bytes >= 4 && name[0] != 0 && name[1] == 0;
  std::string path;
  if (wide) {
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      const unsigned unit = name[i] | (unsigned{name[i + 1]} << 8);
      if (unit == 0) return path;
      // Interface paths are ASCII; anything else cannot be one of ours.
      if (unit > 0x7F) return std::nullopt;
      path += static_cast<char>(unit);
    }
  } else {
    for (std::size_t i = 0; i < bytes; ++i) {
      if (name[i] == 0) return path;
      path += static_cast<char>(name[i]);
    }
  }
  return std::nullopt;  // no terminating zero within the size: cut
}

}  // namespace quilex
