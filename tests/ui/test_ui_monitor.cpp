// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O monitor with its real thread and window on the offscreen platform:
// one window for overlapping starts, a fresh window and thread after closing,
// the pin states it shows, freezing while unplugged, and the stop sequence.
// GoogleTest rather than Qt Test, so that nothing but the monitor's own
// threads runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/ui/qt_helpers.h"
#include "ui/dialog_texts.h"
#include "ui/ui_api.h"

namespace quilex {
namespace {

using testing::ControlAs;

// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int ms = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Outside a running loop deleteLater() waits for this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Pump(int ms) {
  WaitUntil([] { return false; }, ms);
}

QList<QWidget*> Monitors() {
  QList<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("QuilexMonitor") && w->isVisible()) found << w;
  return found;
}

QWidget* Monitor() {
  const QList<QWidget*> all = Monitors();
  return all.size() == 1 ? all.front() : nullptr;
}

// What the monitor reads, owned by the test as the device object owns it.
struct Inputs {
  std::atomic<bool> active{true};
  std::atomic<uint32_t> low{0};
  std::atomic<uint32_t> high{0};
  MonitorSource Source() const { return {&active, &low, &high}; }
};

uint64_t Shown(QWidget* monitor) {
  uint64_t states = 0;
  for (int pin = 1; pin <= kMonitorPins; ++pin) {
    auto* r = ControlAs<QRadioButton>(monitor, MonitorIndicatorId(pin));
    if (r != nullptr && r->isChecked()) states |= uint64_t{1} << (pin - 1);
  }
  return states;
}

TEST(Monitor, WindowCaptionIndicatorsAndLayout) {
  Inputs inputs;
  IoMonitor monitor;
  monitor.StartMonitor(inputs.Source(), 1);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QWidget* w = Monitor();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quilex1 Data Diagnostics v. 7.6 "));
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(w->size(), QSize(350, 197));
  for (int pin = 1; pin <= kMonitorPins; ++pin) {
    auto* r = ControlAs<QRadioButton>(w, MonitorIndicatorId(pin));
    ASSERT_NE(r, nullptr) << pin;
    EXPECT_EQ(r->text(), QStringLiteral(" "));
    EXPECT_EQ(r->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(r->autoExclusive());
  }
  EXPECT_EQ(testing::Control(w, 4032), nullptr);
  EXPECT_EQ(testing::Control(w, 4152), nullptr);
  const QStringList labels = testing::LabelTexts(w);
  for (const char* t : kMonitorRowLabels) EXPECT_TRUE(labels.contains(QString::fromLatin1(t))) << t;
  auto* ok = ControlAs<QPushButton>(w, 1);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  const QStringList problems = testing::LayoutProblems(w);
  EXPECT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();

  inputs.low = 0x00000F0Fu;
  inputs.high = 0x00400001u;
  EXPECT_TRUE(WaitUntil([&] { return Shown(w) == MonitorStates(0x00000F0Fu, 0x00400001u); }));
  testing::SaveScreenshot(w, "monitor.png");
  monitor.StopMonitor();
}

TEST(Monitor, Pin33OnlyLightsTheFirstIndicatorOfItsRow) {
  Inputs inputs;
  inputs.high = 1;
  IoMonitor monitor;
  monitor.StartMonitor(inputs.Source(), 3);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QWidget* w = Monitor();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quilex3 Data Diagnostics v. 7.6 "));
  ASSERT_TRUE(WaitUntil([&] { return Shown(w) != 0; }));
  EXPECT_TRUE(ControlAs<QRadioButton>(w, 4129)->isChecked());
  EXPECT_EQ(Shown(w), uint64_t{1} << 32);
  // Bits past pin 55 have no indicator.
  inputs.high = 0xFF800000u;
  EXPECT_TRUE(WaitUntil([&] { return Shown(w) == 0; }));
}

TEST(Monitor, FrozenWhileUnpluggedAndResumesAfter) {
  Inputs inputs;
  inputs.high = 1;
  IoMonitor monitor;
  monitor.StartMonitor(inputs.Source(), 1);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QWidget* w = Monitor();
  ASSERT_TRUE(WaitUntil([&] { return Shown(w) == uint64_t{1} << 32; }));
  inputs.active = false;
  inputs.high = 2;
  inputs.low = 0xFFFFFFFFu;
  Pump(350);
  EXPECT_EQ(Shown(w), uint64_t{1} << 32);
  // A click changes an indicator only until the next refresh.
  QTest::mouseClick(ControlAs<QRadioButton>(w, 4033), Qt::LeftButton);
  inputs.active = true;
  EXPECT_TRUE(WaitUntil([&] { return Shown(w) == MonitorStates(0xFFFFFFFFu, 2); }));
}

TEST(Monitor, OverlappingStartsOpenOneWindow) {
  Inputs inputs;
  IoMonitor monitor;
  for (int round = 0; round < 10; ++round) {
    monitor.StartMonitor(inputs.Source(), 1);
    monitor.StartMonitor(inputs.Source(), 1);
    monitor.StartMonitor(inputs.Source(), 1);
    ASSERT_TRUE(WaitUntil([] { return !Monitors().isEmpty(); }));
    Pump(150);
    EXPECT_EQ(Monitors().size(), 1);
    EXPECT_TRUE(monitor.IsOpen());
    monitor.StartMonitor(inputs.Source(), 1);  // open already: nothing happens
    Pump(120);
    EXPECT_EQ(Monitors().size(), 1);
    monitor.StopMonitor();
    EXPECT_TRUE(Monitors().isEmpty());
    EXPECT_FALSE(monitor.IsOpen());
  }
}

// The host's window owns the monitor, so that a click on the host leaves the
// monitor above it; choosing the monitor again brings the open one back.
TEST(Monitor, StaysAboveItsOwnerAndIsRaisedWhenChosenAgain) {
  Inputs inputs;
  IoMonitor monitor;
  QMainWindow host;
  host.resize(640, 400);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  monitor.StartMonitor(inputs.Source(), 1, &host);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QPointer<QWidget> w = Monitor();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(w->parentWidget(), &host);
  ASSERT_NE(w->windowHandle(), nullptr);
  EXPECT_EQ(w->windowHandle()->transientParent(), host.windowHandle());

  for (int round = 0; round < 2; ++round) {
    host.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &host; }));
    if (round == 1) w->showMinimized();
    monitor.StartMonitor(inputs.Source(), 1, &host);
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == w; })) << round;
    EXPECT_FALSE(w->isMinimized());
    EXPECT_EQ(Monitors().size(), 1);
  }
  inputs.low = 4;
  EXPECT_TRUE(WaitUntil([&] { return Shown(w) == 4; }));
  monitor.StopMonitor();
  EXPECT_TRUE(w.isNull());
}

