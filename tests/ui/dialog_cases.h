// SPDX-License-Identifier: GPL-2.0-or-later
// What a user does in the configuration dialog and its sub-dialogs, and what
// must come of it: one table that the Qt views (Linux) and the Win32 views
// (under Wine) both play, so both builds give the same messages, the same
// failing controls and the same settings for the same input.
//
// A case starts from the profile defaults changed by `stored`, opens the
// configuration dialog through ShowConfigDialog, plays its steps on the
// dialog in front and, once ShowConfigDialog has returned, expects its
// result and the settings that `result` makes of the stored ones (every
// field compared).
#pragma once

#include <string>
#include <vector>

#include "settings/plugin_settings.h"
#include "ui/dialog_models.h"
#include "ui/exchange.h"

namespace quilex::testing::cases {

enum class Op {
  Type,       // select the edit's text and type `text` over it, key by key
  Click,      // click a check box, a radio button or a push button; 4241 and
              // 4247 bring their sub-dialog to the front
  Drag,       // drag a trackbar's thumb to position `value` and let it go
  KeyMove,    // move a trackbar by a key (it must move)
  Ok,         // click OK: the dialog closes, unless a Box step follows
  Cancel,     // click Cancel: the dialog closes
  Escape,     // press Escape: the dialog closes
  Box,        // a warning box with `text` and the dialog's caption, owned by
              // the dialog; answered, the dialog is still open with the focus
              // on control `id` and, when `value` is 1, its whole text selected
  Shows,      // edit `id` shows `text`
  IsChecked,  // button `id` is checked (`value` 1) or not (0)
  At,         // trackbar `id` is at position `value`
};

struct Step {
  Op op;
  int id = 0;
  std::string text;
  int value = 0;
};

inline Step Type(int id, std::string text) { return {Op::Type, id, std::move(text), 0}; }
inline Step Click(int id) { return {Op::Click, id, {}, 0}; }
inline Step Drag(int id, int position) { return {Op::Drag, id, {}, position}; }
inline Step KeyMove(int id) { return {Op::KeyMove, id, {}, 0}; }
inline Step Ok() { return {Op::Ok, 0, {}, 0}; }
inline Step Cancel() { return {Op::Cancel, 0, {}, 0}; }
inline Step Escape() { return {Op::Escape, 0, {}, 0}; }
inline Step Box(std::string message, int failingId) {
  return {Op::Box, failingId, std::move(message), 1};
}
// The failing edit gets the focus, but the load exchange that follows (a
// slider release) puts its last taken value back, unselected.
inline Step BoxThenShown(std::string message, int failingId) {
  return {Op::Box, failingId, std::move(message), 0};
}
inline Step Shows(int id, std::string text) { return {Op::Shows, id, std::move(text), 0}; }
inline Step IsChecked(int id, bool checked) { return {Op::IsChecked, id, {}, checked ? 1 : 0}; }
inline Step At(int id, int position) { return {Op::At, id, {}, position}; }

struct DialogCase {
  const char* name;
  void (*stored)(PluginSettings&);
  std::vector<Step> steps;
  bool accepted;  // ShowConfigDialog's result
  void (*result)(PluginSettings&);
};

inline void Nothing(PluginSettings&) {}

inline const std::string kNotInteger(kMsgNotInteger);
inline const std::string kNotByte(kMsgNotByte);

// Which dialog a step plays on: the configuration dialog, or the sub-dialog
// that a click on one of its two buttons brought up.
enum class Dialog { Config, Pendant, LcdPwm };
inline Dialog SubDialogOf(int buttonId) {
  if (buttonId == ids::kPendantConfig) return Dialog::Pendant;
  if (buttonId == ids::kLcdPwmConfig) return Dialog::LcdPwm;
  return Dialog::Config;
}

inline const std::vector<DialogCase>& DialogCases() {
  static const std::vector<DialogCase> cases = {
      {"ok_stores_every_kind_of_control",
       Nothing,
       {Type(4171, "1500"), Type(4182, "16"), Type(4192, "TOOL CHANGE"), Click(1057), Click(4178),
        Type(4204, "12"), Type(4234, "5"), Type(4229, "44"), Click(4230), Ok()},
       true,
       [](PluginSettings& s) {
         s.QuilexBaseLEDnum = 1500;
         s.QuilexNumCols = 16;
         s.QuilexMessage[1] = "TOOL CHANGE";
         s.QuilexUSELCD = 1;
         s.QuilexInverOutPuts = 1;
         s.RowPinNum[0] = 12;
         s.MapEncoder[0] = 5;
         s.QuilexEndULEDrangeOutput2 = 44;
         s.QuilexUseLEDrangeOutput2 = 1;
       }},
      {"led_base_999_fails_escape_closes",
       Nothing,
       {Type(4171, "999"), Ok(), Box(RangeMessage(1000, 2256), 4171), Escape()},
       false,
       Nothing},
      {"led_base_2256_passes",
       [](PluginSettings& s) { s.QuilexBaseLEDnum = 1000; },
       {Type(4171, "2256"), Ok()},
       true,
       [](PluginSettings& s) { s.QuilexBaseLEDnum = 2256; }},
      // A failing OK keeps what was taken before the failing edit: the direct
      // settings of the first rows, which Cancel does not give back.
      {"lcd_rows_0_fails_after_direct_rows_are_taken",
       Nothing,
       {Type(4172, "7"), Type(4181, "0"), Ok(), Box(RangeMessage(1, 4), 4181), Cancel()},
       false,
       [](PluginSettings& s) { s.QuilexStartULEDrangeInput = 7; }},
      {"lcd_rows_5_fails_after_direct_rows_are_taken",
       Nothing,
       {Type(4171, "1200"), Click(4178), Click(4179), Type(4181, "5"), Ok(),
        Box(RangeMessage(1, 4), 4181), Cancel()},
       false,
       [](PluginSettings& s) {
         s.QuilexBaseLEDnum = 1200;
         s.QuilexInverOutPuts = 1;
         s.Quilexspinoutput = 1;
       }},
      {"lcd_columns_7_fails",
       Nothing,
       {Type(4175, "9"), Type(4182, "7"), Ok(), Box(RangeMessage(8, 20), 4182), Cancel()},
       false,
       [](PluginSettings& s) { s.QuilexEndULEDrangeOutput = 9; }},
      {"lcd_columns_21_fails",
       Nothing,
       {Type(4182, "21"), Ok(), Box(RangeMessage(8, 20), 4182), Cancel()},
       false,
       Nothing},
      {"lcd_rows_1_and_columns_8_pass",
       [](PluginSettings& s) {
         s.QuilexNumRows = 3;
         s.QuilexNumCols = 12;
       },
       {Type(4181, "1"), Type(4182, "8"), Ok()},
       true,
       [](PluginSettings& s) {
         s.QuilexNumRows = 1;
         s.QuilexNumCols = 8;
       }},
      {"lcd_rows_4_and_columns_20_pass",
       [](PluginSettings& s) {
         s.QuilexNumRows = 2;
         s.QuilexNumCols = 12;
       },
       {Type(4181, "4"), Type(4182, "20"), Ok()},
       true,
       [](PluginSettings& s) {
         s.QuilexNumRows = 4;
         s.QuilexNumCols = 20;
       }},
      {"row_pin_56_fails_with_the_pin_range",
       Nothing,
       {Type(4204, "56"), Ok(), Box(RangeMessage(0, 55), 4204), Cancel()},
       false,
       Nothing},
      {"row_pin_300_fails_as_no_byte",
       Nothing,
       {Type(4204, "300"), Ok(), Box(kNotByte, 4204), Cancel()},
       false,
       Nothing},
      {"column_pin_minus_1_fails_as_no_byte",
       Nothing,
       {Type(4218, "-1"), Ok(), Box(kNotByte, 4218), Cancel()},
       false,
       Nothing},
      {"lcd_rows_not_a_number",
       Nothing,
       {Type(4181, "x"), Ok(), Box(kNotInteger, 4181), Cancel()},
       false,
       Nothing},
      {"trigger_led_beyond_16_bits_is_no_integer",
       Nothing,
       {Type(4187, "40000"), Ok(), Box(kNotInteger, 4187), Cancel()},
       false,
       Nothing},
      {"range_start_beyond_32_bits_is_no_integer",
       Nothing,
       {Type(4172, "99999999999"), Ok(), Box(kNotInteger, 4172), Cancel()},
       false,
       Nothing},
      // Two failing edits: the first in the order of validation is reported;
      // once both are mended, OK passes.
      {"failures_come_in_the_order_of_validation",
       Nothing,
       {Type(4204, "56"), Type(4181, "0"), Ok(), Box(RangeMessage(1, 4), 4181), Type(4181, "2"),
        Ok(), Box(RangeMessage(0, 55), 4204), Type(4204, "9"), Ok()},
       true,
       [](PluginSettings& s) {
         s.QuilexNumRows = 2;
         s.RowPinNum[0] = 9;
       }},
      // Loaded from a profile longer than the edits take: shown whole, and
      // refused by OK.
      {"over_long_stored_message_fails",
       [](PluginSettings& s) { s.QuilexMessage[1] = "ABCDEFGHIJKLMNOPQRSTUVWXY"; },
       {Shows(4192, "ABCDEFGHIJKLMNOPQRSTUVWXY"), Ok(),
        Box(MaxCharsMessage(kMaxMessageChars), 4192), Cancel()},
       false,
       Nothing},
      {"a_21st_character_cannot_be_typed",
       Nothing,
       {Type(4191, "123456789012345678901234"), Shows(4191, "12345678901234567890"), Ok()},
       true,
       [](PluginSettings& s) { s.QuilexMessage[0] = "12345678901234567890"; }},
      {"counts_are_computed_at_opening_and_stored_by_ok",
       [](PluginSettings& s) {
         s.NumOfRows = 4;
         s.NumOfColumns = 3;
       },
       {Shows(4213, "12"), Shows(4225, "4"), Type(4202, "2"), Shows(4213, "12"), Ok()},
       true,
       [](PluginSettings& s) {
         s.NumOfRows = 2;
         s.UledsMatrixIN = 12;
         s.UdrosUsed = 4;
       }},
      {"counts_of_the_next_opening",
       [](PluginSettings& s) {
         s.NumOfRows = 2;
         s.NumOfColumns = 3;
         s.UledsMatrixIN = 12;
         s.UdrosUsed = 4;
       },
       {Shows(4213, "6"), Shows(4225, "2"), Cancel()},
       false,
       Nothing},
      {"encoder_click_takes_the_direct_settings_at_once",
       Nothing,
       {Type(4172, "7"), Type(4181, "3"), Click(4164), Cancel()},
       false,
       [](PluginSettings& s) {
         s.QuilexStartULEDrangeInput = 7;
         s.QuilexEnc[1] = 1;
       }},
      {"encoder_click_with_5_lcd_rows_warns_and_keeps_the_flag",
       Nothing,
       {Type(4172, "7"), Click(4178), Type(4181, "5"), Click(4165), Box(RangeMessage(1, 4), 4181),
        Cancel()},
       false,
       [](PluginSettings& s) {
         s.QuilexStartULEDrangeInput = 7;
         s.QuilexInverOutPuts = 1;
       }},
      {"invert_outputs_then_cancel_changes_nothing",
       Nothing,
       {Click(4178), Type(4181, "3"), Cancel()},
       false,
       Nothing},
      // The sub-dialog writes its settings back on its own OK; the
      // configuration dialog's Cancel does not undo them.
      {"pendant_type_1_shown_then_2_stored",
       [](PluginSettings& s) { s.UseFOURaxes = 1; },
       {Click(4241), IsChecked(4161, false), IsChecked(4162, true), IsChecked(4163, false),
        Click(4163), Click(4243), Ok(), Cancel()},
       false,
       [](PluginSettings& s) {
         s.UseFOURaxes = 2;
         s.UseSIXfithaxis = 1;
       }},
      {"pendant_type_7_shows_none_and_stores_minus_1",
       [](PluginSettings& s) { s.UseFOURaxes = 7; },
       {Click(4241), IsChecked(4161, false), IsChecked(4162, false), IsChecked(4163, false), Ok(),
        Ok()},
       true,
       [](PluginSettings& s) { s.UseFOURaxes = -1; }},
      // Opening a sub-dialog shows what the dialog last took: an edit not yet
      // taken is lost, even when the sub-dialog is cancelled.
      {"cancelled_pendant_still_replaces_untaken_edits",
       Nothing,
       {Type(4182, "12"), Click(4241), Click(4245), Escape(), Shows(4182, "8"), Ok()},
       true,
       Nothing},
      {"cancelled_lcd_pwm_changes_nothing",
       [](PluginSettings& s) { s.LCDledPWMval = 40; },
       {Click(4247), Shows(4251, "40"), Type(4251, "90"), Cancel(), Ok()},
       true,
       Nothing},
      // Typing does not move a trackbar, the keyboard's moves do not copy,
      // a drag's release does (after taking every value); 101 is refused.
      {"lcd_pwm_slider_release_copies_and_101_fails",
       [](PluginSettings& s) { s.LedSlider = 30; },
       {Click(4247), At(4250, 30), At(4248, 0), Type(4249, "80"), At(4248, 0), KeyMove(4248),
        Shows(4249, "80"), Drag(4248, 50), Shows(4249, "50"), Type(4251, "101"), Ok(),
        Box(RangeMessage(0, 100), 4251), Type(4251, "64"), Ok(), Ok()},
       true,
       [](PluginSettings& s) {
         s.LCDtextPWMcontrol = 50;
         s.SliderTextPWMval = 50;
         s.LCDledPWMval = 64;
       }},
      {"lcd_pwm_back_light_release_copies_its_position",
       Nothing,
       {Click(4247), Drag(4250, 70), Shows(4251, "70"), At(4250, 70), Ok(), Ok()},
       true,
       [](PluginSettings& s) {
         s.LedSlider = 70;
         s.LCDledPWMval = 70;
       }},
      // A release whose take fails at an edit still copies: the back-light
      // trackbar, last in the order, was not taken, so its value gets the
      // position taken before and the trackbar moves back to it.
      {"lcd_pwm_release_with_a_failing_edit_still_copies",
       [](PluginSettings& s) {
         s.LedSlider = 30;
         s.LCDledPWMval = 20;
       },
       {Click(4247), Type(4249, "abc"), Drag(4250, 70), BoxThenShown(kNotInteger, 4249),
        At(4250, 30), Shows(4251, "30"), Shows(4249, "0"), Ok(), Ok()},
       true,
       [](PluginSettings& s) { s.LCDledPWMval = 30; }},
  };
  return cases;
}

// The keys whose values differ, for a failure's message.
inline std::string SettingsDifferences(const PluginSettings& got, const PluginSettings& wanted) {
  std::string out;
  for (const SettingField& f : SettingsTable()) {
    std::string a;
    std::string b;
    if (f.GetText != nullptr) {
      a = '"' + f.GetText(got) + '"';
      b = '"' + f.GetText(wanted) + '"';
    } else {
      a = std::to_string(f.GetInt(got));
      b = std::to_string(f.GetInt(wanted));
    }
    if (a != b) out += std::string(f.key) + " is " + a + ", wanted " + b + "; ";
  }
  return out;
}

}  // namespace quilex::testing::cases
