// SPDX-License-Identifier: GPL-2.0-or-later
// The settings record through real profile files: defaults, width cuts, the
// key set written and two instances sharing one profile.
#include "settings/plugin_settings.h"

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "settings/profile_store.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

using testing::ChildNames;
using testing::LoadXml;
using testing::Outline;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The profile format: every key in the order it is loaded and saved.
const std::vector<std::string> kExpectedKeys = {
    "QuilexEnc1",
    "QuilexEnc2",
    "QuilexEnc3",
    "QuilexEnc4",
    "QuilexEnc5",
    "QuilexEnc6",
    "QuilexEnc7",
    "MapEncoder1",
    "MapEncoder2",
    "MapEncoder3",
    "MapEncoder4",
    "MapEncoder5",
    "MapEncoder6",
    "MapEncoder7",
    "QuilexBaseLEDnum",
    "QuilexUseLEDrangeInput",
    "QuilexStartULEDrangeInput",
    "QuilexEndULEDrangeInput",
    "QuilexUseLEDrangeOutput",
    "QuilexStartULEDrangeOutput",
    "QuilexEndULEDrangeOutput",
    "QuilexInverOutPuts",
    "Quilexspinoutput",
    "QuilexUsePWMSpindle",
    "QuilexUSELCD",
    "QuilexNumRows",
    "QuilexNumCols",
    "QuilexUseQuickPick1",
    "QuilexUseQuickPick2",
    "QuilexUseQuickPick3",
    "QuilexUseQuickPick4",
    "QuilexLEDtrig1",
    "QuilexLEDtrig2",
    "QuilexLEDtrig3",
    "QuilexLEDtrig4",
    "QuilexMessage1",
    "QuilexMessage2",
    "QuilexMessage3",
    "QuilexMessage4",
    "QuilexUserLabel1",
    "QuilexUserLabel2",
    "QuilexUserLabel3",
    "QuilexUserLabel4",
    "UseMatrixKB",
    "NumOfRows",
    "NumOfColumns",
    "RowPinNum1",
    "RowPinNum2",
    "RowPinNum3",
    "RowPinNum4",
    "RowPinNum5",
    "RowPinNum6",
    "RowPinNum7",
    "RowPinNum8",
    "ColumnPinNum1",
    "ColumnPinNum2",
    "ColumnPinNum3",
    "ColumnPinNum4",
    "ColumnPinNum5",
    "ColumnPinNum6",
    "ColumnPinNum7",
    "ColumnPinNum8",
    "StartRangeUledsMatrixIN",
    "UledsMatrixIN",
    "UseULEDs",
    "UseUdros",
    "UdroStartRange",
    "UdrosUsed",
    "UseFOURaxes",
    "UseFOURforthaxis",
    "UseSIXfourthaxis",
    "UseSIXfithaxis",
    "UseSIXsixthaxis",
    "UsingAQuilexPendant",
    "LCDtextPWMcontrol",
    "SliderTextPWMval",
    "UseTextContrastControl",
    "UseLEDbackLight",
    "LCDledPWMval",
    "LedSlider",
    "QuilexUseLEDrangeInput2",
    "QuilexStartULEDrangeInput2",
    "QuilexEndULEDrangeInput2",
    "QuilexUseLEDrangeOutput2",
    "QuilexStartULEDrangeOutput2",
    "QuilexEndULEDrangeOutput2",
};

// The keys go in as raw XML with nothing escaped, so a caller can nest Key() results here. The
// element name comes from SettingsSection, the same function SavedSection uses to find the section
// again.
std::string Section(int instance, const std::string& keys) {
  const std::string s = SettingsSection(instance);
  return "<" + s + ">" + keys + "</" + s + ">";
}

// The text is pasted in unescaped. EscapedBlanksSurviveSaveAndLoad relies on this to put
// references such as &#13; into the file; a literal & or < would have to be escaped by the caller.
std::string Key(const std::string& key, const std::string& text) {
  return "<" + key + ">" + text + "</" + key + ">";
}