// An owner that goes first takes the window with it; the monitor then ends
// as if closed, and opens again.
TEST(Monitor, EndsWithItsOwner) {
  Inputs inputs;
  IoMonitor monitor;
  auto host = std::make_unique<QMainWindow>();
  host->show();
  monitor.StartMonitor(inputs.Source(), 1, host.get());
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  host.reset();
  EXPECT_TRUE(WaitUntil([&] { return !monitor.IsOpen(); }));
  monitor.StartMonitor(inputs.Source(), 1);
  EXPECT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  monitor.StopMonitor();
}

TEST(Monitor, ClosedAndOpenedAgainIsAFreshWindowAndThread) {
  Inputs inputs;
  IoMonitor monitor;
  monitor.StartMonitor(inputs.Source(), 1);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QPointer<QWidget> first = Monitor();
  QTest::mouseClick(ControlAs<QPushButton>(first, 1), Qt::LeftButton);  // OK
  ASSERT_TRUE(WaitUntil([&] { return first.isNull(); }));
  EXPECT_FALSE(monitor.IsOpen());

  inputs.low = 1;
  monitor.StartMonitor(inputs.Source(), 1);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QPointer<QWidget> second = Monitor();
  // Refreshed, so a new thread runs for it.
  EXPECT_TRUE(WaitUntil([&] { return Shown(second) == 1; }));
  QTest::keyClick(second, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return second.isNull(); }));

  monitor.StartMonitor(inputs.Source(), 1);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  QPointer<QWidget> third = Monitor();
  inputs.low = 2;
  EXPECT_TRUE(WaitUntil([&] { return Shown(third) == 2; }));
  third->close();  // the close box
  ASSERT_TRUE(WaitUntil([&] { return third.isNull(); }));
  EXPECT_FALSE(monitor.IsOpen());
}

TEST(Monitor, StopWhileOpenEndsEveryRead) {
  auto inputs = std::make_unique<Inputs>();
  IoMonitor monitor;
  monitor.StartMonitor(inputs->Source(), 1);
  ASSERT_TRUE(WaitUntil([] { return Monitor() != nullptr; }));
  inputs->low = 5;
  Pump(250);
  monitor.StopMonitor();
  EXPECT_TRUE(Monitors().isEmpty());
  EXPECT_FALSE(monitor.IsOpen());
  inputs.reset();  // the device object goes; a read now would be a use after free
  Pump(250);
  monitor.StopMonitor();
}

TEST(Monitor, StopBeforeTheWindowOpensShowsNone) {
  Inputs inputs;
  {
    IoMonitor monitor;
    monitor.StartMonitor(inputs.Source(), 1);
    monitor.StopMonitor();
    Pump(100);  // a queued open, if any, must not show a window
    EXPECT_TRUE(Monitors().isEmpty());
    monitor.StartMonitor(inputs.Source(), 1);
  }  // the destructor stops it
  Pump(100);
  EXPECT_TRUE(Monitors().isEmpty());
}

}  // namespace
}  // namespace quilex

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
