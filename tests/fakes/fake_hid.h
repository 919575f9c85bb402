// SPDX-License-Identifier: GPL-2.0-or-later
// An in-memory HidPlatform for unit tests: scripted HID interfaces that answer
// written commands, deliver reports now or "late" (after the next read's wait),
// can be unplugged and plugged again; every write is logged and every handle
// counted, so tests can prove what went on the wire and that nothing leaks.
//
// Typical use:
//   FakeHidPlatform hid;
//   auto& board = hid.AddInterface("/vhid/hid#vid_1dc3&pid_1001&mi_01#A", 0x1DC3, 0x1001);
//   board.deviceId = 1;                                 // answers the ID query
//   board.AnswerEvery(0xCC, HidFromHex("bb cc 00 ..."));  // reply to every input poll
//   ... run the code under test ...
//   EXPECT_EQ(ToHex(board.written.at(0)), ...);
//   EXPECT_EQ(hid.OpenHandleCount(), 0);
//
// Model: one input queue per read handle, as both real backends keep one per
// connection or open node: a report the board sends lands in the queue of
// every read handle open at that moment (none: it is lost), and a flush
// drains only the queue of the handle it names. A handle opened with no
// access receives nothing (as on the bus). A report is one 65-byte buffer,
// report ID first. Handles opened before an unplug stay dead after the
// interface is plugged again, as a vanished device node does: their reads
// fail with Error, their writes fail.
#pragma once

#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/device_window.h"
#include "device/hid_platform.h"
#include "device/reports.h"
#include "tests/fakes/wire_hex.h"

namespace quilex::testing {

// Command code of a written buffer (report byte 1).
inline uint8_t CodeOf(const HidBuffer& buffer) { return buffer[2]; }

enum class Delivery : uint8_t {
  Now,   // queued at once: the next read returns it
  Late,  // arrives just after the next read's wait ran out: that read times
         // out, the read after it returns the report
};

struct FakeHidInterface {
  std::string path;
  // What enumeration reports; AddInterface takes it from the path
  // (InterfaceNumberOf), as the fixtures' paths are written.
  int interfaceNumber = -1;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool present = true;
  // Bumped by every unplug; handles opened under an older generation are dead.
  int generation = 0;

  // The device ID this board answers the ID query (0x03) with, in report
  // byte 2; none: the board never answers it.
  std::optional<uint8_t> deviceId;
  Delivery idDelivery = Delivery::Now;

  // Failure switches.
  bool failOpenQuery = false;
  std::string openError;  // what LastOpenError says after a failed open
  bool failOpenRead = false;
  bool failOpenWrite = false;
  bool failAttributes = false;
  bool failWrites = false;     // writes fail with Error and are not logged
  bool writesTimeOut = false;  // writes find no room (Timeout), are not logged

  // Device side state: the input queue of each open read handle.
  struct ReadQueue {
    std::deque<HidBuffer> input;  // reports ready to be read
    std::deque<HidBuffer> late;   // reports that arrive after the next empty wait
  };
  std::map<HidHandle, ReadQueue> queues;
  std::map<uint8_t, std::deque<std::pair<HidBuffer, Delivery>>> repliesOnce;
  std::map<uint8_t, std::pair<HidBuffer, Delivery>> repliesEvery;
  // Runs after the built-in answers for every accepted write.
  std::function<void(FakeHidInterface&, const HidBuffer&)> onWrite;

  // What the board saw.
  std::vector<HidBuffer> written;  // every accepted write, in order
  int rejectedWrites = 0;
  int timedOutWrites = 0;
  int flushes = 0;
  int reads = 0;

  // Sent by the board: one copy into each read handle's queue.
  void Deliver(const HidBuffer& report, Delivery when = Delivery::Now) {
    for (auto& [handle, q] : queues) (when == Delivery::Now ? q.input : q.late).push_back(report);
  }
  // Reports ready to be read, over all read handles.
  std::size_t Queued() const {
    std::size_t n = 0;
    for (const auto& [handle, q] : queues) n += q.input.size();
    return n;
  }
  // A report of any length, stored the way a platform hands it over: cut to
  // 65 bytes, a shorter one zero-filled.
  void DeliverRaw(std::span<const uint8_t> bytes, Delivery when = Delivery::Now) {
    HidBuffer b{};
    for (std::size_t i = 0; i < bytes.size() && i < b.size(); ++i) b[i] = bytes[i];
    Deliver(b, when);
  }
  // The next write of `code` is answered with `reply` (one reply per write, FIFO).
  void AnswerOnce(uint8_t code, const HidBuffer& reply, Delivery when = Delivery::Now) {
    repliesOnce[code].emplace_back(reply, when);
  }
  // Every write of `code` is answered with `reply` (after any AnswerOnce reply).
  void AnswerEvery(uint8_t code, const HidBuffer& reply, Delivery when = Delivery::Now) {
    repliesEvery[code] = {reply, when};
  }

