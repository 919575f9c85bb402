// SPDX-License-Identifier: GPL-2.0-or-later
// Qt views of the editing dialogs and About boxes: each sets up its template,
// puts its caption in, wires its buttons, and leaves every value to its model.
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QUrl>

#include "ui/dialog_models.h"
#include "ui/help_launcher.h"
#include "ui/logos.h"
#include "ui/ui_dialog_4016.h"
#include "ui/ui_dialog_4024.h"
#include "ui/ui_dialog_4025.h"
#include "ui/ui_dialog_4026.h"
#include "ui/ui_dialog_4027.h"
#include "ui/ui_dialog_4028.h"
#include "ui/widget_controls.h"

namespace quilex {
namespace {

QAbstractButton* ButtonOf(const WidgetControls& controls, int id) {
  return qobject_cast<QAbstractButton*>(controls.Find(id));
}

template <typename Fn>
void OnClicked(QDialog* dialog, const WidgetControls& controls, int id, Fn fn) {
  if (QAbstractButton* button = ButtonOf(controls, id))
    QObject::connect(button, &QAbstractButton::clicked, dialog, fn);
}

void WireOkCancel(QDialog* dialog, const WidgetControls& controls) {
  OnClicked(dialog, controls, ids::kOk, [dialog] { dialog->accept(); });
  OnClicked(dialog, controls, ids::kCancel, [dialog] { dialog->reject(); });
}

}  // namespace

// No system menu and so no close box: the dialog ends through OK, Cancel or Escape.
CQuilexCfg_dlg::CQuilexCfg_dlg(ConfigDialogModel& model, PluginSettings& settings,
                               const UiContext& context)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      m_model(model),
      m_settings(settings),
      m_context(context) {
  Ui::CQuilexCfg_dlg ui;
  ui.setupUi(this);
  setFixedSize(size());
  setWindowTitle(FromCodePage(ConfigCaption(context.instanceNumber)));
  m_controls = std::make_unique<WidgetControls>(*this);
  for (int k = 0; k < ids::kMessageEdits; ++k)
    LimitMessageEdit(m_controls->Find(ids::kFirstMessageEdit + k));

  WireOkCancel(this, *m_controls);
  for (int k = 0; k < ids::kEncoderChecks; ++k)
    OnClicked(this, *m_controls, ids::kFirstEncoderCheck + k,
              [this] { m_model.EncoderClicked(*m_controls); });
  OnClicked(this, *m_controls, ids::kHelp, [this] { LaunchHelp(m_context.installFolder); });
  OnClicked(this, *m_controls, ids::kAboutAuthor, [] { ShowAboutBox(Party::Author); });
  OnClicked(this, *m_controls, ids::kAboutDeviceMaker, [] { ShowAboutBox(Party::DeviceMaker); });
  OnClicked(this, *m_controls, ids::kAboutHostMaker, [] { ShowAboutBox(Party::HostMaker); });
  OnClicked(this, *m_controls, ids::kPendantConfig, [this] { OpenPendant(); });
  OnClicked(this, *m_controls, ids::kLcdPwmConfig, [this] { OpenLcdPwm(); });

  m_model.Open(*m_controls);
}

CQuilexCfg_dlg::~CQuilexCfg_dlg() = default;

void CQuilexCfg_dlg::accept() {
  if (m_model.Ok(*m_controls)) QDialog::accept();
}

void CQuilexCfg_dlg::OpenPendant() {
  PendantDialogModel sub(m_settings);
  QuilexPendantCfg_Dlg dialog(sub, m_context.instanceNumber);
  m_model.OpenSubDialog(*m_controls, sub, [&] { return dialog.exec() == QDialog::Accepted; });
}

void CQuilexCfg_dlg::OpenLcdPwm() {
  LcdPwmDialogModel sub(m_settings);
  LCDpwmSetting_Dlg dialog(sub, m_context.instanceNumber);
  m_model.OpenSubDialog(*m_controls, sub, [&] { return dialog.exec() == QDialog::Accepted; });
}

QuilexPendantCfg_Dlg::QuilexPendantCfg_Dlg(PendantDialogModel& model, int instanceNumber)
    : QDialog(nullptr), m_model(model) {
  Ui::QuilexPendantCfg_Dlg ui;
  ui.setupUi(this);
  setFixedSize(size());
  setWindowTitle(FromCodePage(PendantCaption(instanceNumber)));
  m_controls = std::make_unique<WidgetControls>(*this);
  WireOkCancel(this, *m_controls);
  m_model.Open(*m_controls);
}

QuilexPendantCfg_Dlg::~QuilexPendantCfg_Dlg() = default;

void QuilexPendantCfg_Dlg::accept() {
  if (m_model.Ok(*m_controls)) QDialog::accept();
}

LCDpwmSetting_Dlg::LCDpwmSetting_Dlg(LcdPwmDialogModel& model, int instanceNumber)
    : QDialog(nullptr), m_model(model) {
  Ui::LCDpwmSetting_Dlg ui;
  ui.setupUi(this);
  setFixedSize(size());
  setWindowTitle(FromCodePage(LcdPwmCaption(instanceNumber)));
  m_controls = std::make_unique<WidgetControls>(*this);
  WireOkCancel(this, *m_controls);
  // Only letting go of a dragged slider copies it; keyboard moves do not.
  for (int id : {ids::kTextContrastSlider, ids::kBackLightSlider}) {
    if (auto* slider = qobject_cast<QSlider*>(m_controls->Find(id)))
      connect(slider, &QSlider::sliderReleased, this,
              [this, id] { m_model.SliderReleased(id, *m_controls); });
  }
  m_model.Open(*m_controls);
}

LCDpwmSetting_Dlg::~LCDpwmSetting_Dlg() = default;

void LCDpwmSetting_Dlg::accept() {
  if (m_model.Ok(*m_controls)) QDialog::accept();
}

AboutBox::AboutBox(Party party) : QDialog(nullptr), m_party(party) {
  switch (party) {
    case Party::Author: {
      Ui::AboutAuthor_dlg ui;
      ui.setupUi(this);
      break;
    }
    case Party::HostMaker: {
      Ui::AboutHostMaker_dlg ui;
      ui.setupUi(this);
      break;
    }
    case Party::DeviceMaker: {
      Ui::AboutDeviceMaker_dlg ui;
      ui.setupUi(this);
      break;
    }
  }
  setFixedSize(size());
  const AboutParty& about = AboutPartyOf(party);
  setWindowTitle(FromCodePage(AboutCaption(party)));
  WidgetControls controls(*this);
  // The text keeps its CR LF line ends; the edit shows line feeds.
  QString text = FromCodePage(about.text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  controls.SetText(ids::kAboutText, ToCodePage(text));
  if (auto* logo = findChild<QLabel*>(QStringLiteral("logo"))) {
    logo->setPixmap(LogoPixmap(about.logoId));
    logo->setProperty("logoId", about.logoId);
  }
  WireOkCancel(this, controls);
  const QUrl url(FromCodePage(about.url));
  OnClicked(this, controls, about.webButtonId, [url] { QDesktopServices::openUrl(url); });
}

AboutBox::~AboutBox() = default;

void ShowAboutBox(Party party) {
  AboutBox box(party);
  box.exec();
}

bool ShowConfigDialog(PluginSettings& settings, const UiContext& context) {
  ConfigDialogModel model(settings);
  CQuilexCfg_dlg dialog(model, settings, context);
  if (dialog.exec() != QDialog::Accepted) return false;
  model.Commit();
  return true;
}

}  // namespace quilex
