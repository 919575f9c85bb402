// SPDX-License-Identifier: GPL-2.0-or-later
// Control access for the exchange over a dialog's widgets.
#include "ui/widget_controls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QValidator>
#include <QWidget>
#include <algorithm>

#include "settings/code_page.h"

namespace quilex {

namespace {

// Refuses any text with a character outside the host's code page, so that a
// message edit never holds what the plug-in cannot keep. Every such
// character is in the basic plane, so one QChar is one character.
class CodePageValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*position*/) const override {
    for (const QChar c : input) {
      if (!Windows1252().ByteOf(c.unicode())) return Invalid;
    }
    return Acceptable;
  }
};

}  // namespace

QString FromCodePage(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

std::string ToCodePage(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

WidgetControls::WidgetControls(QWidget& root) : m_root(root) {
  for (QWidget* w : root.findChildren<QWidget*>()) {
    const QVariant id = w->property("controlId");
    if (id.isValid()) m_controls.insert(id.toInt(), w);
  }
}

bool WidgetControls::Checked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(Find(id));
  return button != nullptr && button->isChecked();
}

void WidgetControls::SetChecked(int id, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Find(id));
  if (button == nullptr || button->isChecked() == checked) return;
  // An exclusive radio button cannot be cleared while it is the checked one;
  // a group with none checked is a state the exchange shows.
  QButtonGroup* group = button->group();
  if (!checked && group != nullptr && group->exclusive()) {
    group->setExclusive(false);
    button->setChecked(false);
    group->setExclusive(true);
  } else if (!checked && button->autoExclusive()) {
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
  } else {
    button->setChecked(checked);
  }
}

std::string WidgetControls::Text(int id) const {
  QWidget* w = Find(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    text = edit->text();
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
    text = box->toPlainText();
  }
  return ToCodePage(text);
}

void WidgetControls::SetText(int id, const std::string& text) {
  QWidget* w = Find(id);
  const QString value = FromCodePage(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // A longer text than the typing limit is shown whole.
    if (edit->maxLength() < value.size()) edit->setMaxLength(static_cast<int>(value.size()));
    edit->setText(value);
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
    box->setPlainText(value);
  }
}

int WidgetControls::Position(int id) const {
  auto* slider = qobject_cast<QSlider*>(Find(id));
  return slider != nullptr ? slider->value() : 0;
}

void WidgetControls::SetPosition(int id, int position) {
  if (auto* slider = qobject_cast<QSlider*>(Find(id))) slider->setValue(position);
}

void WidgetControls::ReportFailure(int id, const std::string& message) {
  QMessageBox::warning(&m_root, m_root.windowTitle(), QString::fromStdString(message),
                       QMessageBox::Ok);
  QWidget* w = Find(id);
  if (w == nullptr) return;
  m_root.activateWindow();
  w->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
}

void LimitMessageEdit(QWidget* widget) {
  auto* edit = qobject_cast<QLineEdit*>(widget);
  if (edit == nullptr) return;
  const int limit = static_cast<int>(kMaxMessageChars);
  edit->setValidator(new CodePageValidator(edit));
  edit->setMaxLength(std::max(limit, static_cast<int>(edit->text().size())));
  // Once an over-long text is shortened, the limit closes in behind it.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
    const int wanted = std::max(limit, static_cast<int>(text.size()));
    if (edit->maxLength() > wanted) edit->setMaxLength(wanted);
  });
}

}  // namespace quilex
