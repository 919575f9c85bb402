// SPDX-License-Identifier: GPL-2.0-or-later
// The narrow HID interface that the device logic uses. Backends live in
// platform/ (hidraw for real boards, the virtual HID bus for emulated ones);
// tests use an in-memory fake.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quilex {

using HidHandle = int;
inline constexpr HidHandle kInvalidHandle = -1;

enum class HidAccess : uint8_t { None, Read, Write };

struct HidAttributes {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

enum class ReadStatus : uint8_t { Report, Timeout, Error };
// Timeout: the device had no room for the report within the wait (it stopped
// reading); Error: it cannot take reports at all (no write access, gone).
enum class WriteStatus : uint8_t { Written, Timeout, Error };

// One HID interface as enumeration finds it. The interface number is what
// the backend read where it made the path (the USB interface's
// bInterfaceNumber, the bus name's mi_NN), never searched for in the path.
struct HidInterfaceInfo {
  std::string path;
  int interfaceNumber = -1;  // -1: not on a numbered interface (Bluetooth, I2C)
  // Vendor and product as enumeration knows them without opening anything
  // (udev, the bus name); none when it does not.
  std::optional<HidAttributes> attributes;
};

struct HotPlugEvent {
  enum class Kind : uint8_t { Arrival, Removal } kind;
  std::string path;
};

class HidPlatform {
 public:
  virtual ~HidPlatform() = default;

  // The HID interfaces present, in enumeration order.
  virtual std::vector<HidInterfaceInfo> EnumerateInterfaces() = 0;
  // Their interface paths alone.
  std::vector<std::string> Enumerate() {
    std::vector<std::string> paths;
    for (HidInterfaceInfo& info : EnumerateInterfaces()) paths.push_back(std::move(info.path));
    return paths;
  }
  // kInvalidHandle on failure. Never creates anything.
  virtual HidHandle Open(const std::string& path, HidAccess access) = 0;
  // Why the last Open that failed could not open what the path names, as
  // one line for the user: the node, the system's reason and, where one is
  // known, the remedy. Empty when the path named nothing of this platform.
  virtual std::string LastOpenError() const { return {}; }
  // Why the last enumeration left out a place it looks in (a bus folder that
  // is not the user's alone), as one line for the user; empty when nothing.
  virtual std::string EnumerationProblem() const { return {}; }
  virtual void Close(HidHandle handle) = 0;
  virtual std::optional<HidAttributes> Attributes(HidHandle handle) = 0;
  // One whole 65-byte report, report ID first, waiting at most timeoutMs for
  // room (0: only when there is room now). A report not written is dropped.
  virtual WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer,
                            int timeoutMs) = 0;
  // Waits at most timeoutMs for one report and stores it as 65 bytes, report
  // ID first (a shorter report is zero-filled). A report that arrives after
  // the wait stays queued for the next Read: nothing is lost.
  virtual ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) = 0;
  // Writes the reports in order while there is room now, without waiting;
  // returns how many were written (the rest are not). This default writes one
  // at a time; a backend that can hand several to the system in one call
  // overrides it.
  virtual std::size_t WriteQueued(HidHandle handle,
                                  std::span<const std::array<uint8_t, 65>> buffers) {
    std::size_t written = 0;
    while (written < buffers.size() && Write(handle, buffers[written], 0) == WriteStatus::Written)
      ++written;
    return written;
  }
  // Waits at most `wait` for a report, then takes it and the reports queued
  // behind it without waiting again, at most out.size(), each stored as Read
  // stores one; returns how many it took (0: none came, or the handle
  // failed). Two replies that arrive together cost one wait. This default
  // reads one report at a time, its wait in whole milliseconds (rounded up);
  // a backend that can do better overrides it.
  virtual std::size_t ReadQueued(HidHandle handle, std::span<std::array<uint8_t, 65>> out,
                                 std::chrono::microseconds wait) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    std::size_t taken = 0;
    while (taken < out.size() &&
           Read(handle, out[taken], taken == 0 ? static_cast<int>(std::max<int64_t>(ms, 0)) : 0) ==
               ReadStatus::Report)
      ++taken;
    return taken;
  }
  // Drops the reports queued now on this handle, without waiting. Every handle
  // has a queue of its own: a flush of one leaves the others alone.
  virtual void FlushInput(HidHandle handle) = 0;

  // Hot-plug: after StartHotPlug, the descriptors in HotPlugFds() become
  // readable when arrivals or removals are pending; TakeHotPlugEvents drains them.
  virtual bool StartHotPlug() = 0;
  virtual void StopHotPlug() = 0;
  virtual std::vector<int> HotPlugFds() const = 0;
  virtual std::vector<HotPlugEvent> TakeHotPlugEvents() = 0;

  // Hot-plug where the system delivers it as window messages (Windows): the
  // device window that the notifications are registered for (set before
  // StartHotPlug; nullptr lets go of it), and one message of that window,
  // true when it queued an event for TakeHotPlugEvents. Backends whose
  // hot-plug has descriptors ignore both.
  virtual void SetNotifyWindow(void* /*window*/) {}
  virtual bool OnWindowMessage(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
    return false;
  }
};

}  // namespace quilex
