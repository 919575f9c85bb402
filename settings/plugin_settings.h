// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's settings record. Every field is named by its profile key (the
// keys are the file format, odd spellings included); numbered keys are arrays
// indexed from 0, so QuilexEnc[0] is the key "QuilexEnc1".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quilex {

class ProfileStore;

struct PluginSettings {
  std::array<int32_t, 7> QuilexEnc{};
  std::array<int16_t, 7> MapEncoder{};
  int32_t QuilexBaseLEDnum = 0;
  int32_t QuilexUseLEDrangeInput = 0;
  int32_t QuilexStartULEDrangeInput = 0;
  int32_t QuilexEndULEDrangeInput = 0;
  int32_t QuilexUseLEDrangeOutput = 0;
  int32_t QuilexStartULEDrangeOutput = 0;
  int32_t QuilexEndULEDrangeOutput = 0;
  int32_t QuilexInverOutPuts = 0;
  int32_t Quilexspinoutput = 0;
  int32_t QuilexUsePWMSpindle = 0;
  int32_t QuilexUSELCD = 0;
  int16_t QuilexNumRows = 0;
  int16_t QuilexNumCols = 0;
  std::array<int32_t, 4> QuilexUseQuickPick{};
  std::array<int16_t, 4> QuilexLEDtrig{};
  std::array<std::string, 4> QuilexMessage{};
  std::array<int16_t, 4> QuilexUserLabel{};
  int32_t UseMatrixKB = 0;
  int32_t NumOfRows = 0;
  int32_t NumOfColumns = 0;
  std::array<uint8_t, 8> RowPinNum{};
  std::array<uint8_t, 8> ColumnPinNum{};
  int16_t StartRangeUledsMatrixIN = 0;
  int16_t UledsMatrixIN = 0;
  int32_t UseULEDs = 0;
  int32_t UseUdros = 0;
  int16_t UdroStartRange = 0;
  int16_t UdrosUsed = 0;
  int32_t UseFOURaxes = 0;
  int32_t UseFOURforthaxis = 0;
  int32_t UseSIXfourthaxis = 0;
  int32_t UseSIXfithaxis = 0;
  int32_t UseSIXsixthaxis = 0;
  int32_t UsingAQuilexPendant = 0;
  int32_t LCDtextPWMcontrol = 0;
  int32_t SliderTextPWMval = 0;
  int32_t UseTextContrastControl = 0;
  int32_t UseLEDbackLight = 0;
  int32_t LCDledPWMval = 0;
  int32_t LedSlider = 0;
  int32_t QuilexUseLEDrangeInput2 = 0;
  int32_t QuilexStartULEDrangeInput2 = 0;
  int32_t QuilexEndULEDrangeInput2 = 0;
  int32_t QuilexUseLEDrangeOutput2 = 0;
  int32_t QuilexStartULEDrangeOutput2 = 0;
  int32_t QuilexEndULEDrangeOutput2 = 0;

  bool operator==(const PluginSettings&) const = default;
};

// One row of the settings table: the profile key, how the stored value is cut
// to the field, its default, and where the field lives in the record.
enum class FieldWidth : uint8_t { Int32, Bool32, Int16, UInt8, String };

struct SettingField {
  const char* key;
  FieldWidth width;
  int32_t defaultValue;  // strings default to empty
  // Access to the field in a record; integer fields widen to 32 bits
  // (16-bit with sign, 8-bit without), SetInt cuts to the field's width.
  // Null for string fields.
  int32_t (*GetInt)(const PluginSettings&);
  void (*SetInt)(PluginSettings&, int32_t);
  // String fields only, else null. Texts are 8-bit, one byte per character.
  const std::string& (*GetText)(const PluginSettings&);
  void (*SetText)(PluginSettings&, const std::string&);
};

// The 86 settings in the order of loading and saving.
std::span<const SettingField> SettingsTable();

// "Preferences" followed by the instance number.
std::string SettingsSection(int instanceNumber);

// Reads every field in table order (from a store that will save, an empty key
// element is removed as it is read). The plug-in claims the host encoders of
// the enabled device encoders itself (plugin/encoder_claim.h).
void LoadSettings(PluginSettings& settings, ProfileStore& store, int instanceNumber);
// Writes every field in table order.
void SaveSettings(const PluginSettings& settings, ProfileStore& store, int instanceNumber);

}  // namespace quilex