// Load and Save each open their own ProfileStore on the same path, so the fixture carries no
// settings in memory between steps; a value gets from one step to the next through the file.
// googletest builds a new fixture for each test, which gives each one its own folder.
class PluginSettingsTest : public ::testing::Test {
 protected:
  // Starts from a newly constructed record. A test that has to show stale values being replaced
  // must call LoadSettings on its own record instead.
  PluginSettings Load(int instance = 1) {
    PluginSettings s;
    ProfileStore store(path);
    LoadSettings(s, store, instance);
    return s;
  }
  void Save(const PluginSettings& s, int instance = 1) {
    ProfileStore store(path);
    SaveSettings(s, store, instance);
  }
  // The returned node is a handle into doc, so doc must outlive it. If the section is missing,
  // pugixml returns a null node whose text reads as empty, and the comparisons then fail without a
  // crash.
  pugi::xml_node SavedSection(pugi::xml_document& doc, int instance = 1) {
    return doc.document_element().child(SettingsSection(instance).c_str());
  }

  // Must stay declared before path, whose initializer calls dir.File(). Members are destroyed in
  // reverse order, and the folder with its contents is removed when dir goes.
  TempDir dir;
  std::string path = dir.File("profile.xml");
};

// Comparing vectors checks order as well as content, so two swapped rows fail here. The set drops
// duplicates, so a size of 86 proves that no key occurs twice, even if the same repeat were added
// to both lists.
TEST(SettingsTable, HoldsEveryKeyOnceInProfileOrder) {
  std::vector<std::string> keys;
  for (const SettingField& f : SettingsTable()) keys.emplace_back(f.key);
  EXPECT_EQ(keys, kExpectedKeys);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 86u);
}

// The record as the profile format describes it, written out here apart from
// the settings table: each key, how its stored number is cut, its default, and
// the field of the record it fills (read by name, not through the table).
enum class Cut : uint8_t { Int32, ZeroOrOne, Int16, UInt8, Text };

// One of the two readers is set in each row: text for Cut::Text, number for the other cuts. Check
// cut before calling either, because calling an empty std::function throws.
struct ExpectedSetting {
  std::string key;
  Cut cut;
  int32_t defaultValue;
  std::function<int32_t(const PluginSettings&)> number;  // Text: null
  std::function<std::string(const PluginSettings&)> text;
};

