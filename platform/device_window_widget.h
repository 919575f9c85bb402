// SPDX-License-Identifier: GPL-2.0-or-later
// The Qt form of the device object's invisible window: a hidden child widget
// whose QTimer and QSocketNotifiers deliver the receive timer and hot-plug
// events to Quilex on the thread that owns the widget (the host's UI thread).
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "device/device_window.h"
#include "device/hid_platform.h"

class QSocketNotifier;

namespace quilex {

class Quilex;

class DeviceWindowWidget : public QWidget, public DeviceWindow {
 public:
  // Hidden, geometry 0,0,10,10. Neither quilex nor hid is owned; both must
  // outlive the widget. On destruction the widget detaches itself from quilex
  // (SetWindow(nullptr)), also when the host deletes it as a child of its view.
  DeviceWindowWidget(QWidget* parent, Quilex& quilex, HidPlatform& hid);
  ~DeviceWindowWidget() override;

  void StartReceiveTimer(int periodMs) override;
  void WatchHotPlug() override;
  void StopWatching() override;

  bool TimerRunning() const { return m_timer.isActive(); }
  std::size_t WatchedDescriptors() const { return m_notifiers.size(); }

 private:
  void OnHotPlugReadable();
  void DropNotifiers();

  Quilex& m_quilex;
  HidPlatform& m_hid;
  QTimer m_timer;
  std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
};

}  // namespace quilex
