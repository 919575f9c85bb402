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
  m_notifiers.clear();
  for (int fd : m_hid.HotPlugFds()) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                     [this] { OnHotPlugReadable(); });
    m_notifiers.push_back(std::move(notifier));
  }
}

void DeviceWindowWidget::StopWatching() {
  m_notifiers.clear();
  m_timer.stop();
}

void DeviceWindowWidget::OnHotPlugReadable() {
  // Quilex may re-register (and so replace the notifiers) while handling an
  // event; the events are taken first so nothing refers to a notifier then.
  const std::vector<HotPlugEvent> events = m_hid.TakeHotPlugEvents();
  for (const HotPlugEvent& ev : events) m_quilex.OnDeviceChange(ev);
}

}  // namespace quilex