  std::vector<HidBuffer> WrittenWithCode(uint8_t code) const {
    std::vector<HidBuffer> out;
    for (const HidBuffer& b : written) {
      if (CodeOf(b) == code) out.push_back(b);
    }
    return out;
  }

  void SeeWrite(const HidBuffer& buffer) {
    written.push_back(buffer);
    const uint8_t code = CodeOf(buffer);
    if (code == static_cast<uint8_t>(Command::DeviceIdQuery) && deviceId) {
      HidBuffer reply{};
      reply[1] = kReportHeader;
      reply[2] = code;
      reply[3] = *deviceId;
      Deliver(reply, idDelivery);
    }
    if (auto it = repliesOnce.find(code); it != repliesOnce.end() && !it->second.empty()) {
      Deliver(it->second.front().first, it->second.front().second);
      it->second.pop_front();
    }
    if (auto it = repliesEvery.find(code); it != repliesEvery.end()) {
      Deliver(it->second.first, it->second.second);
    }
    if (onWrite) onWrite(*this, buffer);
  }
};

class FakeHidPlatform final : public HidPlatform {
 public:
  struct OpenHandle {
    FakeHidInterface* iface;
    HidAccess access;
    int generation;
  };

  // Test side.

  // The NN of "&mi_NN" or "?mi_NN" at the end of the path or before a '#',
  // as the bus names and the hidraw paths carry it; -1 without one.
  static int InterfaceNumberOf(const std::string& path) {
    for (std::size_t at = path.find("mi_"); at != std::string::npos;
         at = path.find("mi_", at + 1)) {
      const std::size_t end = at + 5;
      if (at == 0 || (path[at - 1] != '&' && path[at - 1] != '?') || end > path.size()) continue;
      if (!std::isdigit(static_cast<unsigned char>(path[at + 3])) ||
          !std::isdigit(static_cast<unsigned char>(path[at + 4])))
        continue;
      if (end == path.size() || path[end] == '#')
        return (path[at + 3] - '0') * 10 + (path[at + 4] - '0');
    }
    return -1;
  }

  // Interfaces enumerate in the order added. The reference stays valid for
  // the platform's lifetime.
  FakeHidInterface& AddInterface(std::string path, uint16_t vendorId, uint16_t productId) {
    auto iface = std::make_unique<FakeHidInterface>();
    iface->interfaceNumber = InterfaceNumberOf(path);
    iface->path = std::move(path);
    iface->vendorId = vendorId;
    iface->productId = productId;
    m_interfaces.push_back(std::move(iface));
    return *m_interfaces.back();
  }

  FakeHidInterface& Interface(const std::string& path) {
    if (FakeHidInterface* i = Find(path)) return *i;
    throw std::out_of_range("no fake interface " + path);
  }

  // The device leaves: open handles die; a Removal event is queued when
  // hot-plug is started.
  void Unplug(const std::string& path) {
    FakeHidInterface& i = Interface(path);
    i.present = false;
    ++i.generation;
    i.queues.clear();  // the dead handles never read again
    if (hotPlugStarted) pendingEvents.push_back({HotPlugEvent::Kind::Removal, path});
  }
  // The device comes back; an Arrival event is queued when hot-plug is started.
  void Plug(const std::string& path) {
    Interface(path).present = true;
    if (hotPlugStarted) pendingEvents.push_back({HotPlugEvent::Kind::Arrival, path});
  }

  int OpenHandleCount() const { return static_cast<int>(m_handles.size()); }
  int OpenHandleCount(const std::string& path) const {
    int n = 0;
    for (const auto& [h, o] : m_handles) n += o.iface->path == path ? 1 : 0;
    return n;
  }
  int OpenHandleCount(const std::string& path, HidAccess access) const {
    int n = 0;
    for (const auto& [h, o] : m_handles) n += (o.iface->path == path && o.access == access);
    return n;
  }

  // Platform-wide log of accepted writes, in order: (interface path, buffer).
  std::vector<std::pair<std::string, HidBuffer>> writeLog;
  // The wait of every Read and of every Write call, in order.
  std::vector<int> readWaits;
  std::vector<int> writeWaits;
  // Runs at the start of every Read (a board that keeps sending, a clock
  // that moves with the reads).
  std::function<void()> onRead;
  // Close of a handle that is not open (never opened, or closed twice).
  int badCloses = 0;
  int opens = 0;

  // Hot-plug.
  bool failStartHotPlug = false;
  bool hotPlugStarted = false;
  int hotPlugStarts = 0;
  int hotPlugStops = 0;
  std::vector<int> hotPlugFds;  // handed out while started; none by default
  std::vector<HotPlugEvent> pendingEvents;

