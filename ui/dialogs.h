// SPDX-License-Identifier: GPL-2.0-or-later
// The Qt views of the configuration dialog, its two sub-dialogs and the
// three About boxes. Each is built from its template and forwards its events
// to the toolkit-free model; the monitor lives in ui/monitor.h.
#pragma once

#include <QDialog>
#include <memory>

#include "ui/dialog_texts.h"
#include "ui/ui_api.h"

namespace quilex {

class ConfigDialogModel;
class PendantDialogModel;
class LcdPwmDialogModel;
class WidgetControls;

class CQuilexCfg_dlg final : public QDialog {
  Q_OBJECT
 public:
  CQuilexCfg_dlg(ConfigDialogModel& model, PluginSettings& settings, const UiContext& context);
  ~CQuilexCfg_dlg() override;
  WidgetControls& Controls() { return *m_controls; }

 public slots:
  void accept() override;

 private:
  void OpenPendant();
  void OpenLcdPwm();

  ConfigDialogModel& m_model;
  PluginSettings& m_settings;
  UiContext m_context;
  std::unique_ptr<WidgetControls> m_controls;
};

class QuilexPendantCfg_Dlg final : public QDialog {
  Q_OBJECT
 public:
  QuilexPendantCfg_Dlg(PendantDialogModel& model, int instanceNumber);
  ~QuilexPendantCfg_Dlg() override;

 public slots:
  void accept() override;

 private:
  PendantDialogModel& m_model;
  std::unique_ptr<WidgetControls> m_controls;
};

class LCDpwmSetting_Dlg final : public QDialog {
  Q_OBJECT
 public:
  LCDpwmSetting_Dlg(LcdPwmDialogModel& model, int instanceNumber);
  ~LCDpwmSetting_Dlg() override;

 public slots:
  void accept() override;

 private:
  LcdPwmDialogModel& m_model;
  std::unique_ptr<WidgetControls> m_controls;
};

// One About box; its object name is the party's class name.
class AboutBox final : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(Party party);
  ~AboutBox() override;

 private:
  Party m_party;
};

// Runs an About box modally with no parent window.
void ShowAboutBox(Party party);

// The object name of the widget that holds a template's controls.
inline constexpr const char* kTemplateContentName = "templateContent";

// Called right after setupUi of a template whose controls are placed at fixed
// positions, in place of fixing the dialog at the template's size. The
// controls move, as they are, into a page inside a scroll area that fills the
// dialog. Where the screen's available area has room for the template's size
// with the window's frame, the dialog is fixed at that size and looks as the
// template does; where it has not, the dialog fits the area and the page
// scrolls (following the focus), so that every control, OK among them, can
// be reached. Measured again when the dialog is shown and its frame is known.
void FitTemplateToScreen(QDialog& dialog);

}  // namespace quilex
