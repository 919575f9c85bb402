// SPDX-License-Identifier: GPL-2.0-or-later
// The composite HidPlatform: several backends behind one set of handles. Each
// composite handle remembers the backend and the backend's own handle.
#include <array>
#include <chrono>
#include <map>
#include <utility>

#include "platform/system_hid.h"

namespace quilex {
namespace {

// Presents several HID backends as one. Listing and arrival events record which backend a path
// came from, Open uses that record to pick the backend to ask first, and a successful open yields
// a handle of this class's own. Calls on a handle are routed back through the handle map, while
// hot-plug calls go to every backend and their results are merged.
class CompositeHidPlatform final : public HidPlatform {
 public:
  explicit CompositeHidPlatform(std::vector<std::unique_ptr<HidPlatform>> backends)
      : m_backends(std::move(backends)) {}

  ~CompositeHidPlatform() override {
    // Runs before the members are destroyed, so the backends still exist when their open handles
    // are closed.
    for (auto& [handle, route] : m_handles) m_backends[route.first]->Close(route.second);
  }

  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> all;
    m_owner.clear();
    for (std::size_t b = 0; b < m_backends.size(); ++b) {
      for (HidInterfaceInfo& info : m_backends[b]->EnumerateInterfaces()) {
        // emplace keeps the first entry: a path listed by backends 0 and 1 belongs to 0. The path
        // must be copied here, before the next line moves info away.
        m_owner.emplace(info.path, b);
        all.push_back(std::move(info));
      }
    }
    return all;
  }

  HidHandle Open(const std::string& path, HidAccess access) override {
    m_lastOpenError.clear();
    const HidHandle handle = OpenThroughBackends(path, access);
    // By now every backend has refused the path, so each one asked below has just made its own
    // attempt.
    if (handle == kInvalidHandle) {
      // The first backend that knew the path says why.
      for (std::size_t b : BackendOrder(path)) {
        m_lastOpenError = m_backends[b]->LastOpenError();
        if (!m_lastOpenError.empty()) break;
      }
    }
    return handle;
  }

  std::string LastOpenError() const override { return m_lastOpenError; }
  std::string EnumerationProblem() const override {
    for (const auto& b : m_backends)
      if (std::string problem = b->EnumerationProblem(); !problem.empty()) return problem;
    return {};
  }

 private:
  // The recorded owner first, then the others by index: with three backends and owner 1 the order
  // is 1, 0, 2. Without an owner it is 0, 1, 2.
  std::vector<std::size_t> BackendOrder(const std::string& path) const {
    std::vector<std::size_t> order;
    auto known = m_owner.find(path);
    if (known != m_owner.end()) order.push_back(known->second);
    for (std::size_t b = 0; b < m_backends.size(); ++b)
      if (known == m_owner.end() || known->second != b) order.push_back(b);
    return order;
  }

  HidHandle OpenThroughBackends(const std::string& path, HidAccess access) {
    // The backend that listed the path opens it; a path not listed (reopened
    // after a removal) is offered to each backend in turn, and each refuses
    // paths that are not its own.
    auto known = m_owner.find(path);
    // A recorded owner that fails does not end the search; the loop below still tries the others
    // and skips only this one.
    if (known != m_owner.end()) {
      if (HidHandle h = m_backends[known->second]->Open(path, access); h != kInvalidHandle) {
        return Add(known->second, h);
      }
    }
    for (std::size_t b = 0; b < m_backends.size(); ++b) {
      if (known != m_owner.end() && known->second == b) continue;
      if (HidHandle h = m_backends[b]->Open(path, access); h != kInvalidHandle) return Add(b, h);
    }
    return kInvalidHandle;
  }

