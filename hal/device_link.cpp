// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery, set-up and hot-plug are the plug-in's (device/); this file only
// decides when to run them. The plug-in follows an unplugged board by its
// path; a board that comes back elsewhere (another hidraw node) or never
// answered at the start is found by a fresh discovery, with its ID query.
#include "hal/device_link.h"

#include "settings/plugin_settings.h"

namespace quilex::hal {

DeviceLink::DeviceLink(PluginSettings& settings, HostInterface& host, HidPlatform& hid,
                       int deviceId)
    : m_settings(settings), m_host(host), m_hid(hid), m_deviceId(deviceId) {}

DeviceLink::~DeviceLink() = default;

void DeviceLink::WatchHotPlug() { m_fds = m_hid.HotPlugFds(); }

void DeviceLink::StopWatching() { m_fds.clear(); }

bool DeviceLink::Discover(Clock::time_point now) {
  // The old object goes first: it closes its handles and its hot-plug watch.
  m_quilex.reset();
  m_fds.clear();
  m_quilex = std::make_unique<Quilex>(m_settings, m_host, m_hid, m_deviceId);
  m_quilex->SetWindow(this);
  m_quilex->SetReplyHandler(m_handler);
  m_lastDiscovery = now;
  if (!m_quilex->DiscoverDevice()) return false;
  if (m_settings.QuilexUSELCD != 0)
    m_quilex->ConfigureLcd(m_settings.QuilexNumRows, m_settings.QuilexNumCols);
  if (m_settings.UseMatrixKB != 0)
    m_quilex->ConfigureMatrixKeyboard(m_settings.NumOfRows, m_settings.NumOfColumns);
  // The board answers every set-up command; more answers than the bus
  // socket's queue holds are dropped by the board. One receive step reads what
  // is queued, so the first polls' replies have room.
  m_quilex->ReceiveReplies();
  m_wasActive = true;
  return true;
}

void DeviceLink::SetUpBoard() {
  if (!m_quilex || !m_quilex->Active()) return;
  m_quilex->ConfigurePins();
  if (m_settings.QuilexUSELCD != 0)
    m_quilex->ConfigureLcd(m_settings.QuilexNumRows, m_settings.QuilexNumCols);
  if (m_settings.UseMatrixKB != 0)
    m_quilex->ConfigureMatrixKeyboard(m_settings.NumOfRows, m_settings.NumOfColumns);
}

bool DeviceLink::Service(Clock::time_point now) {
  const bool active = Active();
  if (active) {
    m_wasActive = true;
    return false;
  }
  if (m_wasActive) {
    m_wasActive = false;
    m_inactiveSince = now;
  }
  // A board that was bound gets a moment to come back on its own path.
  const bool bound = m_quilex && m_quilex->Bound();
  if (bound && now - m_inactiveSince < kRediscoverEvery) return false;
  if (now - m_lastDiscovery < kRediscoverEvery) return false;
  return Discover(now);
}

void DeviceLink::OnHotPlugReadable() {
  if (m_quilex) m_quilex->OnHotPlugReadable();
}

bool DeviceLink::Active() const { return m_quilex && m_quilex->Active(); }

void DeviceLink::SendShortReport(const Report& report) {
  if (m_quilex) m_quilex->SendShortReport(report);
}

void DeviceLink::SendLongReport(const Report& report, std::size_t length) {
  if (m_quilex) m_quilex->SendLongReport(report, length);
}

void DeviceLink::ReceiveReplies() {
  if (m_quilex) m_quilex->ReceiveReplies();
}

void DeviceLink::ReceiveRepliesWithin(int waitMs) {
  if (m_quilex) m_quilex->ReceiveReplies(waitMs);
}

void DeviceLink::BeginPass() {
  if (m_quilex) m_quilex->BeginPass();
}

}  // namespace quilex::hal
