// SPDX-License-Identifier: GPL-2.0-or-later
// What the plug-in's menu commands open: the configuration dialog (modal, on
// the host's UI thread) and the I/O monitor (one at a time, refreshed from a
// thread of its own). The Qt views and the toolkit-free exchange live in ui/.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QDialog;
class QSize;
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

// The configuration dialog as a page of another window (quilex-config's):
// the same dialog, controls and OK/Cancel behaviour as ShowConfigDialog's,
// not run modally. Its owner puts Dialog() into its own layout (it becomes
// a child widget there, and scrolls inside the room it gets) and follows
// its accepted and rejected signals: accepted means OK's checks passed.
class ConfigDialogPage {
 public:
  ConfigDialogPage(PluginSettings& settings, const UiContext& context);
  ~ConfigDialogPage();
  ConfigDialogPage(const ConfigDialogPage&) = delete;
  ConfigDialogPage& operator=(const ConfigDialogPage&) = delete;

  QDialog& Dialog();
  // The dialog's size as its template lays it out.
  QSize FullSize() const;
  // The settings as OK would leave them with the controls as they are,
  // changing nothing (each control taken on its own; one that would not pass
  // keeps its last taken value). allPass: whether every control would pass.
  PluginSettings Preview(bool* allPass = nullptr) const;
  // After accepted: writes the held fields back to the settings.
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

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