// Callers match these rows to SettingsTable() by index, and StoredNumber derives its value from
// the index too, so a new setting has to be inserted here at its place in the profile order, not
// just appended.
std::vector<ExpectedSetting> ExpectedSettings() {
  std::vector<ExpectedSetting> rows;
  const auto one = [&rows](const char* key, Cut cut, int32_t def,
                           std::function<int32_t(const PluginSettings&)> field) {
    rows.push_back({key, cut, def, std::move(field), nullptr});
  };
  // Numbered keys: key1..keyN fill element 0..N-1 of an array.
  const auto numbered = [&rows](const char* stem, int count, Cut cut,
                                std::function<int32_t(int)> def,
                                std::function<int32_t(const PluginSettings&, int)> field) {
    // Keys count from 1 and elements from 0. For MapEncoder, k = 6 gives the key MapEncoder7, the
    // default def(6) = 6 and a reader of element 6.
    for (int k = 0; k < count; ++k) {
      // field and k are captured by value because the reader is kept in the returned rows and runs
      // after this lambda and its arguments are gone.
      rows.push_back({stem + std::to_string(k + 1), cut, def(k),
                      [field, k](const PluginSettings& s) { return field(s, k); }, nullptr});
    }
  };
  const auto zero = [](int) { return 0; };
  using S = const PluginSettings&;
  numbered("QuilexEnc", 7, Cut::Int32, zero, [](S s, int k) { return s.QuilexEnc[k]; });
  // These defaults differ by element: MapEncoder1 to MapEncoder7 start as 0 to 6, so each entry
  // maps to its own index.
  numbered(
      "MapEncoder", 7, Cut::Int16, [](int k) { return k; },
      [](S s, int k) { return s.MapEncoder[k]; });
  one("QuilexBaseLEDnum", Cut::Int32, 2256, [](S s) { return s.QuilexBaseLEDnum; });
  one("QuilexUseLEDrangeInput", Cut::ZeroOrOne, 0, [](S s) { return s.QuilexUseLEDrangeInput; });
  one("QuilexStartULEDrangeInput", Cut::Int32, 0, [](S s) { return s.QuilexStartULEDrangeInput; });
  one("QuilexEndULEDrangeInput", Cut::Int32, 0, [](S s) { return s.QuilexEndULEDrangeInput; });
  one("QuilexUseLEDrangeOutput", Cut::ZeroOrOne, 0, [](S s) { return s.QuilexUseLEDrangeOutput; });
  one("QuilexStartULEDrangeOutput", Cut::Int32, 0,
      [](S s) { return s.QuilexStartULEDrangeOutput; });
  one("QuilexEndULEDrangeOutput", Cut::Int32, 0, [](S s) { return s.QuilexEndULEDrangeOutput; });
  one("QuilexInverOutPuts", Cut::Int32, 0, [](S s) { return s.QuilexInverOutPuts; });
  one("Quilexspinoutput", Cut::Int32, 0, [](S s) { return s.Quilexspinoutput; });
  one("QuilexUsePWMSpindle", Cut::Int32, 0, [](S s) { return s.QuilexUsePWMSpindle; });
  one("QuilexUSELCD", Cut::Int32, 0, [](S s) { return s.QuilexUSELCD; });
  one("QuilexNumRows", Cut::Int16, 1, [](S s) { return s.QuilexNumRows; });
  one("QuilexNumCols", Cut::Int16, 8, [](S s) { return s.QuilexNumCols; });
  numbered("QuilexUseQuickPick", 4, Cut::Int32, zero,
           [](S s, int k) { return s.QuilexUseQuickPick[k]; });
  numbered(
      "QuilexLEDtrig", 4, Cut::Int16, [](int) { return 2256; },
      [](S s, int k) { return s.QuilexLEDtrig[k]; });
  // Messages are pushed directly because numbered() fills the number reader and leaves text null.
  // The 0 fills the default column for a text row and is not compared with the table.
  for (int k = 0; k < 4; ++k) {
    rows.push_back({"QuilexMessage" + std::to_string(k + 1), Cut::Text, 0, nullptr,
                    [k](S s) { return s.QuilexMessage[k]; }});
  }
  numbered("QuilexUserLabel", 4, Cut::Int16, zero, [](S s, int k) { return s.QuilexUserLabel[k]; });
  one("UseMatrixKB", Cut::Int32, 0, [](S s) { return s.UseMatrixKB; });
  one("NumOfRows", Cut::Int32, 0, [](S s) { return s.NumOfRows; });
  one("NumOfColumns", Cut::Int32, 0, [](S s) { return s.NumOfColumns; });
  numbered("RowPinNum", 8, Cut::UInt8, zero, [](S s, int k) { return s.RowPinNum[k]; });
  numbered("ColumnPinNum", 8, Cut::UInt8, zero, [](S s, int k) { return s.ColumnPinNum[k]; });
  one("StartRangeUledsMatrixIN", Cut::Int16, 2256, [](S s) { return s.StartRangeUledsMatrixIN; });
  one("UledsMatrixIN", Cut::Int16, 0, [](S s) { return s.UledsMatrixIN; });
  one("UseULEDs", Cut::Int32, 0, [](S s) { return s.UseULEDs; });
  one("UseUdros", Cut::Int32, 0, [](S s) { return s.UseUdros; });
  one("UdroStartRange", Cut::Int16, 2256, [](S s) { return s.UdroStartRange; });
  one("UdrosUsed", Cut::Int16, 0, [](S s) { return s.UdrosUsed; });
  one("UseFOURaxes", Cut::Int32, 0, [](S s) { return s.UseFOURaxes; });
  one("UseFOURforthaxis", Cut::Int32, 0, [](S s) { return s.UseFOURforthaxis; });
  one("UseSIXfourthaxis", Cut::Int32, 0, [](S s) { return s.UseSIXfourthaxis; });
  one("UseSIXfithaxis", Cut::Int32, 0, [](S s) { return s.UseSIXfithaxis; });
  one("UseSIXsixthaxis", Cut::Int32, 0, [](S s) { return s.UseSIXsixthaxis; });
  one("UsingAQuilexPendant", Cut::Int32, 0, [](S s) { return s.UsingAQuilexPendant; });
  one("LCDtextPWMcontrol", Cut::Int32, 0, [](S s) { return s.LCDtextPWMcontrol; });
  one("SliderTextPWMval", Cut::Int32, 0, [](S s) { return s.SliderTextPWMval; });
  one("UseTextContrastControl", Cut::Int32, 0, [](S s) { return s.UseTextContrastControl; });
  one("UseLEDbackLight", Cut::Int32, 0, [](S s) { return s.UseLEDbackLight; });
  one("LCDledPWMval", Cut::Int32, 0, [](S s) { return s.LCDledPWMval; });
  one("LedSlider", Cut::Int32, 0, [](S s) { return s.LedSlider; });
  one("QuilexUseLEDrangeInput2", Cut::ZeroOrOne, 0, [](S s) { return s.QuilexUseLEDrangeInput2; });
  one("QuilexStartULEDrangeInput2", Cut::Int32, 0,
      [](S s) { return s.QuilexStartULEDrangeInput2; });
  one("QuilexEndULEDrangeInput2", Cut::Int32, 0, [](S s) { return s.QuilexEndULEDrangeInput2; });
  one("QuilexUseLEDrangeOutput2", Cut::ZeroOrOne, 0,
      [](S s) { return s.QuilexUseLEDrangeOutput2; });
  one("QuilexStartULEDrangeOutput2", Cut::Int32, 0,
      [](S s) { return s.QuilexStartULEDrangeOutput2; });
  one("QuilexEndULEDrangeOutput2", Cut::Int32, 0, [](S s) { return s.QuilexEndULEDrangeOutput2; });
  return rows;
}

