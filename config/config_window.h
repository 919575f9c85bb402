// SPDX-License-Identifier: GPL-2.0-or-later
// quilex-config's main window: pages in tabs, the plug-in's own configuration
// dialog first (as it is, with its OK and Cancel), the pin map second, and
// any page a part of the program adds. The title names the profile and the
// board and marks unsaved changes; closing with unsaved changes asks; OK with
// conflicts on the pin map asks before the window closes to save.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "settings/plugin_settings.h"
#include "ui/ui_api.h"

class QLabel;
class QTabWidget;

namespace quilex::config {

class PinMapPage;

// The object name of the window and of its question boxes, for scripts.
inline constexpr const char* kConfigWindowName = "QuilexConfigWindow";
inline constexpr const char* kUnsavedQuestionName = "unsavedChanges";
inline constexpr const char* kConflictQuestionName = "saveWithConflicts";

class ConfigWindow final : public QDialog {
  Q_OBJECT
 public:
  // settings: what the dialog edits (and what it is compared with for the
  // unsaved mark). profile: the file's path, for the title.
  ConfigWindow(PluginSettings& settings, const UiContext& context, const QString& profile,
               bool readOnly);
  ~ConfigWindow() override;

  // Adds a page after the others; the window owns it. Returns its tab index.
  int AddPage(QWidget* page, const QString& title);
  QTabWidget& Pages() { return *m_tabs; }
  QDialog& SettingsDialog() { return *m_dialog; }
  PinMapPage& PinMapView() { return *m_pinMap; }

  // The settings as the dialog's controls have them now (nothing is taken).
  PluginSettings Current() const;
  bool HasUnsavedChanges() const;
  // The title for a profile and board, with Qt's [*] for the unsaved mark.
  static QString TitleFor(const QString& profile, int instanceNumber, bool readOnly);

 public slots:
  // Escape outside the dialog's page: the same as the close box.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Leave { Save, Discard, Stay };
  void Refresh();
  void DialogAccepted();
  void DialogRejected();
  Leave AskUnsaved();
  void BackToDialog();

  const PluginSettings m_saved;  // as loaded: what the file has
  bool m_readOnly;
  std::unique_ptr<ConfigDialogPage> m_page;
  QDialog* m_dialog = nullptr;
  PinMapPage* m_pinMap = nullptr;
  QTabWidget* m_tabs = nullptr;
  QLabel* m_connectNote = nullptr;
  bool m_closing = false;
};

}  // namespace quilex::config
