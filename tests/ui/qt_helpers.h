// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the Qt dialog tests: controls by controlId, the layout
// check, screenshots and the label texts of a dialog.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <cmath>

namespace quilex::testing {

inline QWidget* Control(QWidget* root, int id) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const QVariant v = w->property("controlId");
    if (v.isValid() && v.toInt() == id) return w;
  }
  return nullptr;
}

template <typename T>
T* ControlAs(QWidget* root, int id) {
  return qobject_cast<T*>(Control(root, id));
}

// Whether a line edit shows `text` whole: the room inside its frame and text
// margins, less the line edit's own margin of 2 pixels a side, must take the
// text and the cursor after it; otherwise the edit scrolls and the first
// characters are cut off.
inline bool EditShowsWhole(QLineEdit* edit, const QString& text) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame()
                         ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                         : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  constexpr int kLineEditMargin = 2;
  const int room = contents.width() - edit->textMargins().left() - edit->textMargins().right() -
                   2 * kLineEditMargin;
  const int needed =
      static_cast<int>(std::ceil(QFontMetricsF(edit->font()).horizontalAdvance(text)));
  return needed + 1 <= room;
}

// What is wrong with a dialog's layout: a control outside the dialog, two
// controls that overlap or touch (group boxes and bars frame others and are
// left out), a caption cut off, a wrapped label too low for its text, an edit
// too narrow for the longest text it takes (its maximum length of "W", the
// widest letter).
inline QStringList LayoutProblems(QWidget* window) {
  // A dialog made from a template holds its controls in a page of that size.
  QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("templateContent"));
  if (dialog == nullptr) dialog = window;
  QStringList problems;
  QList<QWidget*> controls;
  for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QGroupBox*>(w) != nullptr) continue;
    if (qobject_cast<QFrame*>(w) != nullptr && qobject_cast<QLabel*>(w) == nullptr &&
        qobject_cast<QPlainTextEdit*>(w) == nullptr)
      continue;
    controls.push_back(w);
    if (!dialog->rect().contains(w->geometry())) problems << w->objectName() + " outside";
    QString text;
    auto* label = qobject_cast<QLabel*>(w);
    if (label != nullptr && !label->wordWrap()) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    if (!text.trimmed().isEmpty() && w->sizeHint().width() > w->width())
      problems
          << QStringLiteral("%1 cut: %2 > %3").arg(text).arg(w->sizeHint().width()).arg(w->width());
    if (label != nullptr && label->wordWrap() &&
        label->heightForWidth(label->width()) > label->height())
      problems << label->text() + " too low";
    auto* edit = qobject_cast<QLineEdit*>(w);
    constexpr int kNoLimit = 32767;
    if (edit != nullptr && !edit->isReadOnly() && edit->maxLength() < kNoLimit &&
        !EditShowsWhole(edit, QString(edit->maxLength(), QLatin1Char('W'))))
      problems << QStringLiteral("%1 too narrow for %2 characters")
                      .arg(edit->objectName())
                      .arg(edit->maxLength());
  }
  // A button without a caption is a bare indicator; a row of them (the I/O
  // monitor's pin lamps) is meant to read as one strip, so they may touch
  // each other.
  const auto bareIndicator = [](QWidget* w) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    return button != nullptr && button->text().trimmed().isEmpty();
  };
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j)
      if (controls[i]->geometry().intersects(controls[j]->geometry()))
        problems << controls[i]->objectName() + " overlaps " + controls[j]->objectName();
      else if (controls[i]->geometry().adjusted(-1, -1, 1, 1).intersects(controls[j]->geometry()) &&
               !(bareIndicator(controls[i]) && bareIndicator(controls[j])))
        problems << controls[i]->objectName() + " touches " + controls[j]->objectName();
  return problems;
}

inline QStringList LabelTexts(QWidget* root) {
  QStringList texts;
  for (QLabel* l : root->findChildren<QLabel*>()) texts << l->text();
  for (QGroupBox* g : root->findChildren<QGroupBox*>()) texts << g->title();
  return texts;
}

// Written only when QUILEX_SCREENSHOT_DIR names a folder.
inline void SaveScreenshot(QWidget* w, const char* name) {
  const QByteArray dir = qgetenv("QUILEX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  QApplication::processEvents();
  w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

}  // namespace quilex::testing
