// The I/O monitor. Widgets may only live on the GUI thread, so the monitor's
// own thread (MonThread) runs the 100 ms refresh: it loads Active and the two
// input words atomically, keeps the 55 states in an atomic word and asks the
// dialog on the GUI thread, by a queued call without arguments, to show them.
// Nothing but std atomics and mutexes carries data between the threads.
#include "ui/monitor.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/dialog_texts.h"
#include "ui/ui_api.h"
#include "ui/ui_dialog_4015.h"

namespace quilex {

QuilexMonitor::QuilexMonitor(int instanceNumber) : QDialog(nullptr) {
  Ui::QuilexMonitor ui;
  ui.setupUi(this);
  setFixedSize(size());
  setWindowTitle(QString::fromLatin1(MonitorCaption(instanceNumber).c_str()));
  // The template's one-blank captions do not survive uic, which drops
  // whitespace-only strings.
  for (int pin = 1; pin <= kMonitorPins; ++pin) {
    const QString name = QStringLiteral("radio_%1").arg(MonitorIndicatorId(pin));
    if (auto* indicator = findChild<QAbstractButton*>(name))
      indicator->setText(QStringLiteral(" "));
  }
  if (auto* ok = findChild<QAbstractButton*>(QStringLiteral("button_1")))
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
}

QuilexMonitor::~QuilexMonitor() = default;

void QuilexMonitor::ShowStates(uint64_t states) {
  for (int pin = 1; pin <= kMonitorPins; ++pin) {
    const QString name = QStringLiteral("radio_%1").arg(MonitorIndicatorId(pin));
    if (auto* indicator = findChild<QAbstractButton*>(name))
      indicator->setChecked(((states >> (pin - 1)) & 1u) != 0);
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

// The GUI-thread end of one MonThread: the target of its queued calls.
class MonitorBridge final : public QObject {
  Q_OBJECT
 public:
  explicit MonitorBridge(MonThread& owner) : m_owner(owner) {}
  Q_INVOKABLE void openDialog();
  Q_INVOKABLE void refresh();

 private:
  MonThread& m_owner;
};

class MonThread {
 public:
  MonThread(MonitorRefs& refs, const MonitorSource& source, int instanceNumber)
      : m_refs(refs),
        m_source(source),
        m_instanceNumber(instanceNumber),
        m_bridge(std::make_unique<MonitorBridge>(*this)) {}
  ~MonThread() { Join(); }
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

  // GUI thread from here on.
  void OpenDialog() {
    if (StopRequested() || m_dialog) return;
    m_dialog = std::make_unique<QuilexMonitor>(m_instanceNumber);
    QObject::connect(m_dialog.get(), &QDialog::finished, m_bridge.get(), [this] { Closed(); });
    m_dialog->show();
  }

  void Refresh() {
    if (m_dialog) m_dialog->ShowStates(m_states.load());
  }

  // The plug-in stops: no more reads of the source once this returns.
  void Stop() {
    RequestStop();
    Join();
    if (m_dialog) {
      QObject::disconnect(m_dialog.get(), nullptr, m_bridge.get(), nullptr);
      m_dialog.reset();
    }
    ReleaseDialogRef();
  }

 private:
  bool StopRequested() {
    std::lock_guard lock(m_mutex);
    return m_stop;
  }

  // OK, the close box or Escape: the dialog goes, then the thread ends.
  void Closed() {
    if (m_dialog) m_dialog.release()->deleteLater();  // we are inside its signal
    ReleaseDialogRef();
    RequestStop();
  }

  void ReleaseDialogRef() {
    MonThread* self = this;
    m_refs.dialog.compare_exchange_strong(self, nullptr);
  }

  void Run() {
    MonThread* none = nullptr;
    if (m_refs.dialog.compare_exchange_strong(none, this)) {
      QMetaObject::invokeMethod(m_bridge.get(), "openDialog", Qt::QueuedConnection);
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
        QMetaObject::invokeMethod(m_bridge.get(), "refresh", Qt::QueuedConnection);
      }
      lock.lock();
    }
  }

  MonitorRefs& m_refs;
  const MonitorSource m_source;
  const int m_instanceNumber;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<uint64_t> m_states{0};
  std::atomic<bool> m_finished{false};
  std::unique_ptr<MonitorBridge> m_bridge;  // GUI thread
  std::unique_ptr<QuilexMonitor> m_dialog;  // GUI thread
  std::thread m_thread;
};

void MonitorBridge::openDialog() { m_owner.OpenDialog(); }
void MonitorBridge::refresh() { m_owner.Refresh(); }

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

void IoMonitor::StartMonitor(const MonitorSource& source, int instanceNumber) {
  Impl& d = *m_impl;
  d.ReapFinished();
  if (d.refs.thread.load() != nullptr && d.refs.dialog.load() != nullptr) return;
  auto thread = std::make_unique<MonThread>(d.refs, source, instanceNumber);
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

#include "monitor.moc"
