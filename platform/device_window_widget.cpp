// SPDX-License-Identifier: GPL-2.0-or-later
// The device object's hidden window in Qt: the receive timer and the hot-plug
// descriptors become Qt events on the widget's thread.
#include "platform/device_window_widget.h"

#include <QSocketNotifier>

#include "device/quilex.h"

namespace quilex {

DeviceWindowWidget::DeviceWindowWidget(QWidget* parent, Quilex& quilex, HidPlatform& hid)
    : QWidget(parent), m_quilex(quilex), m_hid(hid), m_timer(this) {
  setGeometry(0, 0, 10, 10);
  hide();
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_quilex.OnTimer(); });
}

// The host may delete its view's children before the plug-in stops; the link
// must then not keep a pointer to a window that is gone.
DeviceWindowWidget::~DeviceWindowWidget() {
  StopWatching();
  m_quilex.SetWindow(nullptr);
}

void DeviceWindowWidget::StartReceiveTimer(int periodMs) { m_timer.start(periodMs); }

void DeviceWindowWidget::WatchHotPlug() {
  DropNotifiers();
  for (int fd : m_hid.HotPlugFds()) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read, this);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                     [this] { OnHotPlugReadable(); });
    m_notifiers.push_back(std::move(notifier));
  }
}

void DeviceWindowWidget::StopWatching() {
  DropNotifiers();
  m_timer.stop();
}

void DeviceWindowWidget::DropNotifiers() {
  // A notifier may be replaced from inside its own activation (the link
  // re-registering while it handles an event), so it is disabled now and
  // deleted by the event loop, or with the widget as its parent.
  for (auto& notifier : m_notifiers) {
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
  }
  m_notifiers.clear();
}

void DeviceWindowWidget::OnHotPlugReadable() {
  const std::vector<HotPlugEvent> events = m_hid.TakeHotPlugEvents();
  for (const HotPlugEvent& ev : events) m_quilex.OnDeviceChange(ev);
}

}  // namespace quilex
