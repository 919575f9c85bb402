// SPDX-License-Identifier: GPL-2.0-or-later
// The device link: discovery and binding by device ID, the send and receive
// steps, and the hot-plug handling. Everything goes through HidPlatform, so
// the logic runs the same against real boards, emulated ones and test fakes.
#include "device/quilex.h"

#include <algorithm>

#include "host_api/device_host.h"
#include "settings/plugin_settings.h"

namespace quilex {

Quilex::Quilex(PluginSettings& settings, DeviceHost& host, HidPlatform& hid, int instanceNumber)
    : m_settings(settings), m_host(host), m_hid(hid), m_instanceNumber(instanceNumber) {}

Quilex::~Quilex() { ReleaseBoard(); }

void Quilex::ReleaseBoard() {
  if (m_hotPlugRegistered) m_hid.StopHotPlug();
  m_hotPlugRegistered = false;
  if (m_window != nullptr) m_window->StopWatching();
  // A removal already closed the link; only valid handles are closed here.
  if (m_queryHandle != kInvalidHandle) m_hid.Close(m_queryHandle);
  m_queryHandle = kInvalidHandle;
  CloseLink();
  m_bound = false;
  m_devicePath.clear();
  m_reopenPath.clear();
  m_active.store(false, std::memory_order_relaxed);
}

bool Quilex::Rediscover() {
  ReleaseBoard();
  return DiscoverAndSetUp();
}

void Quilex::SetWindow(DeviceWindow* window) { m_window = window; }

void Quilex::SetReplyHandler(ReplyHandler* handler) { m_replyHandler = handler; }

void Quilex::SetClock(LinkClock clock) { m_clock = std::move(clock); }

void Quilex::CloseLink() {
  if (m_readHandle != kInvalidHandle) m_hid.Close(m_readHandle);
  if (m_writeHandle != kInvalidHandle) m_hid.Close(m_writeHandle);
  m_readHandle = kInvalidHandle;
  m_writeHandle = kInvalidHandle;
  ClearStall();
}

void Quilex::ClearStall() {
  m_stalled = false;
  m_passBlocked = false;
  m_stallDropped = false;
}

void Quilex::OpenLink(const std::string& path) {
  CloseLink();
  m_linkOpenError.clear();
  m_readHandle = m_hid.Open(path, HidAccess::Read);
  if (m_readHandle == kInvalidHandle) m_linkOpenError = m_hid.LastOpenError();
  m_writeHandle = m_hid.Open(path, HidAccess::Write);
  if (m_writeHandle == kInvalidHandle && m_linkOpenError.empty())
    m_linkOpenError = m_hid.LastOpenError();
}

bool Quilex::DiscoverDevice() {
  // Discovery runs once per start; a query handle left from an earlier run
  // would otherwise leak when the first interface replaces it.
  if (m_queryHandle != kInvalidHandle) m_hid.Close(m_queryHandle);
  m_queryHandle = kInvalidHandle;
  // The set-up after binding waits for room as a pass does.
  m_passStart = m_clock();

  // Why our board's interface could not be opened (no permission, say): the
  // status text stays the one of no board found, and the reason goes beside it.
  std::vector<std::string> problems;
  const auto noteOpenProblem = [&](const HidInterfaceInfo& candidate, std::string problem) {
    const bool oursByEnumeration = candidate.attributes &&
                                   candidate.attributes->vendorId == kQuilexVendorId &&
                                   candidate.attributes->productId == kQuilexProductId;
    if (!oursByEnumeration || candidate.interfaceNumber != kQuilexInterface) return;
    if (!problem.empty() && std::find(problems.begin(), problems.end(), problem) == problems.end())
      problems.push_back(std::move(problem));
  };

  const std::vector<HidInterfaceInfo> interfaces = m_hid.EnumerateInterfaces();
  if (std::string problem = m_hid.EnumerationProblem(); !problem.empty())
    problems.push_back(std::move(problem));
  for (const HidInterfaceInfo& candidate : interfaces) {
    const std::string& path = candidate.path;
    if (m_bound) break;
    if (m_queryHandle != kInvalidHandle) m_hid.Close(m_queryHandle);
    m_queryHandle = m_hid.Open(path, HidAccess::None);
    if (m_queryHandle == kInvalidHandle) {
      noteOpenProblem(candidate, m_hid.LastOpenError());
      continue;
    }

    // Attributes that cannot be read are treated like a foreign device.
    const std::optional<HidAttributes> attributes = m_hid.Attributes(m_queryHandle);
    const bool ours = attributes && attributes->vendorId == kQuilexVendorId &&
                      attributes->productId == kQuilexProductId;
    if (!ours) {
      m_hid.Close(m_queryHandle);
      m_queryHandle = kInvalidHandle;
      continue;
    }
    // Interface 0 of our board stays with the query handle open until the next
    // interface replaces it; nothing is ever written to it.
    if (candidate.interfaceNumber != kQuilexInterface) continue;

    m_devicePath = path;
    RegisterHotPlug();
    OpenLink(path);
    if (m_readHandle == kInvalidHandle || m_writeHandle == kInvalidHandle) {
      noteOpenProblem(candidate, m_linkOpenError);
    } else {
      SendShortReport(BuildDeviceIdQuery());
      if (ReadReport() && ParseDeviceIdReply(StripReportId(m_receiveBuffer)) == m_instanceNumber) {
        m_bound = true;
        m_host.SetStatusText(kStatusFound);
      }
    }
    if (m_bound) {
      m_reopenPath = path;
    } else {
      CloseLink();
    }
  }

  if (m_window != nullptr) m_window->StartReceiveTimer(kReceiveTimerMs);
  if (m_bound) {
    m_host.SetStatusText(kStatusRunning);
    m_active.store(true, std::memory_order_relaxed);
    FlushInputQueue();
    ConfigurePins();
  } else {
    m_host.SetStatusText(kStatusNotFound);
    for (const std::string& problem : problems) m_host.ReportProblem(problem);
    m_active.store(false, std::memory_order_relaxed);
  }
  return m_bound;
}

void Quilex::SendShortReport(const Report& report) {
  if (m_writeHandle == kInvalidHandle) return;
  Send(FrameShort(report));
}

void Quilex::SendLongReport(const Report& report, std::size_t length) {
  if (m_writeHandle == kInvalidHandle) return;
  Send(FrameLong(report, length));
}

void Quilex::SendShortReports(std::span<const Report> reports) {
  if (m_writeHandle == kInvalidHandle || m_passBlocked || m_stallDropped) return;
  constexpr std::size_t kMost = 8;
  std::array<HidBuffer, kMost> frames{};
  std::size_t done = 0;
  while (done < reports.size()) {
    const std::size_t count = std::min(kMost, reports.size() - done);
    for (std::size_t i = 0; i < count; ++i) frames[i] = FrameShort(reports[done + i]);
    // What has room now goes out in one call; a stalled board is not tried
    // so, it is only asked, one write at a time, as Send asks it.
    const std::size_t written =
        m_stalled ? 0 : m_hid.WriteQueued(m_writeHandle, std::span(frames.data(), count));
    if (written > 0) m_stalled = false;
    // The rest wait for room as single writes do, with the stall rules.
    for (std::size_t i = written; i < count; ++i) Send(frames[i]);
    done += count;
  }
}

void Quilex::Send(const HidBuffer& buffer) {
  if (m_passBlocked || m_stallDropped) return;
  // A stalled board is only asked whether it has room again; waiting for it
  // on every write of every pass would slow the host down to its pace.
  // The pass's writes wait for room until kWriteWaitMs after it began.
  const int waitMs = m_stalled ? 0 : std::clamp(kWriteWaitMs - MillisIntoPass(), 0, kWriteWaitMs);
  const WriteStatus status = m_hid.Write(m_writeHandle, buffer, waitMs);
  if (status == WriteStatus::Written) {
    m_stalled = false;
    return;
  }
  // Any other failed write is dropped: the update cycle sends everything
  // again next pass.
  if (status != WriteStatus::Timeout) return;
  const auto now = m_clock();
  if (!m_stalled) m_stalledSince = now;
  m_stalled = true;
  m_passBlocked = true;
  DropIfStalledTooLong(now);
}

int Quilex::MillisIntoPass() const {
  const auto passed =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_passStart).count();
  return static_cast<int>(std::clamp<int64_t>(passed, 0, int64_t{1000} * 1000));
}