// A stored number for row i that every cut changes in its own way: bits above
// 16 (lost by 16 and 8 bits), bit 15 set (a signed 16-bit field turns
// negative) and bit 7 set (an 8-bit field stays positive), and different in
// every row and in every width, so that a row filling another's field shows.
int32_t StoredNumber(std::size_t i) {
  // Row 0 gives 0x19080 = 102528, which 16 bits cut to 0x9080 = -28544 and 8 bits to 0x80 = 128.
  // The low byte 0x80 + i stays below 0x100 for i up to 127; with more rows than that it would
  // carry into the higher bits and the 8-bit results would repeat.
  return static_cast<int32_t>(((i + 1) << 16) | 0x9000u | (0x80u + i));
}

// Works out the expected value on its own, without the table's SetInt or GetInt, so a mistake in
// the table's conversion can't hide in the expectation.
int32_t AfterCut(Cut cut, int32_t v) {
  switch (cut) {
    case Cut::Int32:
      return v;
    case Cut::ZeroOrOne:
      return v != 0 ? 1 : 0;
    case Cut::Int16:
      // The low 16 bits are reinterpreted as signed, so results from 0x8000 up turn negative:
      // 40000 becomes 40000 - 65536 = -25536.
      return static_cast<int16_t>(v & 0xFFFF);
    case Cut::UInt8:
      return v & 0xFF;
    // Text has no numeric form. It falls out to the 0 below, and the tests branch on Cut::Text
    // before they would call this.
    case Cut::Text:
      break;
  }
  return 0;
}

// Translates the test's own cut names to the table's enum. A Cut added without an entry here makes
// at() throw, so the omission shows up as a failed test.
FieldWidth WidthOf(Cut cut) {
  static const std::map<Cut, FieldWidth> widths = {{Cut::Int32, FieldWidth::Int32},
                                                   {Cut::ZeroOrOne, FieldWidth::Bool32},
                                                   {Cut::Int16, FieldWidth::Int16},
                                                   {Cut::UInt8, FieldWidth::UInt8},
                                                   {Cut::Text, FieldWidth::String}};
  return widths.at(cut);
}

