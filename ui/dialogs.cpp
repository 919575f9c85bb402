// SPDX-License-Identifier: GPL-2.0-or-later
// Qt views of the editing dialogs and About boxes: each sets up its template,
// puts its caption in, wires its buttons, and leaves every value to its model.
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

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

// Sizes a dialog made by FitTemplateToScreen for its screen: now from a usual
// frame, and once shown from the frame the window really has.
class ScreenFit final : public QObject {
 public:
  ScreenFit(QDialog& dialog, QScrollArea& scroll, QSize full)
      : QObject(&dialog), m_dialog(dialog), m_scroll(scroll), m_full(full) {
    dialog.installEventFilter(this);
    // A timer of its own rather than a single shot: it goes with the dialog,
    // and no timer of the plug-in's code outlives the module.
    m_refit.setSingleShot(true);
    connect(&m_refit, &QTimer::timeout, this, [this] {
      Apply();
      if (++m_refits == 1) m_refit.start(500);
    });
    // A control that takes the focus (Tab, a failed check selecting its
    // edit) is scrolled into sight.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now != nullptr && m_scroll.widget() != nullptr && m_scroll.widget()->isAncestorOf(now))
        m_scroll.ensureWidgetVisible(now);
    });
    Apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Once shown, and again when the window manager has put its frame around it.
    if (watched == &m_dialog && event->type() == QEvent::Show) {
      m_refits = 0;
      m_refit.start(0);
    }
    return false;
  }

 private:
  void Apply() {
    if (!m_dialog.isWindow()) {
      // A page of another window (quilex-config's): that window fits the
      // screen, and the page scrolls inside whatever room it is given.
      m_scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      m_scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      m_dialog.setMinimumSize(QSize(200, 150));
      const int bar = m_scroll.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_scroll);
      m_dialog.setMaximumSize(m_full + QSize(bar, bar));
      return;
    }
    QScreen* screen = m_dialog.screen();
    if (screen == nullptr) {
      m_dialog.setFixedSize(m_full);
      return;
    }
    const bool shown = m_dialog.isVisible() && m_dialog.windowHandle() != nullptr;
    QMargins frame = shown ? m_dialog.windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) {
      // Before the window manager has framed it: a title bar and thin borders.
      const int border = 4;
      const int title =
          std::max(32, m_dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
      frame = QMargins(border, title, border, border);
    }
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(frame);
    const bool fits = m_full.width() <= room.width() && m_full.height() <= room.height();
    // At full size no bar shows, not even for a moment while the layout settles.
    const Qt::ScrollBarPolicy bars = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_scroll.setHorizontalScrollBarPolicy(bars);
    m_scroll.setVerticalScrollBarPolicy(bars);
    if (fits) {
      m_dialog.setMinimumSize(m_full);
      m_dialog.setMaximumSize(m_full);
      m_dialog.resize(m_full);
    } else {
      // A bar across one side takes room from the other.
      const int bar = m_scroll.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_scroll);
      QSize wanted = m_full;
      const bool tooHigh = m_full.height() > room.height();
      const bool tooWide = m_full.width() + (tooHigh ? bar : 0) > room.width();
      if (tooHigh) wanted.rwidth() += bar;
      if (tooWide) wanted.rheight() += bar;
      wanted = wanted.boundedTo(room);
      m_dialog.setMinimumSize(wanted.boundedTo(QSize(200, 150)));
      m_dialog.setMaximumSize(m_full + QSize(bar, bar));
      m_dialog.resize(wanted);
    }
    if (!shown) return;  // placed when shown
    const QRect outer(m_dialog.pos(), m_dialog.size().grownBy(frame));
    const auto clamp = [](int at, int lo, int extent, int roomExtent) {
      return std::max(lo, std::min(at, lo + roomExtent - extent));
    };
    const QPoint inside(clamp(outer.x(), area.x(), outer.width(), area.width()),
                        clamp(outer.y(), area.y(), outer.height(), area.height()));
    if (inside != outer.topLeft()) m_dialog.move(inside);
  }

  QDialog& m_dialog;
  QScrollArea& m_scroll;
  const QSize m_full;
  QTimer m_refit;
  int m_refits = 0;
};

}  // namespace

void FitTemplateToScreen(QDialog& dialog) {
  const QSize full = dialog.size();
  // The page takes the controls in the dialog's own window, so that their
  // focus order and geometry stay as the template made them.
  auto* content = new QWidget(&dialog);
  content->setObjectName(QString::fromLatin1(kTemplateContentName));
  content->setFixedSize(full);
  for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == content || child->isWindow()) continue;
    const QRect at = child->geometry();
    const bool hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
    child->setParent(content);
    child->setGeometry(at);
    child->setVisible(!hidden);
  }
  auto* scroll = new QScrollArea(&dialog);
  scroll->setObjectName(QStringLiteral("templateScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(false);
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(scroll);
  new ScreenFit(dialog, *scroll, full);
}

// No system menu and so no close box: the dialog ends through OK, Cancel or Escape.
CQuilexCfg_dlg::CQuilexCfg_dlg(ConfigDialogModel& model, PluginSettings& settings,
                               const UiContext& context)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      m_model(model),
      m_settings(settings),
      m_context(context) {
  Ui::CQuilexCfg_dlg ui;
  ui.setupUi(this);
  FitTemplateToScreen(*this);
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
  FitTemplateToScreen(*this);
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
  FitTemplateToScreen(*this);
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
  FitTemplateToScreen(*this);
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

struct ConfigDialogPage::Impl {
  Impl(PluginSettings& settings, const UiContext& context)
      : model(settings), dialog(new CQuilexCfg_dlg(model, settings, context)) {
    if (auto* content = dialog->findChild<QWidget*>(QString::fromLatin1(kTemplateContentName)))
      full = content->size();
  }
  ~Impl() { delete dialog.data(); }
  ConfigDialogModel model;
  // Owned here until the owner's window takes it as a child, then by that
  // window (deleted with it); the guard sees which.
  QPointer<CQuilexCfg_dlg> dialog;
  QSize full;
};

ConfigDialogPage::ConfigDialogPage(PluginSettings& settings, const UiContext& context)
    : m_impl(std::make_unique<Impl>(settings, context)) {}

ConfigDialogPage::~ConfigDialogPage() = default;

QDialog& ConfigDialogPage::Dialog() { return *m_impl->dialog; }

QSize ConfigDialogPage::FullSize() const { return m_impl->full; }

PluginSettings ConfigDialogPage::Preview(bool* allPass) const {
  return m_impl->model.Preview(m_impl->dialog->Controls(), allPass);
}

void ConfigDialogPage::Commit() { m_impl->model.Commit(); }

bool ShowConfigDialog(PluginSettings& settings, const UiContext& context) {
  ConfigDialogModel model(settings);
  CQuilexCfg_dlg dialog(model, settings, context);
  if (dialog.exec() != QDialog::Accepted) return false;
  model.Commit();
  return true;
}

}  // namespace quilex
