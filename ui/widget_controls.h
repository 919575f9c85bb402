// SPDX-License-Identifier: GPL-2.0-or-later
// The exchange's view of a Qt dialog: controls found by their "controlId"
// property, 8-bit text in the host's code page, and the warning box of a
// failed take.
#pragma once

#include <QHash>
#include <QString>
#include <string>
#include <string_view>

#include "ui/exchange.h"

class QWidget;

namespace quilex {

// The plug-in's 8-bit texts (Windows-1252, settings/code_page.h) as Qt text
// and back; a character the code page has not got becomes '?'.
QString FromCodePage(std::string_view text);
std::string ToCodePage(const QString& text);

class WidgetControls final : public DialogControls {
 public:
  // Indexes every descendant of root that carries a controlId.
  explicit WidgetControls(QWidget& root);

  QWidget* Find(int id) const { return m_controls.value(id, nullptr); }

  bool Checked(int id) const override;
  void SetChecked(int id, bool checked) override;
  std::string Text(int id) const override;
  void SetText(int id, const std::string& text) override;
  int Position(int id) const override;
  void SetPosition(int id, int position) override;
  void ReportFailure(int id, const std::string& message) override;

 private:
  QWidget& m_root;
  QHash<int, QWidget*> m_controls;
};

// Limits a message edit to kMaxMessageChars typed characters, but never cuts a
// longer text that was put there (its take then fails with the message). A
// character the host's code page has not got cannot be typed at all.
void LimitMessageEdit(QWidget* edit);

}  // namespace quilex
