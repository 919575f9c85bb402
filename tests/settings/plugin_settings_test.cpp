// The settings record through real profile files: defaults, width cuts, the
// key set written, encoder claims and two instances sharing one profile.
#include "settings/plugin_settings.h"

#include <set>

#include <gtest/gtest.h>

#include "settings/profile_store.h"
#include "tests/fakes/fake_host.h"
#include "tests/settings/profile_files.h"

namespace quilex {
namespace {

using testing::ChildNames;
using testing::FakeHost;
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

std::string Section(int instance, const std::string& keys) {
  const std::string s = SettingsSection(instance);
  return "<" + s + ">" + keys + "</" + s + ">";
}

std::string Key(const std::string& key, const std::string& text) {
  return "<" + key + ">" + text + "</" + key + ">";
}

class PluginSettingsTest : public ::testing::Test {
 protected:
  PluginSettings Load(int instance = 1, HostInterface* host = nullptr) {
    PluginSettings s;
    ProfileStore store(path);
    LoadSettings(s, store, instance, host);
    return s;
  }
  void Save(const PluginSettings& s, int instance = 1) {
    ProfileStore store(path);
    SaveSettings(s, store, instance);
  }
  pugi::xml_node SavedSection(pugi::xml_document& doc, int instance = 1) {
    return doc.document_element().child(SettingsSection(instance).c_str());
  }

  TempDir dir;
  std::string path = dir.File("profile.xml");
};

TEST(SettingsTable, HoldsEveryKeyOnceInProfileOrder) {
  std::vector<std::string> keys;
  for (const SettingField& f : SettingsTable()) keys.emplace_back(f.key);
  EXPECT_EQ(keys, kExpectedKeys);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 86u);
}

// Each row must reach a field of its own: give every row a different value,
// then every row must read back its own.
TEST(SettingsTable, EveryRowAddressesItsOwnField) {
  PluginSettings s;
  const auto table = SettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].width == FieldWidth::String) {
      table[i].SetText(s, "m" + std::to_string(i));
    } else if (table[i].width == FieldWidth::Bool32) {
      table[i].SetInt(s, 1);
    } else {
      table[i].SetInt(s, static_cast<int32_t>(i + 2));
    }
  }
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].key);
    if (table[i].width == FieldWidth::String) {
      EXPECT_EQ(table[i].GetText(s), "m" + std::to_string(i));
      EXPECT_EQ(table[i].GetInt, nullptr);
    } else {
      EXPECT_EQ(table[i].GetInt(s), table[i].width == FieldWidth::Bool32 ? 1 : int32_t(i + 2));
      EXPECT_EQ(table[i].GetText, nullptr);
    }
  }
  EXPECT_EQ(s.QuilexEnc[6], 8);
  EXPECT_EQ(s.QuilexMessage[3], "m38");
  EXPECT_EQ(s.ColumnPinNum[7], 63);
  EXPECT_EQ(s.QuilexEndULEDrangeOutput2, 87);
}

TEST_F(PluginSettingsTest, EmptyProfileLoadsDefaultsAndSavesAllKeys) {
  WriteBytes(path, "<profile/>");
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
  for (const SettingField& f : SettingsTable()) {
    if (f.width == FieldWidth::String) {
      f.SetText(s, "stale");
    } else {
      f.SetInt(s, 3);
    }
  }
  {
    ProfileStore store(path);
    LoadSettings(s, store, 1, nullptr);
  }
  EXPECT_EQ(s, expected);

  Save(s);
  auto doc = LoadXml(path);
  pugi::xml_node section = SavedSection(doc);
  EXPECT_EQ(ChildNames(section), kExpectedKeys);
  for (int k = 1; k <= 4; ++k) {
    pugi::xml_node m = section.child(("QuilexMessage" + std::to_string(k)).c_str());
    ASSERT_TRUE(m);
    EXPECT_FALSE(m.first_child());
  }
  EXPECT_STREQ(section.child("MapEncoder7").text().get(), "6");
  EXPECT_STREQ(section.child("QuilexLEDtrig4").text().get(), "2256");
  EXPECT_EQ(Load(), expected);
}

struct CutCase {
  const char* key;
  const char* stored;
  int32_t loaded;     // the field widened to 32 bits
  const char* saved;  // its text after the save
};

class WidthCut : public PluginSettingsTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(WidthCut, LoadCutsToFieldWidthAndSavesCutForm) {
  const CutCase& c = GetParam();
  WriteBytes(path, "<profile>" + Section(1, Key(c.key, c.stored)) + "</profile>");
  const PluginSettings s = Load();
  const SettingField* row = nullptr;
  for (const SettingField& f : SettingsTable()) {
    if (std::string(f.key) == c.key) row = &f;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetInt(s), c.loaded);
  Save(s);
  auto doc = LoadXml(path);
  EXPECT_STREQ(SavedSection(doc).child(c.key).text().get(), c.saved);
}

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

