// SPDX-License-Identifier: GPL-2.0-or-later
// What the plug-in's menu commands open: the configuration dialog (modal, on
// the host's UI thread) and the I/O monitor (one at a time, refreshed from a
// thread of its own). The Qt views and the toolkit-free exchange live in ui/.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace quilex {

struct PluginSettings;

struct UiContext {
  int instanceNumber = 1;
  std::string installFolder;  // the host's installation folder, no trailing slash
};

// Runs the configuration dialog modally; on OK the held fields are written
// back to settings. Writes nothing to the profile and sends nothing. Returns
// whether it closed with OK (the plug-in does not need it; a program that
// saves on OK only does).
bool ShowConfigDialog(PluginSettings& settings, const UiContext& context);

// What the monitor reads; every word is loaded atomically from its own thread.
struct MonitorSource {
  const std::atomic<bool>* active = nullptr;
  const std::atomic<uint32_t>* inputBitsLow = nullptr;
  const std::atomic<uint32_t>* inputBitsHigh = nullptr;
};

class IoMonitor {
 public:
  IoMonitor();
  ~IoMonitor();  // stops the monitor and waits for its thread
  IoMonitor(const IoMonitor&) = delete;
  IoMonitor& operator=(const IoMonitor&) = delete;

  // Returns at once. The window belongs to `owner` (the host's main window,
  // or none), so it stays above it; a monitor already open is raised instead.
  void StartMonitor(const MonitorSource& source, int instanceNumber, QWidget* owner = nullptr);
  // Closes the dialog and waits for the thread; after this the source is not read.
  void StopMonitor();
  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quilex