  // HidPlatform.

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> interfaces;
    for (const auto& i : m_interfaces) {
      if (i->present)
        interfaces.push_back(
            {i->path, i->interfaceNumber, HidAttributes{i->vendorId, i->productId}});
    }
    return interfaces;
  }

  HidHandle Open(const std::string& path, HidAccess access) override {
    m_lastOpenError.clear();
    FakeHidInterface* i = Find(path);
    if (i == nullptr || !i->present) return kInvalidHandle;
    if ((access == HidAccess::None && i->failOpenQuery) ||
        (access == HidAccess::Read && i->failOpenRead) ||
        (access == HidAccess::Write && i->failOpenWrite)) {
      m_lastOpenError = i->openError;
      return kInvalidHandle;
    }
    const HidHandle h = m_nextHandle++;
    m_handles[h] = {i, access, i->generation};
    if (access == HidAccess::Read) i->queues[h];
    ++opens;
    return h;
  }

  std::string LastOpenError() const override { return m_lastOpenError; }

  void Close(HidHandle handle) override {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) {
      ++badCloses;
      return;
    }
    it->second.iface->queues.erase(handle);
    m_handles.erase(it);
  }

  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    const OpenHandle* o = Live(handle);
    if (o == nullptr || o->iface->failAttributes) return std::nullopt;
    return HidAttributes{o->iface->vendorId, o->iface->productId};
  }

  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    writeWaits.push_back(timeoutMs);
    const OpenHandle* o = Live(handle);
    if (o == nullptr || o->access != HidAccess::Write) return WriteStatus::Error;
    if (o->iface->failWrites) {
      ++o->iface->rejectedWrites;
      return WriteStatus::Error;
    }
    if (o->iface->writesTimeOut) {
      ++o->iface->timedOutWrites;
      return WriteStatus::Timeout;
    }
    HidBuffer b{};
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = buffer[k];
    writeLog.emplace_back(o->iface->path, b);
    o->iface->SeeWrite(b);
    return WriteStatus::Written;
  }

  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    readWaits.push_back(timeoutMs);
    if (onRead) onRead();
    const OpenHandle* o = Live(handle);
    if (o == nullptr || o->access != HidAccess::Read) return ReadStatus::Error;
    FakeHidInterface& i = *o->iface;
    ++i.reads;
    FakeHidInterface::ReadQueue& q = i.queues[handle];
    if (!q.input.empty()) {
      const HidBuffer& next = q.input.front();
      for (std::size_t k = 0; k < next.size(); ++k) buffer[k] = next[k];
      q.input.pop_front();
      return ReadStatus::Report;
    }
    // Nothing within the wait; a late report lands just after it and stays
    // queued for the next read.
    if (!q.late.empty()) {
      q.input.push_back(q.late.front());
      q.late.pop_front();
    }
    return ReadStatus::Timeout;
  }

  void FlushInput(HidHandle handle) override {
    const OpenHandle* o = Live(handle);
    if (o == nullptr) return;
    if (auto q = o->iface->queues.find(handle); q != o->iface->queues.end())
      q->second.input.clear();
    ++o->iface->flushes;
  }

  bool StartHotPlug() override {
    if (failStartHotPlug) return false;
    hotPlugStarted = true;
    ++hotPlugStarts;
    return true;
  }
  void StopHotPlug() override {
    hotPlugStarted = false;
    ++hotPlugStops;
  }
  std::vector<int> HotPlugFds() const override {
    return hotPlugStarted ? hotPlugFds : std::vector<int>{};
  }
  std::vector<HotPlugEvent> TakeHotPlugEvents() override {
    return std::exchange(pendingEvents, {});
  }

 private:
  FakeHidInterface* Find(const std::string& path) {
    for (const auto& i : m_interfaces) {
      if (i->path == path) return i.get();
    }
    return nullptr;
  }
  // An open handle whose device is still the one it was opened on.
  const OpenHandle* Live(HidHandle handle) const {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return nullptr;
    const OpenHandle& o = it->second;
    if (!o.iface->present || o.generation != o.iface->generation) return nullptr;
    return &o;
  }

  std::vector<std::unique_ptr<FakeHidInterface>> m_interfaces;
  std::map<HidHandle, OpenHandle> m_handles;
  HidHandle m_nextHandle = 3;
  std::string m_lastOpenError;
};

// Records what the device object asks of its window.
class FakeDeviceWindow final : public DeviceWindow {
 public:
  std::vector<int> timerStarts;  // period of every StartReceiveTimer
  int watchCalls = 0;
  int stopCalls = 0;

  void StartReceiveTimer(int periodMs) override { timerStarts.push_back(periodMs); }
  void WatchHotPlug() override { ++watchCalls; }
  void StopWatching() override { ++stopCalls; }
};

}  // namespace quilex::testing
