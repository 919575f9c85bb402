// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O monitor. Widgets may only live on the GUI thread, so the monitor's
// own thread (MonThread) runs the 100 ms refresh: it loads Active and the two
// input words atomically, keeps the 55 states in an atomic word and wakes the
// GUI thread, where the dialog shows them. Only std atomics and a mutex carry
// data between the threads.
#include "ui/monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/dialog_texts.h"
#include "ui/dialogs.h"
#include "ui/ui_api.h"
#include "ui/ui_dialog_4015.h"
#include "ui/widget_controls.h"

namespace quilex {

QuilexMonitor::QuilexMonitor(int instanceNumber, QWidget* owner) : QDialog(owner) {
  Ui::QuilexMonitor ui;
  ui.setupUi(this);
  FitTemplateToScreen(*this);
  setWindowTitle(FromCodePage(MonitorCaption(instanceNumber)));
  // The template's one-blank captions do not survive uic, which drops
  // whitespace-only strings.
  for (int pin = 1; pin <= kMonitorPins; ++pin) {
    const QString name = QStringLiteral("radio_%1").arg(MonitorIndicatorId(pin));
    m_indicators[static_cast<std::size_t>(pin - 1)] = findChild<QAbstractButton*>(name);
    if (QAbstractButton* indicator = m_indicators[static_cast<std::size_t>(pin - 1)])
      indicator->setText(QStringLiteral(" "));
  }
  if (auto* ok = findChild<QAbstractButton*>(QStringLiteral("button_1")))
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
}

QuilexMonitor::~QuilexMonitor() = default;

void QuilexMonitor::ShowStates(uint64_t states) {
  for (std::size_t i = 0; i < m_indicators.size(); ++i) {
    if (m_indicators[i] != nullptr) m_indicators[i]->setChecked(((states >> i) & 1u) != 0);
  }
}

namespace {

constexpr std::chrono::milliseconds kTick{100};

class MonThread;

// MonitorThreadRef and MonitorDialogRef. The dialog reference names the
// thread whose dialog is open: a thread claims it with one compare-and-set
// before it asks for its dialog, so two overlapping starts open one window.
struct MonitorRefs {
  std::atomic<MonThread*> thread{nullptr};
  std::atomic<MonThread*> dialog{nullptr};
};

// One monitor: the thread that refreshes, and on the GUI thread the dialog and
// the notifier through which the thread wakes it. The thread hands over the
// states in an atomic word and wakes the GUI thread with a byte on a pipe;
// Qt's own cross-thread event posting is not used, because its locks are
// invisible to ThreadSanitizer and every post would show as a race.
class MonThread {
 public:
  MonThread(MonitorRefs& refs, const MonitorSource& source, int instanceNumber, QWidget* owner)
      : m_refs(refs), m_source(source), m_instanceNumber(instanceNumber), m_owner(owner) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      m_wakeRead = fds[0];
      m_wakeWrite = fds[1];
      m_notifier = std::make_unique<QSocketNotifier>(m_wakeRead, QSocketNotifier::Read);
      QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                       [this] { Woken(); });
    }
  }
  ~MonThread() {
    RequestStop();
    Join();
    delete m_dialog.data();
    m_notifier.reset();
    if (m_wakeRead >= 0) close(m_wakeRead);
    if (m_wakeWrite >= 0) close(m_wakeWrite);
  }
  MonThread(const MonThread&) = delete;
  MonThread& operator=(const MonThread&) = delete;

  void Start() {
    m_thread = std::thread([this] { Run(); });
  }

  void RequestStop() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
  }

  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

  bool Finished() const { return m_finished.load(); }

  // The plug-in stops: no more reads of the source once this returns.
  void Stop() {
    RequestStop();
    Join();
    if (m_dialog) {
      QObject::disconnect(m_dialog.data(), nullptr, m_notifier.get(), nullptr);
      delete m_dialog.data();
    }
    ReleaseDialogRef();
  }

  // GUI thread: the monitor was chosen again while its window is open.
  void Raise() {
    if (!m_dialog) return;  // still on its way; it opens on top
    m_dialog->setWindowState(m_dialog->windowState() & ~Qt::WindowMinimized);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
  }

 private:
  bool StopRequested() {
    std::lock_guard lock(m_mutex);
    return m_stop;
  }

  // GUI thread: the monitor thread asked for its dialog or has new states.
  void Woken() {
    char drain[64];
    while (read(m_wakeRead, drain, sizeof drain) > 0) {
    }
    if (StopRequested()) return;
    if (!m_dialog && m_openWanted.exchange(false)) {
      m_dialog = new QuilexMonitor(m_instanceNumber, m_owner.data());
      QObject::connect(m_dialog.data(), &QDialog::finished, m_notifier.get(), [this] { Closed(); });
      // Deleted with its owner: the monitor ends as if it had been closed.
      QObject::connect(m_dialog.data(), &QObject::destroyed, m_notifier.get(), [this] {
        ReleaseDialogRef();
        RequestStop();
      });
      m_dialog->show();
    }
    if (m_dialog && m_statesFresh.exchange(false)) m_dialog->ShowStates(m_states.load());
  }

  // OK, the close box or Escape: the dialog goes, then the thread ends.
  void Closed() {
    if (m_dialog) m_dialog->deleteLater();  // we are inside its signal
    m_dialog = nullptr;
    ReleaseDialogRef();
    RequestStop();
  }

  void ReleaseDialogRef() {
    MonThread* self = this;
    m_refs.dialog.compare_exchange_strong(self, nullptr);
  }

  void WakeGui() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = write(m_wakeWrite, &byte, 1);
  }

  void Run() {
    MonThread* none = nullptr;
    if (m_wakeWrite >= 0 && m_refs.dialog.compare_exchange_strong(none, this)) {
      m_openWanted.store(true);
      WakeGui();
      RefreshLoop();
    }
    MonThread* self = this;
    m_refs.thread.compare_exchange_strong(self, nullptr);
    m_finished.store(true);
  }

  void RefreshLoop() {
    auto next = std::chrono::steady_clock::now() + kTick;
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_until(lock, next, [this] { return m_stop; })) {
      next += kTick;
      lock.unlock();
      // Unplugged: the indicators keep what they showed last.
      if (m_source.active != nullptr && m_source.active->load() &&
          m_source.inputBitsLow != nullptr && m_source.inputBitsHigh != nullptr) {
        m_states.store(
            MonitorStates(m_source.inputBitsLow->load(), m_source.inputBitsHigh->load()));
        m_statesFresh.store(true);
        WakeGui();
      }
      lock.lock();
    }
  }

  MonitorRefs& m_refs;
  const MonitorSource m_source;
  const int m_instanceNumber;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<bool> m_openWanted{false};
  std::atomic<uint64_t> m_states{0};
  std::atomic<bool> m_statesFresh{false};
  std::atomic<bool> m_finished{false};
  // GUI thread. The owner may delete the dialog with itself, hence the guards.
  const QPointer<QWidget> m_owner;
  std::unique_ptr<QSocketNotifier> m_notifier;
  QPointer<QuilexMonitor> m_dialog;
  std::thread m_thread;
};

}  // namespace