TEST(SettingsTable, EveryRowHasTheFormatsWidthAndDefault) {
  const std::vector<ExpectedSetting> expected = ExpectedSettings();
  const auto table = SettingsTable();
  // Has to be an ASSERT: the loop indexes table with positions taken from expected, and a shorter
  // table would be read past its end.
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(table[i].key, expected[i].key);
    EXPECT_EQ(table[i].width, WidthOf(expected[i].cut));
    // For text rows the key and width are checked but not the default;
    // EmptyProfileLoadsDefaultsAndSavesAllKeys covers what an absent message loads as.
    if (expected[i].cut != Cut::Text) {
      EXPECT_EQ(table[i].defaultValue, expected[i].defaultValue);
    }
  }
}

// Through a real profile: every key stored with a number of its own loads
// into its own field, cut to its width, and is saved back in the cut form.
TEST_F(PluginSettingsTest, EveryKeyLoadsIntoItsOwnFieldAtItsWidth) {
  const std::vector<ExpectedSetting> expected = ExpectedSettings();
  std::string keys;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Text rows get their index as a marker, such as m35 for QuilexMessage1, so a message that
    // lands in another message's element is noticed.
    const std::string stored =
        expected[i].cut == Cut::Text ? "m" + std::to_string(i) : std::to_string(StoredNumber(i));
    keys += Key(expected[i].key, stored);
  }
  WriteBytes(path, "<profile>" + Section(1, keys) + "</profile>");
  const PluginSettings s = Load();
  Save(s);
  auto doc = LoadXml(path);
  const pugi::xml_node section = SavedSection(doc);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedSetting& e = expected[i];
    SCOPED_TRACE(e.key);
    if (e.cut == Cut::Text) {
      EXPECT_EQ(e.text(s), "m" + std::to_string(i));
      EXPECT_EQ(section.child(e.key.c_str()).text().get(), "m" + std::to_string(i));
    } else {
      // The record and the saved text are both held to the cut value, not to the stored one.
      // QuilexNumRows is row 25: 1740953 is stored, and -28519 is expected in the field and in the
      // file.
      const int32_t loaded = AfterCut(e.cut, StoredNumber(i));
      EXPECT_EQ(e.number(s), loaded);
      EXPECT_EQ(section.child(e.key.c_str()).text().get(), std::to_string(loaded));
    }
  }
}

TEST_F(PluginSettingsTest, EmptyProfileLoadsDefaultsAndSavesAllKeys) {
  WriteBytes(path, "<profile/>");
  // The assignments below name the fields with a nonzero default. The remaining fields are
  // expected to equal those of a newly constructed record, so this also ties the record's initial
  // values to the table's defaults.
  PluginSettings expected;
  expected.MapEncoder = {0, 1, 2, 3, 4, 5, 6};
  expected.QuilexBaseLEDnum = 2256;
  expected.QuilexLEDtrig = {2256, 2256, 2256, 2256};
  expected.StartRangeUledsMatrixIN = 2256;
  expected.UdroStartRange = 2256;
  expected.QuilexNumRows = 1;
  expected.QuilexNumCols = 8;

  // A record full of other values: the load replaces every field.
  PluginSettings s;
  // The width picks the setter, as text rows take a string and the others a number. Filling
  // through the table reaches each field that has a row.
  for (const SettingField& f : SettingsTable()) {
    if (f.width == FieldWidth::String) {
      f.SetText(s, "stale");
    } else {
      f.SetInt(s, 3);
    }
  }
  {
    // Load() would hand back a fresh record and hide a field that was skipped, so the prefilled
    // record is loaded directly. The braces end this store before Save opens another on the same
    // path.
    ProfileStore store(path);
    LoadSettings(s, store, 1);
  }
  EXPECT_EQ(s, expected);

  Save(s);
  auto doc = LoadXml(path);
  pugi::xml_node section = SavedSection(doc);
  // The file started with no section at all, so this shows that a save writes the complete key
  // list in order, fields at their default included.
  EXPECT_EQ(ChildNames(section), kExpectedKeys);
  for (int k = 1; k <= 4; ++k) {
    pugi::xml_node m = section.child(("QuilexMessage" + std::to_string(k)).c_str());
    // An empty message must still have its element, but with nothing inside. The ASSERT separates
    // the two cases, since first_child() on a missing element would be null as well.
    ASSERT_TRUE(m);
    EXPECT_FALSE(m.first_child());
  }
  EXPECT_STREQ(section.child("MapEncoder7").text().get(), "6");
  EXPECT_STREQ(section.child("QuilexLEDtrig4").text().get(), "2256");
  EXPECT_EQ(Load(), expected);
}

