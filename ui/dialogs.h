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

}  // namespace quilex
