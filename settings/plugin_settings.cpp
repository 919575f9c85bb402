// SPDX-License-Identifier: GPL-2.0-or-later
// The 86-key settings table and the load and save that walk it. The table is
// the profile format: its order is the order of loading and saving, and the
// configuration dialogs walk the same rows.
#include "settings/plugin_settings.h"

#include <array>
#include <type_traits>

#include "settings/profile_store.h"

namespace quilex {
namespace {

// How each width widens to 32 bits and cuts back; the member's type must be the
// one the width stands for.
template <FieldWidth W>
struct Width;
template <>
struct Width<FieldWidth::Int32> {
  using Type = int32_t;
  static int32_t Widen(int32_t v) { return v; }
  static int32_t Cut(int32_t v) { return v; }
};
// Only Cut normalises: a stored 5 loads as 1, but a 5 assigned directly to the field is widened,
// and so saved, as 5.
template <>
struct Width<FieldWidth::Bool32> {
  using Type = int32_t;
  static int32_t Widen(int32_t v) { return v; }
  static int32_t Cut(int32_t v) { return v != 0 ? 1 : 0; }
};
// A stored 40000 (0x9C40) loads as -25536, and the next save writes -25536.
template <>
struct Width<FieldWidth::Int16> {
  using Type = int16_t;
  static int32_t Widen(int16_t v) { return v; }
  // The low 16 bits read as a signed number (conversion is modular in C++20).
  static int16_t Cut(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
};
// Cutting keeps the value modulo 256: 300 loads as 44 and -1 as 255. Widening adds no sign, so 255
// is saved as 255.
template <>
struct Width<FieldWidth::UInt8> {
  using Type = uint8_t;
  static int32_t Widen(uint8_t v) { return v; }
  static uint8_t Cut(int32_t v) { return static_cast<uint8_t>(v); }
};

// A scalar member, or element I of an array member.
template <auto Member, int I>
constexpr auto& FieldOf(auto& s) {
  // The branch not taken is discarded at compile time, so a scalar member is never indexed. The
  // result is a reference, const when the record is const, so the getters and setters below share
  // this one function.
  if constexpr (I < 0) {
    return s.*Member;
  } else {
    return (s.*Member)[I];
  }
}

// The member and index are template arguments, not function arguments, so the lambdas need no
// capture and convert to the plain function pointers that SettingField holds. String has no Width
// specialisation, so a text row cannot be built here by mistake.
template <FieldWidth W, auto Member, int I>
constexpr SettingField IntRow(const char* key, int32_t defaultValue) {
  using Field = std::remove_cvref_t<decltype(FieldOf<Member, I>(std::declval<PluginSettings&>()))>;
  // This stops a row such as Int32 on an int16_t member, whose value would be narrowed a second
  // time on assignment. It cannot tell Int32 from Bool32, since both stand for int32_t; that
  // choice rests with the row.
  static_assert(std::is_same_v<Field, typename Width<W>::Type>, "field type and width differ");
  // The initialisers are positional and must follow the member order of SettingField.
  return SettingField{
      key,
      W,
      defaultValue,
      [](const PluginSettings& s) { return Width<W>::Widen(FieldOf<Member, I>(s)); },
      [](PluginSettings& s, int32_t v) { FieldOf<Member, I>(s) = Width<W>::Cut(v); },
      nullptr,
      nullptr,
  };
}

// The integer accessors stay null, so whoever walks the table must test the width before calling
// one. The getter names its return type because a lambda would otherwise return a copy and not
// convert to the pointer type.
template <auto Member, int I>
constexpr SettingField TextRow(const char* key) {
  return SettingField{
      key,
      FieldWidth::String,
      0,
      nullptr,
      nullptr,
      [](const PluginSettings& s) -> const std::string& { return FieldOf<Member, I>(s); },
      [](PluginSettings& s, const std::string& v) { FieldOf<Member, I>(s) = v; },
  };
}

// The key is spelled from the member's name, so a key cannot drift from its
// field; numbered keys count from 1, array elements from 0.
#define QX_FIELD(width, name, def) IntRow<FieldWidth::width, &PluginSettings::name, -1>(#name, def)
// The preprocessor joins the spelled name and number: MapEncoder with 7 gives the key
// "MapEncoder7" and element 6. As # takes the argument's spelling, k must be a literal digit, from
// 1 to the array's size.
#define QX_ELEMENT(width, name, k, def) \
  IntRow<FieldWidth::width, &PluginSettings::name, (k)-1>(#name #k, def)
#define QX_TEXT(name, k) TextRow<&PluginSettings::name, (k)-1>(#name #k)

// The value fits in 16 bits, so the Int16 rows that use it as a default keep it uncut.
constexpr int32_t kNoUse = 2256;  // largest LED and DRO number the dialogs accept

// The count must change with the rows. Too many rows do not compile, but too few leave zeroed rows
// at the end, with null keys and null accessors that loading and saving would then use. The
// defaults here apply only through LoadSettings: a freshly constructed PluginSettings holds 0 in
// QuilexBaseLEDnum, not 2256.
constexpr std::array<SettingField, 86> kTable = {
    QX_ELEMENT(Int32, QuilexEnc, 1, 0),
    QX_ELEMENT(Int32, QuilexEnc, 2, 0),
    QX_ELEMENT(Int32, QuilexEnc, 3, 0),
    QX_ELEMENT(Int32, QuilexEnc, 4, 0),
    QX_ELEMENT(Int32, QuilexEnc, 5, 0),
    QX_ELEMENT(Int32, QuilexEnc, 6, 0),
    QX_ELEMENT(Int32, QuilexEnc, 7, 0),
    QX_ELEMENT(Int16, MapEncoder, 1, 0),
    QX_ELEMENT(Int16, MapEncoder, 2, 1),
    QX_ELEMENT(Int16, MapEncoder, 3, 2),
    QX_ELEMENT(Int16, MapEncoder, 4, 3),
    QX_ELEMENT(Int16, MapEncoder, 5, 4),
    QX_ELEMENT(Int16, MapEncoder, 6, 5),
    QX_ELEMENT(Int16, MapEncoder, 7, 6),
    QX_FIELD(Int32, QuilexBaseLEDnum, kNoUse),
    QX_FIELD(Bool32, QuilexUseLEDrangeInput, 0),
    QX_FIELD(Int32, QuilexStartULEDrangeInput, 0),
    QX_FIELD(Int32, QuilexEndULEDrangeInput, 0),
    QX_FIELD(Bool32, QuilexUseLEDrangeOutput, 0),
    QX_FIELD(Int32, QuilexStartULEDrangeOutput, 0),
    QX_FIELD(Int32, QuilexEndULEDrangeOutput, 0),
    QX_FIELD(Int32, QuilexInverOutPuts, 0),
    QX_FIELD(Int32, Quilexspinoutput, 0),
    QX_FIELD(Int32, QuilexUsePWMSpindle, 0),
    QX_FIELD(Int32, QuilexUSELCD, 0),
    QX_FIELD(Int16, QuilexNumRows, 1),
    QX_FIELD(Int16, QuilexNumCols, 8),
    QX_ELEMENT(Int32, QuilexUseQuickPick, 1, 0),
    QX_ELEMENT(Int32, QuilexUseQuickPick, 2, 0),
    QX_ELEMENT(Int32, QuilexUseQuickPick, 3, 0),
    QX_ELEMENT(Int32, QuilexUseQuickPick, 4, 0),
    QX_ELEMENT(Int16, QuilexLEDtrig, 1, kNoUse),
    QX_ELEMENT(Int16, QuilexLEDtrig, 2, kNoUse),
    QX_ELEMENT(Int16, QuilexLEDtrig, 3, kNoUse),
    QX_ELEMENT(Int16, QuilexLEDtrig, 4, kNoUse),
    QX_TEXT(QuilexMessage, 1),
    QX_TEXT(QuilexMessage, 2),
    QX_TEXT(QuilexMessage, 3),
    QX_TEXT(QuilexMessage, 4),
    QX_ELEMENT(Int16, QuilexUserLabel, 1, 0),
    QX_ELEMENT(Int16, QuilexUserLabel, 2, 0),
    QX_ELEMENT(Int16, QuilexUserLabel, 3, 0),
    QX_ELEMENT(Int16, QuilexUserLabel, 4, 0),
    QX_FIELD(Int32, UseMatrixKB, 0),
    QX_FIELD(Int32, NumOfRows, 0),
    QX_FIELD(Int32, NumOfColumns, 0),
    QX_ELEMENT(UInt8, RowPinNum, 1, 0),
    QX_ELEMENT(UInt8, RowPinNum, 2, 0),
    QX_ELEMENT(UInt8, RowPinNum, 3, 0),
    QX_ELEMENT(UInt8, RowPinNum, 4, 0),
    QX_ELEMENT(UInt8, RowPinNum, 5, 0),
    QX_ELEMENT(UInt8, RowPinNum, 6, 0),
    QX_ELEMENT(UInt8, RowPinNum, 7, 0),
    QX_ELEMENT(UInt8, RowPinNum, 8, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 1, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 2, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 3, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 4, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 5, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 6, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 7, 0),
    QX_ELEMENT(UInt8, ColumnPinNum, 8, 0),
    QX_FIELD(Int16, StartRangeUledsMatrixIN, kNoUse),
    QX_FIELD(Int16, UledsMatrixIN, 0),
    QX_FIELD(Int32, UseULEDs, 0),
    QX_FIELD(Int32, UseUdros, 0),
    QX_FIELD(Int16, UdroStartRange, kNoUse),
    QX_FIELD(Int16, UdrosUsed, 0),
    QX_FIELD(Int32, UseFOURaxes, 0),
    QX_FIELD(Int32, UseFOURforthaxis, 0),
    QX_FIELD(Int32, UseSIXfourthaxis, 0),
    QX_FIELD(Int32, UseSIXfithaxis, 0),
    QX_FIELD(Int32, UseSIXsixthaxis, 0),
    QX_FIELD(Int32, UsingAQuilexPendant, 0),
    QX_FIELD(Int32, LCDtextPWMcontrol, 0),
    QX_FIELD(Int32, SliderTextPWMval, 0),
    QX_FIELD(Int32, UseTextContrastControl, 0),
    QX_FIELD(Int32, UseLEDbackLight, 0),
    QX_FIELD(Int32, LCDledPWMval, 0),
    QX_FIELD(Int32, LedSlider, 0),
    QX_FIELD(Bool32, QuilexUseLEDrangeInput2, 0),
    QX_FIELD(Int32, QuilexStartULEDrangeInput2, 0),
    QX_FIELD(Int32, QuilexEndULEDrangeInput2, 0),
    QX_FIELD(Bool32, QuilexUseLEDrangeOutput2, 0),
    QX_FIELD(Int32, QuilexStartULEDrangeOutput2, 0),
    QX_FIELD(Int32, QuilexEndULEDrangeOutput2, 0),
};

#undef QX_FIELD
#undef QX_ELEMENT
#undef QX_TEXT

}  // namespace

// The span views a constant with static lifetime, so callers may keep it.
std::span<const SettingField> SettingsTable() { return kTable; }

std::string SettingsSection(int instanceNumber) {
  return "Preferences" + std::to_string(instanceNumber);
}

// Every field is overwritten, whatever the record held before. An absent or empty element gives
// the row's default, but a text without leading digits, such as "abc", is parsed by the store as
// 0.
void LoadSettings(PluginSettings& settings, ProfileStore& store, int instanceNumber) {
  const std::string section = SettingsSection(instanceNumber);
  // RemoveIfEmpty changes the store's document, so it is left out for a store that will not write
  // back, such as a read-only one.
  const bool tidy = store.WillSave();
  for (const SettingField& f : kTable) {
    if (f.width == FieldWidth::String) {
      // The rows' defaultValue has no part in texts: an absent message loads as an empty string.
      f.SetText(settings, store.ReadString(section, f.key, std::string()));
    } else {
      f.SetInt(settings, store.ReadInt(section, f.key, f.defaultValue));
    }
    // An empty key element reads as its default and goes from a profile that
    // is saved, as it always has.
    if (tidy) store.RemoveIfEmpty(section, f.key);
  }
}

// Every row is written, defaults included, so a sparse profile gains all 86 keys, with missing
// elements appended in table order. This changes only the store's document; the file itself is
// written when the store closes. An empty text leaves an empty element, which the next load from a
// saving store removes again.
void SaveSettings(const PluginSettings& settings, ProfileStore& store, int instanceNumber) {
  const std::string section = SettingsSection(instanceNumber);
  for (const SettingField& f : kTable) {
    if (f.width == FieldWidth::String) {
      store.WriteString(section, f.key, f.GetText(settings));
    } else {
      store.WriteInt(section, f.key, f.GetInt(settings));
    }
  }
}

}  // namespace quilex