TEST_F(PluginSettingsTest, EnabledEncodersClaimTheirHostEntry) {
  WriteBytes(path, "<profile>" +
                       Section(1, Key("QuilexEnc3", "1") + Key("MapEncoder3", "5") +
                                      Key("QuilexEnc6", "0") + Key("MapEncoder6", "2") +
                                      Key("QuilexEnc7", "1") + Key("MapEncoder7", "0")) +
                       "</profile>");
  FakeHost host;
  host.encoders[3].port = 4;  // someone else's entry stays as it is
  Load(1, &host);
  for (int e = 0; e < kEncoderEntryCount; ++e) {
    SCOPED_TRACE(e);
    const bool claimed = e == 5 || e == 0;
    EXPECT_EQ(host.encoders[e].enabled, claimed ? 1 : 0);
    EXPECT_EQ(host.encoders[e].port, claimed ? kPluginPort : (e == 3 ? 4 : 0));
    EXPECT_EQ(host.encoders[e].port2, claimed ? kPluginPort : 0);
  }
}

TEST_F(PluginSettingsTest, MapOutsideHostTableClaimsNothing) {
  for (const char* map : {"9", "7", "-1", "65545"}) {
    SCOPED_TRACE(map);
    WriteBytes(path, "<profile>" + Section(1, Key("QuilexEnc1", "1") + Key("MapEncoder1", map)) +
                         "</profile>");
    FakeHost host;
    const PluginSettings s = Load(1, &host);
    for (const auto& entry : host.encoders) EXPECT_EQ(entry.enabled, 0);
    EXPECT_EQ(s.QuilexEnc[0], 1);
  }
}

TEST_F(PluginSettingsTest, NoHostStillLoads) {
  WriteBytes(path, "<profile>" + Section(1, Key("QuilexEnc1", "1") + Key("NumOfRows", "3")) +
                       "</profile>");
  const PluginSettings s = Load(1, nullptr);
  EXPECT_EQ(s.QuilexEnc[0], 1);
  EXPECT_EQ(s.NumOfRows, 3);
}

TEST_F(PluginSettingsTest, InstancesKeepToTheirOwnSection) {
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

  one.NumOfRows = 6;
  Save(one, 1);
  auto doc = LoadXml(path);
  pugi::xml_node s3 = SavedSection(doc, 3);
  EXPECT_EQ(ChildNames(s3), (std::vector<std::string>{"QuilexUSELCD", "QuilexMessage1"}));
  EXPECT_STREQ(s3.child("QuilexMessage1").text().get(), "three");
  EXPECT_STREQ(doc.document_element().child("Host").text().get(), "h");
  EXPECT_EQ(Load(1), one);
  EXPECT_EQ(Load(3), three);
}

TEST_F(PluginSettingsTest, MessagesKeepTheirEightBitCharacters) {
  PluginSettings s = Load();
  s.QuilexMessage[0] = "T=20\xB0";
  s.QuilexMessage[1] = "caf\xE9";
  Save(s);
  EXPECT_NE(ReadBytes(path).find("caf\xC3\xA9"), std::string::npos);
  EXPECT_EQ(Load(), s);
}

// Found by the profile fuzzer with the parser's usual options: a carriage
// return or a lone blank that the file carries as a character reference came
// back as a line feed or as nothing after one save.
TEST_F(PluginSettingsTest, EscapedBlanksSurviveSaveAndLoad) {
  WriteBytes(path, "<profile>" +
                       Section(1, Key("QuilexMessage1", "a&#13;b&#13;&#10;") +
                                      Key("QuilexMessage2", "&#32;") +
                                      Key("QuilexMessage3", "&#9;&#32;&#13;")) +
                       "</profile>");
  const PluginSettings first = Load();
  EXPECT_EQ(first.QuilexMessage[0], "a\rb\r\n");
  EXPECT_EQ(first.QuilexMessage[1], " ");
  EXPECT_EQ(first.QuilexMessage[2], "\t \r");
  Save(first);
  EXPECT_EQ(Load(), first);
}

TEST_F(PluginSettingsTest, LoadSaveLoadOfFullProfileIsStable) {
  std::string keys;
  for (size_t i = 0; i < kExpectedKeys.size(); ++i) {
    keys += Key(kExpectedKeys[i], std::to_string(i * 37 % 300));
  }
  WriteBytes(path, "<profile>" + Section(1, keys) + "</profile>");
  const PluginSettings first = Load();
  Save(first);
  const std::string once = Outline(LoadXml(path));
  EXPECT_EQ(Load(), first);
  Save(first);
  EXPECT_EQ(Outline(LoadXml(path)), once);
}

}  // namespace
}  // namespace quilex
