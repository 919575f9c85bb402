// SPDX-License-Identifier: GPL-2.0-or-later
// Data exchange between a dialog's controls and the settings it edits, with
// no toolkit: each dialog is a table of bindings walked in order, to show the
// values (load exchange) or to take and validate them (save exchange).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quilex {

struct PluginSettings;
struct SettingField;

enum class ControlKind : uint8_t {
  Check,       // two-state check box: unchecked 0, checked 1
  Int32,       // edit box with a signed 32-bit decimal number
  Int16,       // edit box with a signed 16-bit decimal number
  UInt8,       // edit box with an unsigned 8-bit decimal number
  Text,        // message edit, at most kMaxMessageChars characters
  ReadOnly16,  // read-only edit with a signed 16-bit number, validated like Int16
  Trackbar,    // slider position, kept within its range by the control
  RadioGroup,  // radioCount buttons from controlId on: the index of the checked one, or -1
};

// Held: the dialog's own copy of the setting, written back only on OK.
// Direct: the setting in PluginSettings itself, changed by every save exchange.
enum class BindingMode : uint8_t { Held, Direct };

struct ControlBinding {
  int controlId;
  ControlKind kind;
  BindingMode mode;
  const char* key;  // profile key of the setting, also names the held copy
  int32_t min = 0;  // accepted range, both ends included (numbers and trackbars)
  int32_t max = 0;
  int radioCount = 0;
};

inline constexpr std::size_t kMaxMessageChars = 20;

inline constexpr std::string_view kMsgNotInteger = "Please enter an integer.";
inline constexpr std::string_view kMsgNotByte = "Please enter an integer between 0 and 255.";
inline constexpr std::string_view kMsgRange = "Please enter an integer between %1 and %2.";
inline constexpr std::string_view kMsgMaxChars = "Please enter no more than %1 characters.";

std::string RangeMessage(int32_t min, int32_t max);
std::string MaxCharsMessage(std::size_t count);

// A decimal integer as the edits accept it: optional blanks, an optional sign,
// at least one digit, optional trailing blanks. Nullopt for anything else and
// for a number beyond 64 bits.
std::optional<int64_t> ParseInteger(std::string_view text);

// The row of the settings table for a profile key, or null.
const SettingField* FindSetting(std::string_view key);

// What the exchange sees of a dialog's controls. The Qt views implement it on
// their widgets, the tests on a map.
class DialogControls {
 public:
  virtual ~DialogControls() = default;
  virtual bool Checked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  // 8-bit text, one byte per character.
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual int Position(int id) const = 0;
  virtual void SetPosition(int id, int position) = 0;
  // A save exchange failed at this control: warn with the message, then move
  // the focus to the control and select its text.
  virtual void ReportFailure(int id, const std::string& message) = 0;
};

struct ExchangeFailure {
  int controlId;
  std::string message;
};

// The two records a dialog's bindings point into.
struct ExchangeTarget {
  PluginSettings& held;
  PluginSettings& direct;
};

// Shows every binding in table order. A check value below 0 or above 2 is
// first set to 0 in its record and shown unchecked; only 1 shows checked.
void LoadExchange(std::span<const ControlBinding> bindings, ExchangeTarget target,
                  DialogControls& controls);

// Takes every binding in table order; the first failure is reported to the
// controls and stops the exchange. What was taken before it stays taken.
std::optional<ExchangeFailure> SaveExchange(std::span<const ControlBinding> bindings,
                                            ExchangeTarget target, DialogControls& controls);

}  // namespace quilex
