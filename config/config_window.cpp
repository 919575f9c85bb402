// SPDX-License-Identifier: GPL-2.0-or-later
// The main window of quilex-config. The plug-in's dialog is its first page,
// unchanged: its OK still validates and its Cancel still discards; the window
// only decides what happens around them (the conflict question, the unsaved
// question, closing). Every edit in the dialog is previewed, without taking
// it, for the pin map, the unsaved mark and the note on what waits for the
// host's next start.
#include "config/config_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/pin_map_page.h"
#include "config/texts.h"
#include "device/board.h"

namespace quilex::config {

ConfigWindow::ConfigWindow(PluginSettings& settings, const UiContext& context,
                           const QString& profile, bool readOnly)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_saved(settings),
      m_readOnly(readOnly),
      m_page(std::make_unique<ConfigDialogPage>(settings, context)) {
  setObjectName(QString::fromLatin1(kConfigWindowName));
  setWindowTitle(TitleFor(profile, context.instanceNumber, readOnly));

  m_dialog = &m_page->Dialog();
  const QSize full = m_page->FullSize();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("pages"));
  layout->addWidget(m_tabs);

  auto* settingsPage = new QWidget;
  settingsPage->setObjectName(QStringLiteral("settingsPage"));
  auto* pageLayout = new QVBoxLayout(settingsPage);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  // Its own window until now; from here on a page of this one.
  m_dialog->setParent(settingsPage, Qt::Widget);
  pageLayout->addWidget(m_dialog, 1);
  m_connectNote = new QLabel(settingsPage);
  m_connectNote->setObjectName(QStringLiteral("takesEffectNote"));
  m_connectNote->setWordWrap(true);
  m_connectNote->setContentsMargins(6, 2, 6, 2);
  pageLayout->addWidget(m_connectNote);
  m_tabs->addTab(settingsPage, QStringLiteral("Settings"));

  m_pinMap = new PinMapPage;
  m_tabs->addTab(m_pinMap, QStringLiteral("Pin map"));

  // After the dialog's own connections, so a sub-dialog has closed and its
  // values are taken by the time these run.
  for (auto* edit : m_dialog->findChildren<QLineEdit*>())
    connect(edit, &QLineEdit::textChanged, this, [this] { Refresh(); });
  for (auto* button : m_dialog->findChildren<QAbstractButton*>()) {
    connect(button, &QAbstractButton::toggled, this, [this] { Refresh(); });
    connect(button, &QAbstractButton::clicked, this, [this] { Refresh(); });
  }
  connect(m_dialog, &QDialog::accepted, this, [this] { DialogAccepted(); });
  connect(m_dialog, &QDialog::rejected, this, [this] { DialogRejected(); });
  Refresh();

  // The dialog's full size with the tabs and the note around it, within the
  // screen; smaller, the dialog's page scrolls.
  QSize wanted = full + QSize(40, 120);
  if (QScreen* screen = this->screen()) {
    const QSize room = screen->availableGeometry().size().shrunkBy(QMargins(4, 36, 4, 4));
    wanted = wanted.boundedTo(room);
  }
  resize(wanted);
}

ConfigWindow::~ConfigWindow() = default;

QString ConfigWindow::TitleFor(const QString& profile, int instanceNumber, bool readOnly) {
  const QFileInfo file(profile);
  QString title = file.fileName() + QStringLiteral("[*] (") +
                  QDir::toNativeSeparators(file.absolutePath()) + QStringLiteral(") - Quilex") +
                  QString::number(instanceNumber);
  if (readOnly) title += QStringLiteral(" - read-only");
  return title + QStringLiteral(" - quilex-config");
}

int ConfigWindow::AddPage(QWidget* page, const QString& title) {
  return m_tabs->addTab(page, title);
}

PluginSettings ConfigWindow::Current() const { return m_page->Preview(); }

bool ConfigWindow::HasUnsavedChanges() const {
  if (m_readOnly) return false;
  bool allPass = true;
  const PluginSettings now = m_page->Preview(&allPass);
  return !allPass || now != m_saved;
}

void ConfigWindow::Refresh() {
  const PluginSettings now = Current();
  m_pinMap->Show(now);
  setWindowModified(HasUnsavedChanges());
  const QString note = QString::fromLatin1(kTakesEffectAtConnect);
  m_connectNote->setText(SameConnectSetUp(now, m_saved)
                             ? note
                             : QStringLiteral("<b>Changed here:</b> ") + note.toHtmlEscaped());
}

void ConfigWindow::BackToDialog() {
  m_dialog->show();
  m_dialog->setFocus();
}

void ConfigWindow::DialogAccepted() {
  // The dialog's OK passed: its values are taken, the held ones not yet
  // written back.
  const PinMap map = PinMapFromSettings(Current());
  if (!m_readOnly && !map.conflicts.empty()) {
    QStringList lines;
    for (const BoardConflict& c : map.conflicts) lines << QString::fromStdString(c.text);
    QMessageBox box(
        QMessageBox::Warning, windowTitle().remove(QStringLiteral("[*]")),
        QStringLiteral("The pin map has %1 conflict(s). Save anyway?").arg(map.conflicts.size()),
        QMessageBox::NoButton, this);
    box.setObjectName(QString::fromLatin1(kConflictQuestionName));
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    QPushButton* save = box.addButton(QStringLiteral("Save anyway"), QMessageBox::AcceptRole);
    QPushButton* back =
        box.addButton(QStringLiteral("Back to the settings"), QMessageBox::RejectRole);
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    if (box.clickedButton() != save) {
      BackToDialog();
      m_tabs->setCurrentWidget(m_pinMap);
      return;
    }
  }
  m_page->Commit();
  m_closing = true;
  QDialog::accept();
}

ConfigWindow::Leave ConfigWindow::AskUnsaved() {
  QMessageBox box(QMessageBox::Question, windowTitle().remove(QStringLiteral("[*]")),
                  QStringLiteral("The settings have changes that are not saved."),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QString::fromLatin1(kUnsavedQuestionName));
  box.setInformativeText(QStringLiteral("Save them to the profile, or discard them?"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return Leave::Save;
    case QMessageBox::Discard:
      return Leave::Discard;
    default:
      return Leave::Stay;
  }
}

void ConfigWindow::DialogRejected() {
  // Cancel or Escape in the dialog: the same as closing the window.
  reject();
  if (!m_closing) BackToDialog();
}

void ConfigWindow::reject() {
  if (m_closing) return;
  if (HasUnsavedChanges()) {
    switch (AskUnsaved()) {
      case Leave::Stay:
        return;
      case Leave::Save:
        // Through the dialog's OK, with its checks and the conflict question.
        BackToDialog();
        m_tabs->setCurrentIndex(0);
        m_dialog->accept();
        return;
      case Leave::Discard:
        break;
    }
  }
  m_closing = true;
  QDialog::reject();
}

void ConfigWindow::closeEvent(QCloseEvent* event) {
  if (!m_closing) reject();
  if (m_closing) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace quilex::config
