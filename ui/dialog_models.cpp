// SPDX-License-Identifier: GPL-2.0-or-later
// Binding tables of the three editing dialogs, in the order the dialogs show
// and take their controls (the order of validation), and the dialog steps.
#include "ui/dialog_models.h"

#include <array>

namespace quilex {
namespace {

// Each dialog is a table that ties control ids to setting keys, and DialogModel moves values
// between the two through the exchange functions. A model works on two records: its own held copy,
// and the settings it was given. Entries bound as Held stay in the copy until Commit writes them
// to the settings; Direct ones do not wait for it. The usual path is Show, then Take, then Commit,
// while Preview runs the last two on copies. The derived models add the steps of one dialog, such
// as computed counts or a slider that sets a number.
constexpr ControlBinding Check(int id, BindingMode mode, const char* key) {
  return {id, ControlKind::Check, mode, key, 0, 1, 0};
}
// Serves every kind with a numeric range, sliders and read-only counts included. The last field
// stays 0, as only a radio group uses it.
constexpr ControlBinding Number(int id, ControlKind kind, BindingMode mode, const char* key,
                                int32_t min, int32_t max) {
  return {id, kind, mode, key, min, max, 0};
}
// Text has no numeric range, so both limits are 0, and it is always Held.
constexpr ControlBinding Text(int id, const char* key) {
  return {id, ControlKind::Text, BindingMode::Held, key, 0, 0, 0};
}

// The LED base accepts 1000..2256 although its label names 0..2255: the
// accepted range is the one the device set-up was written against.
constexpr auto kConfigTable = std::to_array<ControlBinding>({
    Number(4171, ControlKind::Int32, BindingMode::Direct, "QuilexBaseLEDnum", 1000, 2256),
    Number(4172, ControlKind::Int32, BindingMode::Direct, "QuilexStartULEDrangeInput", 0, 55),
    Number(4173, ControlKind::Int32, BindingMode::Direct, "QuilexEndULEDrangeInput", 0, 55),
    Number(4174, ControlKind::Int32, BindingMode::Direct, "QuilexStartULEDrangeOutput", 0, 55),
    Number(4175, ControlKind::Int32, BindingMode::Direct, "QuilexEndULEDrangeOutput", 0, 55),
    Check(4176, BindingMode::Direct, "QuilexUseLEDrangeInput"),
    Check(4177, BindingMode::Direct, "QuilexUseLEDrangeOutput"),
    Check(4178, BindingMode::Direct, "QuilexInverOutPuts"),
    Check(4179, BindingMode::Direct, "Quilexspinoutput"),
    Check(1057, BindingMode::Held, "QuilexUSELCD"),
    Number(4181, ControlKind::Int16, BindingMode::Held, "QuilexNumRows", 1, 4),
    Number(4182, ControlKind::Int16, BindingMode::Held, "QuilexNumCols", 8, 20),
    Check(4183, BindingMode::Held, "QuilexUseQuickPick1"),
    Check(4184, BindingMode::Held, "QuilexUseQuickPick2"),
    Check(4185, BindingMode::Held, "QuilexUseQuickPick3"),
    Check(4186, BindingMode::Held, "QuilexUseQuickPick4"),
    Number(4187, ControlKind::Int16, BindingMode::Held, "QuilexLEDtrig1", 0, 2256),
    Number(4188, ControlKind::Int16, BindingMode::Held, "QuilexLEDtrig2", 0, 2256),
    Number(4189, ControlKind::Int16, BindingMode::Held, "QuilexLEDtrig3", 0, 2256),
    Number(4190, ControlKind::Int16, BindingMode::Held, "QuilexLEDtrig4", 0, 2256),
    Text(4191, "QuilexMessage1"),
    Text(4192, "QuilexMessage2"),
    Text(4193, "QuilexMessage3"),
    Text(4194, "QuilexMessage4"),
    Number(4195, ControlKind::Int16, BindingMode::Held, "QuilexUserLabel1", 0, 256),
    Number(4196, ControlKind::Int16, BindingMode::Held, "QuilexUserLabel2", 0, 256),
    Number(4197, ControlKind::Int16, BindingMode::Held, "QuilexUserLabel3", 0, 256),
    Number(4198, ControlKind::Int16, BindingMode::Held, "QuilexUserLabel4", 0, 256),
    Check(4201, BindingMode::Held, "UseMatrixKB"),
    Number(4202, ControlKind::Int32, BindingMode::Held, "NumOfRows", 0, 8),
    Number(4203, ControlKind::Int32, BindingMode::Held, "NumOfColumns", 0, 8),
    Number(4204, ControlKind::UInt8, BindingMode::Held, "RowPinNum1", 0, 55),
    Number(4205, ControlKind::UInt8, BindingMode::Held, "RowPinNum2", 0, 55),
    Number(4206, ControlKind::UInt8, BindingMode::Held, "RowPinNum3", 0, 55),
    Number(4207, ControlKind::UInt8, BindingMode::Held, "RowPinNum4", 0, 55),
    Number(4214, ControlKind::UInt8, BindingMode::Held, "RowPinNum5", 0, 55),
    Number(4215, ControlKind::UInt8, BindingMode::Held, "RowPinNum6", 0, 55),
    Number(4216, ControlKind::UInt8, BindingMode::Held, "RowPinNum7", 0, 55),
    Number(4217, ControlKind::UInt8, BindingMode::Held, "RowPinNum8", 0, 55),
    Number(4208, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum1", 0, 55),
    Number(4209, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum2", 0, 55),
    Number(4210, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum3", 0, 55),
    Number(4211, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum4", 0, 55),
    Number(4218, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum5", 0, 55),
    Number(4219, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum6", 0, 55),
    Number(4220, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum7", 0, 55),
    Number(4221, ControlKind::UInt8, BindingMode::Held, "ColumnPinNum8", 0, 55),
    Number(4212, ControlKind::Int16, BindingMode::Held, "StartRangeUledsMatrixIN", 1000, 2256),
    Number(ids::kKeyUledCount, ControlKind::ReadOnly16, BindingMode::Held, "UledsMatrixIN", 0, 64),
    Check(4222, BindingMode::Held, "UseULEDs"),
    Check(4223, BindingMode::Held, "UseUdros"),
    Number(4224, ControlKind::Int16, BindingMode::Held, "UdroStartRange", 1000, 2256),
    Number(ids::kUdroCount, ControlKind::ReadOnly16, BindingMode::Held, "UdrosUsed", 0, 8),
    Check(4163, BindingMode::Direct, "QuilexEnc1"),
    Check(4164, BindingMode::Direct, "QuilexEnc2"),
    Check(4165, BindingMode::Direct, "QuilexEnc3"),
    Check(4166, BindingMode::Direct, "QuilexEnc4"),
    Check(4167, BindingMode::Direct, "QuilexEnc5"),
    Check(4168, BindingMode::Direct, "QuilexEnc6"),
    Check(4169, BindingMode::Direct, "QuilexEnc7"),
    Number(4234, ControlKind::Int16, BindingMode::Held, "MapEncoder1", 0, 6),
    Number(4235, ControlKind::Int16, BindingMode::Held, "MapEncoder2", 0, 6),
    Number(4236, ControlKind::Int16, BindingMode::Held, "MapEncoder3", 0, 6),
    Number(4237, ControlKind::Int16, BindingMode::Held, "MapEncoder4", 0, 6),
    Number(4238, ControlKind::Int16, BindingMode::Held, "MapEncoder5", 0, 6),
    Number(4239, ControlKind::Int16, BindingMode::Held, "MapEncoder6", 0, 6),
    Number(4240, ControlKind::Int16, BindingMode::Held, "MapEncoder7", 0, 6),
    Check(4161, BindingMode::Held, "QuilexUsePWMSpindle"),
    Check(4200, BindingMode::Held, "QuilexUseLEDrangeInput2"),
    Number(4180, ControlKind::Int32, BindingMode::Held, "QuilexStartULEDrangeInput2", 0, 55),
    Number(4199, ControlKind::Int32, BindingMode::Held, "QuilexEndULEDrangeInput2", 0, 55),
    Check(4230, BindingMode::Held, "QuilexUseLEDrangeOutput2"),
    Number(4228, ControlKind::Int32, BindingMode::Held, "QuilexStartULEDrangeOutput2", 0, 55),
    Number(4229, ControlKind::Int32, BindingMode::Held, "QuilexEndULEDrangeOutput2", 0, 55),
});

// The radio group is written out because the helpers set the last field to 0, and here it is 3:
// three buttons for the values 0 to 2. Control ids are unique only within one dialog: 4179 is in
// all three tables, each time with another key.
constexpr auto kPendantTable = std::to_array<ControlBinding>({
    {ids::kPendantTypeFirst, ControlKind::RadioGroup, BindingMode::Held, "UseFOURaxes", 0, 2, 3},
    Check(4179, BindingMode::Held, "UseFOURforthaxis"),
    Check(4242, BindingMode::Held, "UseSIXfourthaxis"),
    Check(4243, BindingMode::Held, "UseSIXfithaxis"),
    Check(4244, BindingMode::Held, "UseSIXsixthaxis"),
    Check(4245, BindingMode::Held, "UsingAQuilexPendant"),
});

// A slider and its number box are bound to two different settings, so the table alone does not
// keep them equal; SliderReleased copies one to the other.
constexpr auto kLcdPwmTable = std::to_array<ControlBinding>({
    Number(ids::kTextContrastSlider, ControlKind::Trackbar, BindingMode::Held, "LCDtextPWMcontrol",
           0, 100),
    Number(ids::kTextContrastValue, ControlKind::Int32, BindingMode::Held, "SliderTextPWMval", 0,
           100),
    Check(4246, BindingMode::Held, "UseTextContrastControl"),
    Check(4179, BindingMode::Held, "UseLEDbackLight"),
    Number(ids::kBackLightValue, ControlKind::Int32, BindingMode::Held, "LCDledPWMval", 0, 100),
    Number(ids::kBackLightSlider, ControlKind::Trackbar, BindingMode::Held, "LedSlider", 0, 100),
});

// The controls as a preview sees them: read, never written, no warning.
class ReadOnlyControls final : public DialogControls {
 public:
  // Keeps a reference, so the wrapped controls must outlive this object.
  explicit ReadOnlyControls(const DialogControls& controls) : m_controls(controls) {}
  bool Checked(int id) const override { return m_controls.Checked(id); }
  void SetChecked(int, bool) override {}
  std::string Text(int id) const override { return m_controls.Text(id); }
  void SetText(int, const std::string&) override {}
  int Position(int id) const override { return m_controls.Position(id); }
  void SetPosition(int, int) override {}
  // Dropped so that a preview of a half-typed entry shows no message; the failure still reaches
  // the caller through the result of SaveExchange.
  void ReportFailure(int, const std::string&) override {}

 private:
  const DialogControls& m_controls;
};

// Copies only the fields named in the table, one by one, so settings that belong to another dialog
// keep their values even though `held` is a full record.
void WriteHeldBack(std::span<const ControlBinding> bindings, const PluginSettings& held,
                   PluginSettings& settings) {
  for (const ControlBinding& b : bindings) {
    // The held record's copy of a Direct field dates from when the model was made; writing it back
    // would undo what has since gone to the settings.
    if (b.mode != BindingMode::Held) continue;
    const SettingField* field = FindSetting(b.key);
    // A key with no setting behind it is passed over silently.
    if (field == nullptr) continue;
    // A field with a text getter is copied as text, any other as an integer.
    if (field->GetText != nullptr) {
      field->SetText(settings, field->GetText(held));
    } else {
      field->SetInt(settings, field->GetInt(held));
    }
  }
}

}  // namespace

// The held copy is taken here, once. A bound Held setting that something else changes later is
// overwritten by Commit with the model's own value.
DialogModel::DialogModel(std::span<const ControlBinding> bindings, PluginSettings& settings)
    : m_bindings(bindings), m_settings(settings), m_held(settings) {}

void DialogModel::Show(DialogControls& controls) {
  LoadExchange(m_bindings, {m_held, m_settings}, controls);
}

// SaveExchange returns a value when an entry fails, so an empty result means that the entries
// passed.
bool DialogModel::Take(DialogControls& controls) {
  return !SaveExchange(m_bindings, {m_held, m_settings}, controls).has_value();
}

void DialogModel::Commit() { WriteHeldBack(m_bindings, m_held, m_settings); }

// Gives the settings as they would be after Take and Commit, without touching either record or the
// controls. `allPass` may be null; otherwise it tells whether every entry passed, and the record
// is returned in both cases.
PluginSettings DialogModel::Preview(const DialogControls& controls, bool* allPass) const {
  PluginSettings held = m_held;
  PluginSettings direct = m_settings;
  ReadOnlyControls silent(controls);
  bool pass = true;
  for (const ControlBinding& b : m_bindings) {
    // One binding per call, so that an entry that fails cannot keep the later ones from being
    // tried.
    if (SaveExchange(std::span(&b, 1), {held, direct}, silent)) pass = false;
  }
  // Merges the held entries into the copy of the settings, as Commit does with the real ones.
  WriteHeldBack(m_bindings, held, direct);
  if (allPass != nullptr) *allPass = pass;
  return direct;
}

// The model keeps only a span, which is sound because the table is a constant with static
// lifetime.
ConfigDialogModel::ConfigDialogModel(PluginSettings& settings)
    : DialogModel(kConfigTable, settings) {}

std::span<const ControlBinding> ConfigDialogModel::Table() { return kConfigTable; }

void ConfigDialogModel::Open(DialogControls& controls) {
  Show(controls);
  // The counts go into the held copy, so the settings do not change before Commit. With 4 rows and
  // 6 columns UledsMatrixIN becomes 24 and UdrosUsed 4. The product is unsigned, so large stored
  // values wrap instead of overflowing: 300 by 300 is 90000, kept as 24464.
  PluginSettings& held = HeldRecord();
  // Computed in 32 bits and kept to the field's 16.
  held.UledsMatrixIN = static_cast<int16_t>(static_cast<uint16_t>(
      static_cast<uint32_t>(held.NumOfRows) * static_cast<uint32_t>(held.NumOfColumns)));
  held.UdrosUsed = static_cast<int16_t>(static_cast<uint16_t>(held.NumOfRows));
  // The controls were filled before the counts were computed, so they are filled again to show
  // them.
  Show(controls);
}

// Runs another dialog on top of this one. Show first sets the controls to what the records hold,
// which replaces entries not yet taken. The result tells only whether the other dialog was
// accepted, not whether this one's entries passed.
bool ConfigDialogModel::OpenSubDialog(DialogControls& controls, DialogModel& sub,
                                      const std::function<bool()>& runModal) {
  Show(controls);
  // On a cancel the other model is not committed, so its Held entries never reach the settings.
  if (!runModal()) return false;
  // Commit writes what `sub` has taken by now, so `runModal` must have called its Take before it
  // returns true. The three tables share no key, so a later Commit of this dialog leaves these
  // values alone.
  sub.Commit();
  Take(controls);
  return true;
}

PendantDialogModel::PendantDialogModel(PluginSettings& settings)
    : DialogModel(kPendantTable, settings) {}

std::span<const ControlBinding> PendantDialogModel::Table() { return kPendantTable; }

LcdPwmDialogModel::LcdPwmDialogModel(PluginSettings& settings)
    : DialogModel(kLcdPwmTable, settings) {}

std::span<const ControlBinding> LcdPwmDialogModel::Table() { return kLcdPwmTable; }

// Take comes first because it brings the slider's new position into the held record. With the text
// slider let go at 40, LCDtextPWMcontrol becomes 40, SliderTextPWMval is set to the same, and Show
// puts 40 in the number box. This table is all Held, so the settings wait for Commit.
void LcdPwmDialogModel::SliderReleased(int trackbarId, DialogControls& controls) {
  Take(controls);
  PluginSettings& held = HeldRecord();
  if (trackbarId == ids::kTextContrastSlider) {
    held.SliderTextPWMval = held.LCDtextPWMcontrol;
  } else if (trackbarId == ids::kBackLightSlider) {
    held.LCDledPWMval = held.LedSlider;
  } else {
    // For any other id the entries have been taken, but no value is copied and the controls are
    // not refilled.
    return;
  }
  Show(controls);
}

}  // namespace quilex