// One stored text with the number it must load as and the text a save must then write. Stored is a
// string so that a case can hold input no field can represent, or trailing words.
struct CutCase {
  const char* key;
  const char* stored;
  int32_t loaded;     // the field widened to 32 bits
  const char* saved;  // its text after the save
};

// Joins the profile fixture to the parameter, so each case runs with its own folder and profile.
class WidthCut : public PluginSettingsTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(WidthCut, LoadCutsToFieldWidthAndSavesCutForm) {
  const CutCase& c = GetParam();
  WriteBytes(path, "<profile>" + Section(1, Key(c.key, c.stored)) + "</profile>");
  const PluginSettings s = Load();
  const SettingField* row = nullptr;
  for (const SettingField& f : SettingsTable()) {
    // Wrapping the key in std::string makes this compare characters, not addresses. The row's
    // address is used after the loop, so it must refer to storage that outlives the loop.
    if (std::string(f.key) == c.key) row = &f;
  }
  // Stops on a misspelled key in a case before the null row is dereferenced.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetInt(s), c.loaded);
  Save(s);
  auto doc = LoadXml(path);
  EXPECT_STREQ(SavedSection(doc).child(c.key).text().get(), c.saved);
}

// The narrow fields keep the low bits: 300 - 256 = 44, 70000 - 65536 = 4464, and 65535 reads as -1
// in signed 16 bits. A 5 becomes 1 in a zero-or-one field but stays 5 in QuilexUSELCD, which is a
// full 32-bit number. 4294967297 is 2^32 + 1 and keeps 1, and "7 encoders" yields its leading
// digits.
INSTANTIATE_TEST_SUITE_P(
    Fields, WidthCut,
    ::testing::Values(
        CutCase{"RowPinNum1", "300", 44, "44"}, CutCase{"RowPinNum1", "-1", 255, "255"},
        CutCase{"ColumnPinNum8", "256", 0, "0"}, CutCase{"QuilexNumCols", "70000", 4464, "4464"},
        CutCase{"QuilexNumCols", "40000", -25536, "-25536"}, CutCase{"MapEncoder1", "-1", -1, "-1"},
        CutCase{"UdroStartRange", "65535", -1, "-1"},
        CutCase{"QuilexUseLEDrangeInput", "5", 1, "1"},
        CutCase{"QuilexUseLEDrangeOutput2", "-3", 1, "1"},
        CutCase{"QuilexUseLEDrangeInput2", "0", 0, "0"}, CutCase{"QuilexUSELCD", "5", 5, "5"},
        CutCase{"QuilexBaseLEDnum", "-2147483648", INT32_MIN, "-2147483648"},
        CutCase{"NumOfRows", "4294967297", 1, "1"}, CutCase{"QuilexEnc2", "7 encoders", 7, "7"}));

