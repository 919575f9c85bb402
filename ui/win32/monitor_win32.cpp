// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O monitor on Windows: each start runs a thread of its own (MonThread)
// whose modal loop shows template 4015 with no parent window, so the host and
// its update cycle go on while it is open. A 100 ms window timer copies the
// pin states from the source's atomic words into the 55 indicators. The host's
// thread stops it by posting to the dialog and waiting for the thread.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/dialog_texts.h"
#include "ui/ui_api.h"
#include "ui/win32/win32_views.h"

namespace quilex {
namespace {

constexpr int kMonitorTemplateId = 4015;
constexpr UINT_PTR kRefreshTimerId = 1;
constexpr UINT kRefreshPeriodMs = 100;
// Posted by the host's thread: close the dialog, the plug-in stops.
constexpr UINT kStopMessage = WM_APP + 1;

class MonThread;

// MonitorThreadRef and MonitorDialogRef. The dialog reference names the
// thread whose dialog is open: a thread claims it with one compare-and-set
// before it makes its dialog, so two overlapping starts open one window.
struct MonitorRefs {
  std::atomic<MonThread*> thread{nullptr};
  std::atomic<MonThread*> dialog{nullptr};
};

// One start of the monitor. The object belongs to IoMonitor, which deletes
// it only after its thread has ended; the thread uses it until then.
class MonThread {
 public:
  MonThread(MonitorRefs& refs, const MonitorSource& source, int instanceNumber)
      : m_refs(refs), m_source(source), m_caption(MonitorCaption(instanceNumber)) {}
  ~MonThread() {
    if (m_thread != nullptr) CloseHandle(m_thread);
  }
  MonThread(const MonThread&) = delete;
  MonThread& operator=(const MonThread&) = delete;

  // Not suspended, default stack size, default security. The thread holds a
  // reference to the module it runs in and drops it as it ends, so that a
  // host that unloads the DLL while the monitor is open cannot unmap its
  // code under it.
  bool Start() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&MonThread::ThreadMain), &module))
      return false;
    m_module = module;
    m_thread = CreateThread(nullptr, 0, &MonThread::ThreadMain, this, 0, nullptr);
    if (m_thread == nullptr) {
      FreeLibrary(module);
      return false;
    }
    return true;
  }

  // Host's thread: the dialog closes (now, or as soon as it opens) and the
  // thread ends without reading the source again.
  void RequestStop() {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    if (m_window != nullptr) PostMessageA(m_window, kStopMessage, 0, 0);
  }

  void Join() {
    if (m_thread != nullptr) WaitForSingleObject(m_thread, INFINITE);
  }

  bool Finished() const {
    return m_thread == nullptr || WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0;
  }

 private:
  static DWORD WINAPI ThreadMain(LPVOID self) {
    auto* thread = static_cast<MonThread*>(self);
    const HMODULE module = thread->m_module;
    thread->Run();
    FreeLibraryAndExitThread(module, 0);
  }

  void Run() {
    MonThread* none = nullptr;
    if (!StopRequested() && m_refs.dialog.compare_exchange_strong(none, this)) {
      {
        // Activation contexts are per thread: this one needs its own.
        win32ui::ManifestScope manifest;
        DialogBoxParamA(win32ui::ResourceModule(), MAKEINTRESOURCEA(kMonitorTemplateId), nullptr,
                        &MonThread::DialogProc, reinterpret_cast<LPARAM>(this));
      }
      MonThread* self = this;
      m_refs.dialog.compare_exchange_strong(self, nullptr);
    }
    // MonThread's exit: the thread reference goes, unless a newer start
    // already replaced it.
    MonThread* self = this;
    m_refs.thread.compare_exchange_strong(self, nullptr);
  }

  bool StopRequested() {
    std::lock_guard lock(m_mutex);
    return m_stop;
  }

  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      return reinterpret_cast<MonThread*>(lParam)->Opened(dialog);
    }
    auto* self = reinterpret_cast<MonThread*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (self == nullptr) return FALSE;
    switch (message) {
      case WM_TIMER:
        if (wParam != kRefreshTimerId) return FALSE;
        self->Refresh(dialog);
        return TRUE;
      case WM_COMMAND:
        // OK; Escape and the close box arrive as IDCANCEL.
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return FALSE;
        self->Close(dialog, LOWORD(wParam));
        return TRUE;
      case kStopMessage:
        self->Close(dialog, IDCANCEL);
        return TRUE;
      default:
        return FALSE;
    }
  }

  INT_PTR Opened(HWND dialog) {
    SetWindowTextA(dialog, m_caption.c_str());
    SetTimer(dialog, kRefreshTimerId, kRefreshPeriodMs, nullptr);
    bool stop = false;
    {
      std::lock_guard lock(m_mutex);
      stop = m_stop;
      if (!stop) m_window = dialog;
    }
    if (stop) Close(dialog, IDCANCEL);
    return TRUE;  // the default focus
  }

  void Close(HWND dialog, WORD result) {
    {
      std::lock_guard lock(m_mutex);
      m_window = nullptr;  // nothing is posted to it from here on
    }
    KillTimer(dialog, kRefreshTimerId);
    EndDialog(dialog, result);
  }

  // One tick. Unplugged (Active 0): the indicators keep what they showed.
  // An indicator is only written when it differs, so that nothing flickers
  // and a click shows until this tick puts the device's state back.
  void Refresh(HWND dialog) const {
    if (m_source.active == nullptr || m_source.inputBitsLow == nullptr ||
        m_source.inputBitsHigh == nullptr || !m_source.active->load())
      return;
    const uint64_t states =
        MonitorStates(m_source.inputBitsLow->load(), m_source.inputBitsHigh->load());
    for (int pin = 1; pin <= kMonitorPins; ++pin) {
      const WPARAM want = ((states >> (pin - 1)) & 1u) != 0 ? BST_CHECKED : BST_UNCHECKED;
      const int id = MonitorIndicatorId(pin);
      if (static_cast<WPARAM>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0)) != want)
        SendDlgItemMessageA(dialog, id, BM_SETCHECK, want, 0);
    }
  }

  MonitorRefs& m_refs;
  const MonitorSource m_source;
  const std::string m_caption;
  HMODULE m_module = nullptr;
  HANDLE m_thread = nullptr;
  std::mutex m_mutex;
  bool m_stop = false;      // guarded by m_mutex
  HWND m_window = nullptr;  // guarded by m_mutex: the open dialog
};

}  // namespace