 public:
  void Close(HidHandle handle) override {
    auto it = m_handles.find(handle);
    // An unknown handle, or one closed before, is ignored, so a second Close never reaches a
    // backend.
    if (it == m_handles.end()) return;
    m_backends[it->second.first]->Close(it->second.second);
    m_handles.erase(it);
  }

  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    auto r = Route(handle);
    return r.first ? r.first->Attributes(r.second) : std::nullopt;
  }

  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    auto r = Route(handle);
    return r.first ? r.first->Write(r.second, buffer, timeoutMs) : WriteStatus::Error;
  }

  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    auto r = Route(handle);
    return r.first ? r.first->Read(r.second, buffer, timeoutMs) : ReadStatus::Error;
  }

  // The batch forms go to the backend too, which does them in one call where it can.
  std::size_t WriteQueued(HidHandle handle,
                          std::span<const std::array<uint8_t, 65>> buffers) override {
    auto r = Route(handle);
    // An unknown handle gives 0, the same as no report accepted; the count alone does not tell the
    // two apart.
    return r.first ? r.first->WriteQueued(r.second, buffers) : 0;
  }

  std::size_t ReadQueued(HidHandle handle, std::span<std::array<uint8_t, 65>> out,
                         std::chrono::microseconds wait) override {
    auto r = Route(handle);
    return r.first ? r.first->ReadQueued(r.second, out, wait) : 0;
  }

  void FlushInput(HidHandle handle) override {
    auto r = Route(handle);
    if (r.first) r.first->FlushInput(r.second);
  }

  bool StartHotPlug() override {
    bool any = false;
    // The call stands left of || so that every backend is started; the other way round, the first
    // success would skip the rest. One success is enough for true.
    for (auto& b : m_backends) any = b->StartHotPlug() || any;
    return any;
  }

  void StopHotPlug() override {
    for (auto& b : m_backends) b->StopHotPlug();
  }

  std::vector<int> HotPlugFds() const override {
    std::vector<int> fds;
    for (const auto& b : m_backends) {
      for (int fd : b->HotPlugFds()) fds.push_back(fd);
    }
    return fds;
  }

  void SetNotifyWindow(void* window) override {
    for (auto& b : m_backends) b->SetNotifyWindow(window);
  }

  bool OnWindowMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    bool queued = false;
    // As in StartHotPlug, the call comes first so that each backend sees the message even after
    // another has queued something.
    for (auto& b : m_backends) queued = b->OnWindowMessage(message, wParam, lParam) || queued;
    return queued;
  }

  std::vector<HotPlugEvent> TakeHotPlugEvents() override {
    std::vector<HotPlugEvent> events;
    for (std::size_t b = 0; b < m_backends.size(); ++b) {
      for (HotPlugEvent& ev : m_backends[b]->TakeHotPlugEvents()) {
        // Assignment, unlike the emplace in EnumerateInterfaces, lets the newest arrival take over
        // a path. A removal leaves the entry, so reopening that path asks the same backend first.
        // The path is read before ev is moved.
        if (ev.kind == HotPlugEvent::Kind::Arrival) m_owner[ev.path] = b;
        events.push_back(std::move(ev));
      }
    }
    return events;
  }

 private:
  // Backends number their handles independently, so two may both return 1; here those become, say,
  // 1 and 2. The counter only moves forward, so closing a handle does not free its number for the
  // next open.
  HidHandle Add(std::size_t backend, HidHandle inner) {
    const HidHandle handle = m_nextHandle++;
    m_handles.emplace(handle, std::make_pair(backend, inner));
    return handle;
  }

  // Gives the backend and its inner handle, or a null backend for an unknown handle, which callers
  // must test before use. The pointer is borrowed from m_backends.
  std::pair<HidPlatform*, HidHandle> Route(HidHandle handle) {
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return {nullptr, kInvalidHandle};
    return {m_backends[it->second.first].get(), it->second.second};
  }

  // The maps below store indexes into this vector, so its order must not change while the object
  // lives.
  std::vector<std::unique_ptr<HidPlatform>> m_backends;
  std::map<HidHandle, std::pair<std::size_t, HidHandle>> m_handles;
  std::map<std::string, std::size_t> m_owner;  // path -> backend that listed it
  HidHandle m_nextHandle = 1;
  std::string m_lastOpenError;
};

}  // namespace

// Takes ownership of the backends. Their order matters: it decides who is asked first for an
// unlisted path and whose problem text is reported. Each pointer must be non-null, since they are
// used without a check.
std::unique_ptr<HidPlatform> CreateCompositeHidPlatform(
    std::vector<std::unique_ptr<HidPlatform>> backends) {
  return std::make_unique<CompositeHidPlatform>(std::move(backends));
}

}  // namespace quilex