TEST_F(PluginSettingsTest, InstancesKeepToTheirOwnSection) {
  // Section 3 holds just two keys, and Host stands outside both sections, so that anything a save
  // of instance 1 adds or drops elsewhere can be seen.
  WriteBytes(path, "<profile><Host>h</Host>" +
                       Section(1, Key("QuilexUSELCD", "1") + Key("QuilexMessage1", "one")) +
                       Section(3, Key("QuilexUSELCD", "0") + Key("QuilexMessage1", "three")) +
                       "</profile>");
  PluginSettings one = Load(1);
  PluginSettings three = Load(3);
  EXPECT_EQ(one.QuilexUSELCD, 1);
  EXPECT_EQ(one.QuilexMessage[0], "one");
  EXPECT_EQ(three.QuilexUSELCD, 0);
  EXPECT_EQ(three.QuilexMessage[0], "three");

  // NumOfRows was absent from the file, so the later Load(1) can equal this record only if the
  // save really wrote it.
  one.NumOfRows = 6;
  Save(one, 1);
  auto doc = LoadXml(path);
  pugi::xml_node s3 = SavedSection(doc, 3);
  // Still the two original keys: saving instance 1 must not fill another instance's section with
  // the missing defaults.
  EXPECT_EQ(ChildNames(s3), (std::vector<std::string>{"QuilexUSELCD", "QuilexMessage1"}));
  EXPECT_STREQ(s3.child("QuilexMessage1").text().get(), "three");
  EXPECT_STREQ(doc.document_element().child("Host").text().get(), "h");
  EXPECT_EQ(Load(1), one);
  EXPECT_EQ(Load(3), three);
}

TEST_F(PluginSettingsTest, MessagesKeepTheirEightBitCharacters) {
  // No profile has been written at this point, so this also exercises a load from a path without a
  // file.
  PluginSettings s = Load();
  s.QuilexMessage[0] = "T=20\xB0";
  s.QuilexMessage[1] = "caf\xE9";
  Save(s);
  // Checks the raw bytes, because a round trip alone would also pass if the character were written
  // and read back in the same wrong encoding. The single byte E9 has to appear in the file as its
  // UTF-8 pair C3 A9.
  EXPECT_NE(ReadBytes(path).find("caf\xC3\xA9"), std::string::npos);
  EXPECT_EQ(Load(), s);
}

// Found by the profile fuzzer with the parser's usual options: a carriage
// return or a lone blank that the file carries as a character reference came
// back as a line feed or as nothing after one save.
TEST_F(PluginSettingsTest, EscapedBlanksSurviveSaveAndLoad) {
  // The blanks are written as references because an XML parser turns a raw carriage return into a
  // line feed, which would lose the difference before the code under test saw it.
  WriteBytes(path, "<profile>" +
                       Section(1, Key("QuilexMessage1", "a&#13;b&#13;&#10;") +
                                      Key("QuilexMessage2", "&#32;") +
                                      Key("QuilexMessage3", "&#9;&#32;&#13;")) +
                       "</profile>");
  const PluginSettings first = Load();
  // Compared with literals first: the later comparison of two loads would not notice a character
  // that was already lost in the first one.
  EXPECT_EQ(first.QuilexMessage[0], "a\rb\r\n");
  EXPECT_EQ(first.QuilexMessage[1], " ");
  EXPECT_EQ(first.QuilexMessage[2], "\t \r");
  Save(first);
  EXPECT_EQ(Load(), first);
}

// Stability is measured from the first save on, since that save may change the input. RowPinNum3
// has index 48, so it is given 48 * 37 % 300 = 276, loads as 20 and is saved as 20; after that
// neither the record nor the file's outline may change.
TEST_F(PluginSettingsTest, LoadSaveLoadOfFullProfileIsStable) {
  std::string keys;
  for (size_t i = 0; i < kExpectedKeys.size(); ++i) {
    keys += Key(kExpectedKeys[i], std::to_string(i * 37 % 300));
  }
  WriteBytes(path, "<profile>" + Section(1, keys) + "</profile>");
  const PluginSettings first = Load();
  Save(first);
  // Outline lists node kinds, names, values and attributes in document order, so a reordered,
  // repeated or added key makes the two strings differ.
  const std::string once = Outline(LoadXml(path));
  EXPECT_EQ(Load(), first);
  Save(first);
  EXPECT_EQ(Outline(LoadXml(path)), once);
}

}  // namespace
}  // namespace quilex