struct IoMonitor::Impl {
  MonitorRefs refs;
  // Every MonThread whose thread may still run; only the host's thread
  // touches the list.
  std::vector<std::unique_ptr<MonThread>> threads;

  void ReapFinished() {
    std::erase_if(threads, [](const std::unique_ptr<MonThread>& t) { return t->Finished(); });
  }
};

IoMonitor::IoMonitor() : m_impl(std::make_unique<Impl>()) {}

IoMonitor::~IoMonitor() { StopMonitor(); }

// The owner is a Qt window on Linux; on Windows the monitor has no parent.
void IoMonitor::StartMonitor(const MonitorSource& source, int instanceNumber, QWidget* /*owner*/) {
  Impl& d = *m_impl;
  d.ReapFinished();
  if (d.refs.thread.load() != nullptr && d.refs.dialog.load() != nullptr) return;
  auto thread = std::make_unique<MonThread>(d.refs, source, instanceNumber);
  d.refs.thread.store(thread.get());
  if (!thread->Start()) {
    MonThread* self = thread.get();
    d.refs.thread.compare_exchange_strong(self, nullptr);
    return;
  }
  d.threads.push_back(std::move(thread));
}

void IoMonitor::StopMonitor() {
  Impl& d = *m_impl;
  // A thread that has ended takes no request: one ended by the process's
  // exit may have left its lock held.
  for (auto& thread : d.threads)
    if (!thread->Finished()) thread->RequestStop();
  for (auto& thread : d.threads) thread->Join();
  d.threads.clear();
  d.refs.thread.store(nullptr);
  d.refs.dialog.store(nullptr);
}

bool IoMonitor::IsOpen() const { return m_impl->refs.dialog.load() != nullptr; }

}  // namespace quilex
