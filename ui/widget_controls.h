// The exchange's view of a Qt dialog: controls found by their "controlId"
// property, 8-bit text as Latin-1, and the warning box of a failed take.
#pragma once

#include <QHash>
#include <QString>

#include "ui/exchange.h"

class QWidget;

namespace quilex {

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
// longer text that was put there (its take then fails with the message).
void LimitMessageEdit(QWidget* edit);

}  // namespace quilex