void Quilex::BeginPass() {
  m_passBlocked = false;
  m_passStart = m_clock();
}

void Quilex::DropIfStalledTooLong(std::chrono::steady_clock::time_point now) {
  if (!m_stalled || m_stallDropped) return;
  if (now - m_stalledSince <= std::chrono::milliseconds(kStallDropMs)) return;
  // As a removal does, with the handles kept: a reply on the read handle is
  // how the board shows that it reads (and answers) again.
  m_stallDropped = true;
  m_active.store(false, std::memory_order_relaxed);
}

void Quilex::TakeBackIfAnswering() {
  if (m_readHandle == kInvalidHandle) return;
  HidBuffer incoming{};
  if (m_hid.Read(m_readHandle, incoming, 0) != ReadStatus::Report) return;
  // What it answers now are the reports queued while it stalled: stale.
  m_hid.FlushInput(m_readHandle);
  m_stallDropped = false;
  m_passBlocked = false;
  // Still stalled until a write finds room: the next pass tries without
  // waiting, and a board that stalls again is dropped a second later.
  m_stalledSince = m_clock();
  m_active.store(true, std::memory_order_relaxed);
}

bool Quilex::ReadReport(int waitMs) {
  if (m_readHandle == kInvalidHandle) return false;
  // The platform keeps a report that arrives after the wait queued for the
  // next read, so a late reply is carried over, never lost or overwritten. A
  // read that failed leaves the last report in ReceiveBuffer untouched.
  HidBuffer incoming{};
  if (m_hid.Read(m_readHandle, incoming, waitMs) != ReadStatus::Report) return false;
  m_receiveBuffer = incoming;
  return true;
}

