// SPDX-License-Identifier: GPL-2.0-or-later
// The load and save exchanges over a binding table, and the number parsing
// and messages of the dialogs' validation.
#include "ui/exchange.h"

#include <algorithm>
#include <limits>

#include "settings/plugin_settings.h"

namespace quilex {
namespace {

// Moves values between dialog controls and settings records by walking a table of bindings. Both
// directions look up the setting by its key and then branch on the control kind: loading writes to
// the controls, while saving reads them back and checks them before the record changes. Numeric
// edits go through the integer parser, then a width check, then the binding's own range. A failed
// check travels upward as message text, and an empty optional means success.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Replaces only the first occurrence of the marker; a pattern without it comes back unchanged.
std::string Substitute(std::string_view pattern, std::string_view marker, std::string_view value) {
  std::string text(pattern);
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

// The target is passed by value but holds references, so writes through the result reach the
// caller's records.
PluginSettings& RecordOf(const ControlBinding& b, ExchangeTarget target) {
  return b.mode == BindingMode::Direct ? target.direct : target.held;
}

// A missing key is a fault in a binding table; the tests walk every table, so
// here it only has to stay harmless.
const SettingField* FieldOf(const ControlBinding& b) { return FindSetting(b.key); }

void LoadOne(const ControlBinding& b, PluginSettings& record, DialogControls& controls) {
  const SettingField* field = FieldOf(b);
  if (field == nullptr) return;
  switch (b.kind) {
    case ControlKind::Check: {
      int32_t v = field->GetInt(record);
      // A stored 2 passes this check and stays in the record, though it shows unchecked; a later
      // save turns it into 0.
      if (v < 0 || v > 2) {
        field->SetInt(record, 0);
        v = 0;
      }
      controls.SetChecked(b.controlId, v == 1);
      break;
    }
    case ControlKind::Int32:
    case ControlKind::Int16:
    case ControlKind::UInt8:
    case ControlKind::ReadOnly16:
      controls.SetText(b.controlId, std::to_string(field->GetInt(record)));
      break;
    case ControlKind::Text:
      controls.SetText(b.controlId, field->GetText(record));
      break;
    case ControlKind::Trackbar:
      controls.SetPosition(b.controlId, std::clamp(field->GetInt(record), b.min, b.max));
      break;
    case ControlKind::RadioGroup: {
      const int32_t index = field->GetInt(record);
      // Button ids must run consecutively from controlId. An index outside the group, such as -1,
      // leaves every button unchecked.
      for (int i = 0; i < b.radioCount; ++i) controls.SetChecked(b.controlId + i, i == index);
      break;
    }
  }
}

// Reads a numeric edit; returns the failure message, or nothing when the
// number is taken.
std::optional<std::string> TakeNumber(const ControlBinding& b, const SettingField& field,
                                      PluginSettings& record, const DialogControls& controls) {
  const std::optional<int64_t> number = ParseInteger(controls.Text(b.controlId));
  int64_t lo = std::numeric_limits<int32_t>::min();
  int64_t hi = std::numeric_limits<int32_t>::max();
  // The width is tested before the binding's range, so the two give different messages. For an
  // Int16 with range 1 to 100, "40000" gets the not-an-integer message and "200" the range
  // message.
  if (b.kind == ControlKind::Int16 || b.kind == ControlKind::ReadOnly16) {
    lo = std::numeric_limits<int16_t>::min();
    hi = std::numeric_limits<int16_t>::max();
  }
  if (b.kind == ControlKind::UInt8) {
    if (!number || *number < 0 || *number > 255) return std::string(kMsgNotByte);
  } else if (!number || *number < lo || *number > hi) {
    return std::string(kMsgNotInteger);
  }
  // Both branches above return on an empty number, so the dereference is valid here. A numeric
  // binding that leaves min and max at their defaults accepts only 0.
  if (*number < b.min || *number > b.max) return RangeMessage(b.min, b.max);
  // The checks above keep the number within 32 bits, so the cast loses nothing.
  field.SetInt(record, static_cast<int32_t>(*number));
  return std::nullopt;
}

std::optional<std::string> TakeOne(const ControlBinding& b, PluginSettings& record,
                                   const DialogControls& controls) {
  const SettingField* field = FieldOf(b);
  // An unknown key counts as success, so the save goes on to the next binding.
  if (field == nullptr) return std::nullopt;
  switch (b.kind) {
    case ControlKind::Check:
      field->SetInt(record, controls.Checked(b.controlId) ? 1 : 0);
      return std::nullopt;
    case ControlKind::Int32:
    case ControlKind::Int16:
    case ControlKind::UInt8:
    case ControlKind::ReadOnly16:
      return TakeNumber(b, *field, record, controls);
    case ControlKind::Text: {
      std::string text = controls.Text(b.controlId);
      // Twenty characters pass and 21 fail; the record keeps its old text on failure.
      if (text.size() > kMaxMessageChars) return MaxCharsMessage(kMaxMessageChars);
      field->SetText(record, text);
      return std::nullopt;
    }
    case ControlKind::Trackbar:
      field->SetInt(record, std::clamp(controls.Position(b.controlId), b.min, b.max));
      return std::nullopt;
    case ControlKind::RadioGroup: {
      // Stays -1 when no button is checked, which loads back as an empty selection.
      int32_t index = -1;
      for (int i = 0; i < b.radioCount; ++i) {
        if (controls.Checked(b.controlId + i)) {
          index = i;
          break;
        }
      }
      field->SetInt(record, index);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string RangeMessage(int32_t min, int32_t max) {
  // The inner call fills %1 first; a decimal number contains no percent sign, so it cannot disturb
  // %2.
  return Substitute(Substitute(kMsgRange, "%1", std::to_string(min)), "%2", std::to_string(max));
}

std::string MaxCharsMessage(std::size_t count) {
  return Substitute(kMsgMaxChars, "%1", std::to_string(count));
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  // Accumulated as a negative number so that the most negative value fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const int digit = text[i] - '0';
    // Tests before multiplying, so the next line cannot overflow. At -922337203685477580 a digit 8
    // still fits and gives exactly the minimum, while a 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
    ++i;
  }
  // Rejects empty or blank text and a lone sign.
  if (i == firstDigit) return std::nullopt;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Anything left after the trailing blanks fails the whole text, as in "12 3" or "5x".
  if (i != text.size()) return std::nullopt;
  if (negative) return value;
  // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

const SettingField* FindSetting(std::string_view key) {
  // Linear search; with duplicate keys the first row wins.
  for (const SettingField& field : SettingsTable()) {
    if (key == field.key) return &field;
  }
  return nullptr;
}

void LoadExchange(std::span<const ControlBinding> bindings, ExchangeTarget target,
                  DialogControls& controls) {
  for (const ControlBinding& b : bindings) LoadOne(b, RecordOf(b, target), controls);
}

std::optional<ExchangeFailure> SaveExchange(std::span<const ControlBinding> bindings,
                                            ExchangeTarget target, DialogControls& controls) {
  for (const ControlBinding& b : bindings) {
    if (auto message = TakeOne(b, RecordOf(b, target), controls)) {
      // The message must be reported before the next line moves it into the result.
      controls.ReportFailure(b.controlId, *message);
      return ExchangeFailure{b.controlId, std::move(*message)};
    }
  }
  return std::nullopt;
}

}  // namespace quilex
