// SPDX-License-Identifier: GPL-2.0-or-later
// When to look for the board again. Quilex follows an unplugged board by its
// path; a board that comes back elsewhere (another hidraw node) or never
// answered at the start is found by a fresh discovery, with its ID query.
#include "hal/board_watch.h"

#include "device/quilex.h"

namespace quilex::hal {

BoardWatch::BoardWatch(Quilex& quilex, HidPlatform& hid) : m_quilex(quilex), m_hid(hid) {
  m_quilex.SetWindow(this);
}

BoardWatch::~BoardWatch() { m_quilex.SetWindow(nullptr); }

void BoardWatch::WatchHotPlug() { m_fds = m_hid.HotPlugFds(); }

void BoardWatch::StopWatching() { m_fds.clear(); }

bool BoardWatch::Discover(Clock::time_point now) {
  m_lastDiscovery = now;
  if (!m_quilex.Rediscover()) return false;
  m_quilex.ReceiveReplies(kReadWaitMs);
  m_wasActive = true;
  return true;
}

bool BoardWatch::Service(Clock::time_point now) {
  if (m_quilex.Active()) {
    m_wasActive = true;
    return false;
  }
  if (m_wasActive) {
    m_wasActive = false;
    m_inactiveSince = now;
  }
  // A board that was bound gets a moment to come back on its own path.
  if (m_quilex.Bound() && now - m_inactiveSince < kRediscoverEvery) return false;
  if (now - m_lastDiscovery < kRediscoverEvery) return false;
  return Discover(now);
}

}  // namespace quilex::hal