void Quilex::ReceiveReplies(int waitMs) {
  // A stalled board is dropped here too, so that it goes also when nothing
  // is sent to it any more; a dropped one is only watched for its answer.
  DropIfStalledTooLong(m_clock());
  if (m_stallDropped) {
    TakeBackIfAnswering();
    return;
  }
  // The pass that found the board stalled sent no poll: no reply is waited
  // for, what is queued already is still read.
  if (m_passBlocked) waitMs = 0;
  // Within a pass's hold, the wait ends with it.
  if (const int passed = MillisIntoPass(); passed < kPassHoldMs)
    waitMs = std::min(waitMs, kPassHoldMs - passed);
  // Bounded, so that a board sending replies faster than they are read still
  // lets the step return; the first read is always made.
  const auto start = m_clock();
  for (int read = 0; read < kReceiveStepMaxReports; ++read) {
    if (read > 0 && m_clock() - start >= std::chrono::milliseconds(kReceiveStepMaxMs)) return;
    if (!ReadReport(waitMs)) return;
    const uint8_t code = ReplyCode(StripReportId(m_receiveBuffer));
    Dispatch(m_receiveBuffer);
    if (code == static_cast<uint8_t>(Command::InputPoll) ||
        code == static_cast<uint8_t>(Command::EncoderPoll))
      return;
  }
}

void Quilex::Dispatch(const HidBuffer& buffer) {
  const Report report = StripReportId(buffer);
  const uint8_t code = ReplyCode(report);
  if (m_replyHandler == nullptr) return;
  if (code == static_cast<uint8_t>(Command::InputPoll))
    m_replyHandler->OnInputReply(ParseInputReply(report));
  if (code == static_cast<uint8_t>(Command::EncoderPoll))
    m_replyHandler->OnEncoderReply(ParseEncoderReply(report));
  // Replies to set-up and output commands carry nothing we use.
}

std::optional<std::chrono::microseconds> Quilex::HoldLeft() const {
  const auto passed =
      std::chrono::duration_cast<std::chrono::microseconds>(m_clock() - m_passStart);
  const auto left = std::chrono::milliseconds(kPassHoldMs) - passed;
  if (left <= std::chrono::microseconds(0)) return std::nullopt;
  return left;
}

ReceivedReports Quilex::ReceiveQueued(std::chrono::microseconds wait) {
  // The stall rules of the receive step, as ReceiveReplies has them.
  DropIfStalledTooLong(m_clock());
  if (m_stallDropped) {
    TakeBackIfAnswering();
    return {};
  }
  if (m_readHandle == kInvalidHandle) return {};
  if (m_passBlocked) wait = std::chrono::microseconds(0);
  if (const auto left = HoldLeft()) wait = std::min(wait, *left);
  const std::size_t taken =
      m_hid.ReadQueued(m_readHandle, m_batch, std::max(wait, std::chrono::microseconds(0)));
  for (std::size_t i = 0; i < taken; ++i) {
    m_receiveBuffer = m_batch[i];
    Dispatch(m_receiveBuffer);
  }
  return {static_cast<int>(taken), taken == m_batch.size()};
}

void Quilex::FlushInputQueue() {
  // Both backends keep one input queue per handle, and only the read handle's
  // is ever read: that is the queue whose stale reports must go. (The query
  // handle of the system this was first written for shared one queue with
  // every handle on the device.)
  if (m_readHandle != kInvalidHandle) m_hid.FlushInput(m_readHandle);
}

void Quilex::RegisterHotPlug() {
  if (m_hotPlugRegistered) m_hid.StopHotPlug();
  m_hotPlugRegistered = m_hid.StartHotPlug();
  // Told in every case, so that descriptors of a released registration are
  // no longer watched even when the new one failed.
  if (m_window != nullptr) m_window->WatchHotPlug();
}

void Quilex::OnTimer() { ReceiveReplies(kReadWaitMs); }

void Quilex::OnDeviceChange(const HotPlugEvent& event) {
  if (event.kind == HotPlugEvent::Kind::Arrival) {
    if (m_reopenPath.empty()) return;
    // Whatever arrived, our handles are renewed on our own path; no ID query
    // and no set-up follow, the board keeps its configuration.
    OpenLink(m_reopenPath);
    if (m_readHandle != kInvalidHandle && m_writeHandle != kInvalidHandle) {
      m_active.store(true, std::memory_order_relaxed);
    } else {
      // Not ready yet: a later arrival tries again. A half-open link is closed
      // so that nothing leaks; Active keeps its value.
      CloseLink();
    }
    return;
  }
  // Paths compare as the backends' own paths do, exactly: two boards whose
  // names differ only in letter case are two boards.
  if (event.path == m_devicePath) {
    CloseLink();
    m_active.store(false, std::memory_order_relaxed);
  }
}

void Quilex::OnHotPlugReadable() {
  for (const HotPlugEvent& event : m_hid.TakeHotPlugEvents()) OnDeviceChange(event);
}

}  // namespace quilex
