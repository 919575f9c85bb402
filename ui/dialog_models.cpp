// Binding tables of the three editing dialogs, in the order the dialogs show
// and take their controls (the order of validation), and the dialog steps.
#include "ui/dialog_models.h"

#include <array>

namespace quilex {
namespace {

using K = ControlKind;
constexpr BindingMode H = BindingMode::Held;
constexpr BindingMode D = BindingMode::Direct;

constexpr ControlBinding Check(int id, BindingMode mode, const char* key) {
  return {id, K::Check, mode, key, 0, 1, 0};
}
constexpr ControlBinding Number(int id, K kind, BindingMode mode, const char* key, int32_t min,
                                int32_t max) {
  return {id, kind, mode, key, min, max, 0};
}
constexpr ControlBinding Text(int id, const char* key) { return {id, K::Text, H, key, 0, 0, 0}; }

// The LED base accepts 1000..2256 although its label names 0..2255: the
// accepted range is the one the device set-up was written against.
constexpr auto kConfigTable = std::to_array<ControlBinding>({
    Number(4171, K::Int32, D, "QuilexBaseLEDnum", 1000, 2256),
    Number(4172, K::Int32, D, "QuilexStartULEDrangeInput", 0, 55),
    Number(4173, K::Int32, D, "QuilexEndULEDrangeInput", 0, 55),
    Number(4174, K::Int32, D, "QuilexStartULEDrangeOutput", 0, 55),
    Number(4175, K::Int32, D, "QuilexEndULEDrangeOutput", 0, 55),
    Check(4176, D, "QuilexUseLEDrangeInput"),
    Check(4177, D, "QuilexUseLEDrangeOutput"),
    Check(4178, D, "QuilexInverOutPuts"),
    Check(4179, D, "Quilexspinoutput"),
    Check(1057, H, "QuilexUSELCD"),
    Number(4181, K::Int16, H, "QuilexNumRows", 1, 4),
    Number(4182, K::Int16, H, "QuilexNumCols", 8, 20),
    Check(4183, H, "QuilexUseQuickPick1"),
    Check(4184, H, "QuilexUseQuickPick2"),
    Check(4185, H, "QuilexUseQuickPick3"),
    Check(4186, H, "QuilexUseQuickPick4"),
    Number(4187, K::Int16, H, "QuilexLEDtrig1", 0, 2256),
    Number(4188, K::Int16, H, "QuilexLEDtrig2", 0, 2256),
    Number(4189, K::Int16, H, "QuilexLEDtrig3", 0, 2256),
    Number(4190, K::Int16, H, "QuilexLEDtrig4", 0, 2256),
    Text(4191, "QuilexMessage1"),
    Text(4192, "QuilexMessage2"),
    Text(4193, "QuilexMessage3"),
    Text(4194, "QuilexMessage4"),
    Number(4195, K::Int16, H, "QuilexUserLabel1", 0, 256),
    Number(4196, K::Int16, H, "QuilexUserLabel2", 0, 256),
    Number(4197, K::Int16, H, "QuilexUserLabel3", 0, 256),
    Number(4198, K::Int16, H, "QuilexUserLabel4", 0, 256),
    Check(4201, H, "UseMatrixKB"),
    Number(4202, K::Int32, H, "NumOfRows", 0, 8),
    Number(4203, K::Int32, H, "NumOfColumns", 0, 8),
    Number(4204, K::UInt8, H, "RowPinNum1", 0, 55),
    Number(4205, K::UInt8, H, "RowPinNum2", 0, 55),
    Number(4206, K::UInt8, H, "RowPinNum3", 0, 55),
    Number(4207, K::UInt8, H, "RowPinNum4", 0, 55),
    Number(4214, K::UInt8, H, "RowPinNum5", 0, 55),
    Number(4215, K::UInt8, H, "RowPinNum6", 0, 55),
    Number(4216, K::UInt8, H, "RowPinNum7", 0, 55),
    Number(4217, K::UInt8, H, "RowPinNum8", 0, 55),
    Number(4208, K::UInt8, H, "ColumnPinNum1", 0, 55),
    Number(4209, K::UInt8, H, "ColumnPinNum2", 0, 55),
    Number(4210, K::UInt8, H, "ColumnPinNum3", 0, 55),
    Number(4211, K::UInt8, H, "ColumnPinNum4", 0, 55),
    Number(4218, K::UInt8, H, "ColumnPinNum5", 0, 55),
    Number(4219, K::UInt8, H, "ColumnPinNum6", 0, 55),
    Number(4220, K::UInt8, H, "ColumnPinNum7", 0, 55),
    Number(4221, K::UInt8, H, "ColumnPinNum8", 0, 55),
    Number(4212, K::Int16, H, "StartRangeUledsMatrixIN", 1000, 2256),
    Number(ids::kKeyUledCount, K::ReadOnly16, H, "UledsMatrixIN", 0, 64),
    Check(4222, H, "UseULEDs"),
    Check(4223, H, "UseUdros"),
    Number(4224, K::Int16, H, "UdroStartRange", 1000, 2256),
    Number(ids::kUdroCount, K::ReadOnly16, H, "UdrosUsed", 0, 8),
    Check(4163, D, "QuilexEnc1"),
    Check(4164, D, "QuilexEnc2"),
    Check(4165, D, "QuilexEnc3"),
    Check(4166, D, "QuilexEnc4"),
    Check(4167, D, "QuilexEnc5"),
    Check(4168, D, "QuilexEnc6"),
    Check(4169, D, "QuilexEnc7"),
    Number(4234, K::Int16, H, "MapEncoder1", 0, 6),
    Number(4235, K::Int16, H, "MapEncoder2", 0, 6),
    Number(4236, K::Int16, H, "MapEncoder3", 0, 6),
    Number(4237, K::Int16, H, "MapEncoder4", 0, 6),
    Number(4238, K::Int16, H, "MapEncoder5", 0, 6),
    Number(4239, K::Int16, H, "MapEncoder6", 0, 6),
    Number(4240, K::Int16, H, "MapEncoder7", 0, 6),
    Check(4161, H, "QuilexUsePWMSpindle"),
    Check(4200, H, "QuilexUseLEDrangeInput2"),
    Number(4180, K::Int32, H, "QuilexStartULEDrangeInput2", 0, 55),
    Number(4199, K::Int32, H, "QuilexEndULEDrangeInput2", 0, 55),
    Check(4230, H, "QuilexUseLEDrangeOutput2"),
    Number(4228, K::Int32, H, "QuilexStartULEDrangeOutput2", 0, 55),
    Number(4229, K::Int32, H, "QuilexEndULEDrangeOutput2", 0, 55),
});

constexpr auto kPendantTable = std::to_array<ControlBinding>({
    {ids::kPendantTypeFirst, K::RadioGroup, H, "UseFOURaxes", 0, 2, 3},
    Check(4179, H, "UseFOURforthaxis"),
    Check(4242, H, "UseSIXfourthaxis"),
    Check(4243, H, "UseSIXfithaxis"),
    Check(4244, H, "UseSIXsixthaxis"),
    Check(4245, H, "UsingAQuilexPendant"),
});

constexpr auto kLcdPwmTable = std::to_array<ControlBinding>({
    Number(ids::kTextContrastSlider, K::Trackbar, H, "LCDtextPWMcontrol", 0, 100),
    Number(ids::kTextContrastValue, K::Int32, H, "SliderTextPWMval", 0, 100),
    Check(4246, H, "UseTextContrastControl"),
    Check(4179, H, "UseLEDbackLight"),
    Number(ids::kBackLightValue, K::Int32, H, "LCDledPWMval", 0, 100),
    Number(ids::kBackLightSlider, K::Trackbar, H, "LedSlider", 0, 100),
});

}  // namespace

DialogModel::DialogModel(std::span<const ControlBinding> bindings, PluginSettings& settings)
    : m_bindings(bindings), m_settings(settings), m_held(settings) {}

void DialogModel::Show(DialogControls& controls) {
  LoadExchange(m_bindings, {m_held, m_settings}, controls);
}

bool DialogModel::Take(DialogControls& controls) {
  return !SaveExchange(m_bindings, {m_held, m_settings}, controls).has_value();
}

void DialogModel::Commit() {
  for (const ControlBinding& b : m_bindings) {
    if (b.mode != BindingMode::Held) continue;
    const SettingField* field = FindSetting(b.key);
    if (field == nullptr) continue;
    if (field->GetText != nullptr) {
      field->SetText(m_settings, field->GetText(m_held));
    } else {
      field->SetInt(m_settings, field->GetInt(m_held));
    }
  }
}

ConfigDialogModel::ConfigDialogModel(PluginSettings& settings)
    : DialogModel(kConfigTable, settings) {}

std::span<const ControlBinding> ConfigDialogModel::Table() { return kConfigTable; }

void ConfigDialogModel::Open(DialogControls& controls) {
  Show(controls);
  PluginSettings& held = HeldRecord();
  // Computed in 32 bits and kept to the field's 16.
  held.UledsMatrixIN = static_cast<int16_t>(static_cast<uint16_t>(
      static_cast<uint32_t>(held.NumOfRows) * static_cast<uint32_t>(held.NumOfColumns)));
  held.UdrosUsed = static_cast<int16_t>(static_cast<uint16_t>(held.NumOfRows));
  Show(controls);
}

bool ConfigDialogModel::OpenSubDialog(DialogControls& controls, DialogModel& sub,
                                      const std::function<bool()>& runModal) {
  Show(controls);
  if (!runModal()) return false;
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

void LcdPwmDialogModel::SliderReleased(int trackbarId, DialogControls& controls) {
  Take(controls);
  PluginSettings& held = HeldRecord();
  if (trackbarId == ids::kTextContrastSlider) {
    held.SliderTextPWMval = held.LCDtextPWMcontrol;
  } else if (trackbarId == ids::kBackLightSlider) {
    held.LCDledPWMval = held.LedSlider;
  } else {
    return;
  }
  Show(controls);
}

}  // namespace quilex