struct IoMonitor::Impl {
  MonitorRefs refs;
  // Every MonThread not yet joined; only the GUI thread touches the list.
  std::vector<std::unique_ptr<MonThread>> threads;

  void ReapFinished() {
    std::erase_if(threads, [](const std::unique_ptr<MonThread>& t) { return t->Finished(); });
  }
};

IoMonitor::IoMonitor() : m_impl(std::make_unique<Impl>()) {}

IoMonitor::~IoMonitor() { StopMonitor(); }

void IoMonitor::StartMonitor(const MonitorSource& source, int instanceNumber, QWidget* owner) {
  Impl& d = *m_impl;
  d.ReapFinished();
  if (d.refs.thread.load() != nullptr && d.refs.dialog.load() != nullptr) {
    MonThread* open = d.refs.dialog.load();
    for (const auto& thread : d.threads)
      if (thread.get() == open) thread->Raise();
    return;
  }
  auto thread = std::make_unique<MonThread>(d.refs, source, instanceNumber, owner);
  d.refs.thread.store(thread.get());
  thread->Start();
  d.threads.push_back(std::move(thread));
}

void IoMonitor::StopMonitor() {
  Impl& d = *m_impl;
  for (auto& thread : d.threads) thread->RequestStop();
  for (auto& thread : d.threads) thread->Stop();
  d.threads.clear();
  d.refs.thread.store(nullptr);
  d.refs.dialog.store(nullptr);
}

bool IoMonitor::IsOpen() const { return m_impl->refs.dialog.load() != nullptr; }

}  // namespace quilex
