// SPDX-License-Identifier: GPL-2.0-or-later
// The dialogs' exchange and state without a toolkit: number parsing, every
// validation message, held and direct bindings, the counts computed at
// opening, encoder clicks, sub-dialog sequences, the pendant radio group and
// the LCD-PWM slider release.
#include <gtest/gtest.h>

#include <set>

#include "tests/ui/fake_controls.h"
#include "ui/dialog_models.h"
#include "ui/dialog_texts.h"

namespace quilex {
namespace {

using testing::DefaultSettings;
using testing::FakeControls;

// Blanks and tabs may surround the number, one sign may lead it, and leading zeros stay decimal,
// so "007" is 7. Anything left over, such as an inner blank, a second sign or a letter, gives no
// value at all rather than the digits read so far.
TEST(ParseInteger, AcceptsBlanksSignAndDigitsOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // The 64-bit limits are tested on both sides. INT64_MIN has a magnitude of 2^63, one more than
  // INT64_MAX, so a parser that builds the positive number first and then negates it would lose
  // that case. One past INT64_MAX must give nullopt, not a wrapped or clamped number.
  const Case cases[] = {
      {"12", 12},
      {"  12  ", 12},
      {"\t-7\t", -7},
      {"+5", 5},
      {"007", 7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"- 1", std::nullopt},
  };
  // The text is printed in quotes so that a failing empty or blank case can be told from the
  // others.
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(Messages, BoundsAndCountAreSubstituted) {
  EXPECT_EQ(RangeMessage(1000, 2256), "Please enter an integer between 1000 and 2256.");
  EXPECT_EQ(RangeMessage(-5, 0), "Please enter an integer between -5 and 0.");
  EXPECT_EQ(MaxCharsMessage(20), "Please enter no more than 20 characters.");
}

// Every table names real settings with a matching width, has unique ids, and
// binds directly exactly the settings that take effect before OK.
TEST(BindingTables, MatchTheSettingsTable) {
  const std::span<const ControlBinding> tables[] = {
      ConfigDialogModel::Table(), PendantDialogModel::Table(), LcdPwmDialogModel::Table()};
  for (auto table : tables) {
    // The set starts afresh for each table, because ids need to be unique within one dialog only:
    // 4163 and 4179 are bound in both the config and the pendant dialog, to different settings.
    std::set<int> ids;
    for (const ControlBinding& b : table) {
      SCOPED_TRACE(b.key);
      const SettingField* f = FindSetting(b.key);
      // This has to be an assertion that ends the test, since f is dereferenced just below.
      ASSERT_NE(f, nullptr);
      EXPECT_TRUE(ids.insert(b.controlId).second) << "duplicate id " << b.controlId;
      switch (b.kind) {
        case ControlKind::Int16:
        case ControlKind::ReadOnly16:
          EXPECT_EQ(f->width, FieldWidth::Int16);
          break;
        case ControlKind::UInt8:
          EXPECT_EQ(f->width, FieldWidth::UInt8);
          break;
        case ControlKind::Text:
          EXPECT_EQ(f->width, FieldWidth::String);
          break;
        default:
          // The remaining kinds have to be stored in 32 bits. A new control kind with a narrower
          // field needs its own case above, or it fails here.
          EXPECT_TRUE(f->width == FieldWidth::Int32 || f->width == FieldWidth::Bool32);
      }
    }
  }
  // Sets make the comparison independent of table order. A binding that changes between held and
  // direct shows up here, because that decides whether Cancel can still drop its value.
  std::set<std::string> direct;
  for (const ControlBinding& b : ConfigDialogModel::Table())
    if (b.mode == BindingMode::Direct) direct.insert(b.key);
  const std::set<std::string> expected = {"QuilexBaseLEDnum",
                                          "QuilexStartULEDrangeInput",
                                          "QuilexEndULEDrangeInput",
                                          "QuilexStartULEDrangeOutput",
                                          "QuilexEndULEDrangeOutput",
                                          "QuilexUseLEDrangeInput",
                                          "QuilexUseLEDrangeOutput",
                                          "QuilexInverOutPuts",
                                          "Quilexspinoutput",
                                          "QuilexEnc1",
                                          "QuilexEnc2",
                                          "QuilexEnc3",
                                          "QuilexEnc4",
                                          "QuilexEnc5",
                                          "QuilexEnc6",
                                          "QuilexEnc7"};
  EXPECT_EQ(direct, expected);
  // The set above sees direct bindings only, so the count is what notices a held row that was
  // dropped or added. It has to be changed together with the table.
  EXPECT_EQ(ConfigDialogModel::Table().size(), 74u);
}

// One text typed into one control of an otherwise untouched config dialog, with the failure
// message that OK should report.
struct EditCase {
  int id;
  const char* text;
  const char* message;  // null: accepted
};

class ConfigEdit : public ::testing::TestWithParam<EditCase> {};

// Open fills every control from default settings that pass validation, so the one replaced text is
// the only possible cause of a failure. An accepted edit is followed through Commit into the
// setting, and a refused one must be reported once, against its own control.
TEST_P(ConfigEdit, OkValidatesTheEdit) {
  const EditCase& c = GetParam();
  PluginSettings settings = DefaultSettings();
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.texts[c.id] = c.text;
  const bool ok = model.Ok(controls);
  if (c.message == nullptr) {
    EXPECT_TRUE(ok);
    EXPECT_TRUE(controls.failures.empty());
    model.Commit();
    // The control id leads to the binding, and its key to the setting, so a new case needs no
    // setting named. At most one binding can match, as ids are unique within the table.
    const ControlBinding* binding = nullptr;
    for (const ControlBinding& b : ConfigDialogModel::Table())
      if (b.controlId == c.id) binding = &b;
    ASSERT_NE(binding, nullptr);
    const SettingField* f = FindSetting(binding->key);
    // A non-null GetText marks a string setting, which must keep the typed text exactly. Other
    // settings are compared as numbers.
    if (f->GetText != nullptr) {
      EXPECT_EQ(f->GetText(settings), c.text);
    } else {
      // The expected number comes from the typed text, so " 1000 " expects 1000. The result is
      // dereferenced unchecked: an accepted numeric case must have text that ParseInteger can
      // read.
      EXPECT_EQ(f->GetInt(settings), *ParseInteger(c.text));
    }
  } else {
    EXPECT_FALSE(ok);
    // Exactly one failure means that the exchange stops at the first bad control. The assertion
    // also guards the index 0 used next.
    ASSERT_EQ(controls.failures.size(), 1u);
    EXPECT_EQ(controls.failures[0].controlId, c.id);
    EXPECT_EQ(controls.failures[0].message, c.message);
  }
}

// Reported for text that is no number and also for a number too large for the field, before its
// range is looked at: 40000 in 4181 is past the 16-bit limit of 32767, so it gets this message and
// not "between 1 and 4".
constexpr const char* kNotInt = "Please enter an integer.";
// Byte fields have their own message for both failures. In 4204, 300 does not fit a byte and gets
// this one, while 56 fits and gets the narrower "between 0 and 55".
constexpr const char* kNotByte = "Please enter an integer between 0 and 255.";

// Limits are tried from both sides where it matters: 4181 takes 1 and 4 but refuses 0 and 5. Text
// of 20 characters passes and 21 fails, and an empty text is accepted, unlike an empty number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigEdit,
    ::testing::Values(EditCase{4171, "999", "Please enter an integer between 1000 and 2256."},
                      EditCase{4171, "2257", "Please enter an integer between 1000 and 2256."},
                      EditCase{4171, "2256", nullptr}, EditCase{4171, " 1000 ", nullptr},
                      EditCase{4171, "3000000000", kNotInt}, EditCase{4171, "", kNotInt},
                      EditCase{4172, "56", "Please enter an integer between 0 and 55."},
                      EditCase{4175, "-1", "Please enter an integer between 0 and 55."},
                      EditCase{4181, "0", "Please enter an integer between 1 and 4."},
                      EditCase{4181, "5", "Please enter an integer between 1 and 4."},
                      EditCase{4181, "1", nullptr}, EditCase{4181, "4", nullptr},
                      EditCase{4181, "40000", kNotInt}, EditCase{4181, "two", kNotInt},
                      EditCase{4182, "7", "Please enter an integer between 8 and 20."},
                      EditCase{4182, "21", "Please enter an integer between 8 and 20."},
                      EditCase{4182, "8", nullptr}, EditCase{4182, "20", nullptr},
                      EditCase{4187, "2257", "Please enter an integer between 0 and 2256."},
                      EditCase{4195, "257", "Please enter an integer between 0 and 256."},
                      EditCase{4204, "56", "Please enter an integer between 0 and 55."},
                      EditCase{4204, "300", kNotByte}, EditCase{4221, "-1", kNotByte},
                      EditCase{4214, "x", kNotByte}, EditCase{4217, "55", nullptr},
                      EditCase{4202, "9", "Please enter an integer between 0 and 8."},
                      EditCase{4212, "999", "Please enter an integer between 1000 and 2256."},
                      EditCase{4240, "7", "Please enter an integer between 0 and 6."},
                      EditCase{4229, "56", "Please enter an integer between 0 and 55."},
                      EditCase{4191, "123456789012345678901",
                               "Please enter no more than 20 characters."},
                      EditCase{4194, "12345678901234567890", nullptr},
                      EditCase{4192, "", nullptr}));

// A check shows checked only for 1; a value below 0 or above 2 is first set to
// 0 in its record (the held copy, or the setting itself for a direct binding).
TEST(ConfigLoad, CheckValuesOutsideZeroToTwoAreCleared) {
  struct Case {
    int32_t stored;
    bool shown;
    int32_t after;
  };
  // The value 2 is the odd one: it shows as unchecked, like 0, yet it is kept as 2. Only values
  // outside 0 to 2 are rewritten.
  const Case cases[] = {{-1, false, 0}, {0, false, 0}, {1, true, 1},
                        {2, false, 2},  {3, false, 0}, {7, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PluginSettings settings = DefaultSettings();
    settings.QuilexUSELCD = c.stored;        // held
    settings.QuilexInverOutPuts = c.stored;  // direct
    ConfigDialogModel model(settings);
    FakeControls controls;
    model.Open(controls);
    EXPECT_EQ(controls.checks[1057], c.shown);
    EXPECT_EQ(controls.checks[4178], c.shown);
    EXPECT_EQ(model.Held().QuilexUSELCD, c.after);
    EXPECT_EQ(settings.QuilexUSELCD, c.stored);  // held: only OK writes it
    // Opening alone has already changed the setting here: a stored 3 becomes 0 without any OK,
    // because a direct binding has no copy to clear instead.
    EXPECT_EQ(settings.QuilexInverOutPuts, c.after);
  }
}

TEST(ConfigLoad, ShowsNumbersInDecimalAndTheMessages) {
  PluginSettings settings = DefaultSettings();
  // 200 is above 127, so reading the byte as signed would show -56.
  settings.RowPinNum[2] = 200;
  // Loading does not validate: -5 is shown as it stands, although the same control takes only 0 to
  // 256.
  settings.QuilexUserLabel[0] = -5;
  settings.QuilexMessage[3] = "SPINDLE HOT";
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  EXPECT_EQ(controls.texts[4206], "200");
  EXPECT_EQ(controls.texts[4195], "-5");
  EXPECT_EQ(controls.texts[4171], "2256");
  EXPECT_EQ(controls.texts[4194], "SPINDLE HOT");
}

// The first opening computes 4 rows times 3 columns = 12 and 4 from the rows. Changing the rows to
// 2 does not recompute them, so Commit stores 2 rows beside the old 12 and 4. The next opening
// computes 2 times 3 = 6 and 2.
TEST(ConfigCounts, ComputedAtOpeningOnly) {
  PluginSettings settings = DefaultSettings();
  settings.NumOfRows = 4;
  settings.NumOfColumns = 3;
  {
    ConfigDialogModel model(settings);
    FakeControls controls;
    model.Open(controls);
    EXPECT_EQ(controls.texts[ids::kKeyUledCount], "12");
    EXPECT_EQ(controls.texts[ids::kUdroCount], "4");
    controls.texts[4202] = "2";
    ASSERT_TRUE(model.Ok(controls));
    model.Commit();
  }
  EXPECT_EQ(settings.NumOfRows, 2);
  EXPECT_EQ(settings.UledsMatrixIN, 12);
  EXPECT_EQ(settings.UdrosUsed, 4);
  ConfigDialogModel again(settings);
  FakeControls controls;
  again.Open(controls);
  EXPECT_EQ(controls.texts[ids::kKeyUledCount], "6");
  EXPECT_EQ(controls.texts[ids::kUdroCount], "2");
}

// Typed values in the direct rows 1..9, then 5 in the LCD rows (row 11).
void TypeDirectRowsAndBadLcdRows(FakeControls& controls) {
  controls.texts[4171] = "1500";
  controls.texts[4172] = "3";
  controls.texts[4173] = "9";
  controls.texts[4174] = "10";
  controls.texts[4175] = "12";
  controls.checks[4176] = true;
  controls.checks[4177] = true;
  controls.checks[4178] = true;
  controls.checks[4179] = true;
  // 5 fits the 16-bit field but lies outside 1 to 4, so the exchange fails at this row, after the
  // direct rows above have been taken.
  controls.texts[4181] = "5";
}

// Reads the settings themselves, not the held copy, so it shows that the direct rows arrived
// without any Commit.
void ExpectDirectRowsTaken(const PluginSettings& s) {
  EXPECT_EQ(s.QuilexBaseLEDnum, 1500);
  EXPECT_EQ(s.QuilexStartULEDrangeInput, 3);
  EXPECT_EQ(s.QuilexEndULEDrangeInput, 9);
  EXPECT_EQ(s.QuilexStartULEDrangeOutput, 10);
  EXPECT_EQ(s.QuilexEndULEDrangeOutput, 12);
  EXPECT_EQ(s.QuilexUseLEDrangeInput, 1);
  EXPECT_EQ(s.QuilexUseLEDrangeOutput, 1);
  EXPECT_EQ(s.QuilexInverOutPuts, 1);
  EXPECT_EQ(s.Quilexspinoutput, 1);
}

// A click first takes the rows in table order and gets to the encoder flags only if they all pass.
// The checked box therefore stays without effect here, while the direct rows ahead of the failure
// are already written.
TEST(ConfigEncoderCheck, FailingLcdRowsStopsBeforeTheEncoderFlags) {
  PluginSettings settings = DefaultSettings();
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  TypeDirectRowsAndBadLcdRows(controls);
  controls.checks[4165] = true;  // the click toggled encoder 3
  model.EncoderClicked(controls);
  ASSERT_EQ(controls.failures.size(), 1u);
  EXPECT_EQ(controls.failures[0].controlId, 4181);
  EXPECT_EQ(controls.failures[0].message, "Please enter an integer between 1 and 4.");
  ExpectDirectRowsTaken(settings);
  // Encoder 3 is index 2, matching its id: 4163 is the first encoder and 4165 the third.
  EXPECT_EQ(settings.QuilexEnc[2], 0);
  EXPECT_EQ(settings.QuilexNumRows, 1);
}

TEST(ConfigEncoderCheck, TakesEffectAndSurvivesCancel) {
  PluginSettings settings = DefaultSettings();
  {
    // The inner block ends the model's life without Commit, which is what Cancel amounts to. The
    // checks after it show what outlives the dialog: the encoder flag, bound directly, but not the
    // held row count of 3.
    ConfigDialogModel model(settings);
    FakeControls controls;
    model.Open(controls);
    controls.texts[4181] = "3";  // LCD rows: held, taken into the copy only
    controls.checks[4163] = true;
    model.EncoderClicked(controls);
    EXPECT_TRUE(controls.failures.empty());
    EXPECT_EQ(model.Held().QuilexNumRows, 3);
    // Cancel: the model goes without Commit.
  }
  EXPECT_EQ(settings.QuilexEnc[0], 1);
  EXPECT_EQ(settings.QuilexNumRows, 1);
}

// Direct means written when the controls are taken, not when a control changes. With no OK and no
// encoder click in between, the check is simply lost.
TEST(ConfigCancel, UntakenDirectCheckIsUnchanged) {
  PluginSettings settings = DefaultSettings();
  {
    ConfigDialogModel model(settings);
    FakeControls controls;
    model.Open(controls);
    controls.checks[4178] = true;
  }
  EXPECT_EQ(settings.QuilexInverOutPuts, 0);
}

TEST(ConfigOk, FailureKeepsDirectRowsTakenAndCancelDoesNotUndoThem) {
  PluginSettings settings = DefaultSettings();
  {
    ConfigDialogModel model(settings);
    FakeControls controls;
    model.Open(controls);
    TypeDirectRowsAndBadLcdRows(controls);
    controls.checks[1057] = true;  // held, before the failing row
    EXPECT_FALSE(model.Ok(controls));
    EXPECT_EQ(controls.failures.size(), 1u);
    // A failed OK does not roll back the held copy: 1057 comes ahead of the failing row, so its
    // new value stays there until the model goes.
    EXPECT_EQ(model.Held().QuilexUSELCD, 1);
  }
  ExpectDirectRowsTaken(settings);
  EXPECT_EQ(settings.QuilexUSELCD, 0);
  EXPECT_EQ(settings.QuilexNumRows, 1);
}

// The preview quilex-config's pin map reads: the controls as OK would take
// them, every control on its own, with nothing taken, reported or changed.
TEST(ConfigPreview, ShowsTheEditsWithoutTakingThem) {
  PluginSettings settings = DefaultSettings();
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.texts[4171] = "1500";  // direct, valid
  controls.texts[4181] = "9";     // held LCD rows, out of range: keeps the last taken 1
  controls.texts[4182] = "16";    // held, after the failing row: still previewed
  controls.checks[1057] = true;   // held
  bool allPass = true;
  // Unlike Ok, the preview goes on past a failing control and gives that one its last taken value,
  // so 4181 yields 1 while the later 4182 still yields 16. allPass tells the caller that some
  // value is such a substitute.
  const PluginSettings preview = model.Preview(controls, &allPass);
  EXPECT_FALSE(allPass);
  EXPECT_EQ(preview.QuilexBaseLEDnum, 1500);
  EXPECT_EQ(preview.QuilexNumRows, 1);
  EXPECT_EQ(preview.QuilexNumCols, 16);
  EXPECT_EQ(preview.QuilexUSELCD, 1);
  // Nothing taken: neither the settings nor the held copy, no warning.
  EXPECT_EQ(settings, DefaultSettings());
  EXPECT_EQ(model.Held().QuilexNumCols, DefaultSettings().QuilexNumCols);
  EXPECT_TRUE(controls.failures.empty());
  // The bad text stays in its control. It is not replaced by the 1 that the preview used for it.
  EXPECT_EQ(controls.texts[4181], "9");
  controls.texts[4181] = "2";
  // allPass is still false from the first call, so this also shows that Preview sets it both ways.
  EXPECT_EQ(model.Preview(controls, &allPass).QuilexNumRows, 2);
  EXPECT_TRUE(allPass);
}

TEST(ConfigOk, CommitWritesEveryHeldFieldAndNothingElse) {
  PluginSettings settings = DefaultSettings();
  settings.UseFOURaxes = 2;  // not in this dialog
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.checks[1057] = true;
  controls.texts[4182] = "16";
  controls.texts[4192] = "TOOL CHANGE";
  controls.texts[4216] = "33";
  controls.texts[4211] = "41";
  controls.texts[4238] = "6";
  controls.checks[4230] = true;
  controls.texts[4229] = "55";
  ASSERT_TRUE(model.Ok(controls));
  // Copied after Ok and before Commit, so what Ok wrote through direct bindings is already
  // included. Comparing whole records then shows up a write by Commit to any other setting, such
  // as UseFOURaxes.
  PluginSettings expected = settings;
  model.Commit();
  expected.QuilexUSELCD = 1;
  expected.QuilexNumCols = 16;
  expected.QuilexMessage[1] = "TOOL CHANGE";
  expected.RowPinNum[6] = 33;
  expected.ColumnPinNum[3] = 41;
  expected.MapEncoder[4] = 6;
  expected.QuilexUseLEDrangeOutput2 = 1;
  expected.QuilexEndULEDrangeOutput2 = 55;
  EXPECT_EQ(settings, expected);
}

TEST(ConfigSubDialog, ShowsLastTakenValuesAndTakesAgainOnOk) {
  PluginSettings settings = DefaultSettings();
  settings.QuilexNumRows = 9;  // loads, but fails a take
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.texts[4182] = "12";  // typed, not yet taken

  PendantDialogModel cancelled(settings);
  // The callback stands for running the sub-dialog, and its result says whether that ended with
  // OK. After a cancel the controls are filled again from the held copy, with no validation, so
  // the stored 9 raises no failure.
  EXPECT_FALSE(model.OpenSubDialog(controls, cancelled, [] { return false; }));
  EXPECT_EQ(controls.texts[4182], "8");  // the untaken edit is lost
  EXPECT_TRUE(controls.failures.empty());

  PendantDialogModel pendant(settings);
  FakeControls pendantControls;
  EXPECT_TRUE(model.OpenSubDialog(controls, pendant, [&] {
    pendant.Open(pendantControls);
    pendantControls.checks[4245] = true;
    // The test does not commit the pendant model itself. OpenSubDialog does so when the callback
    // returns true, which is why the setting is already 1 below.
    return pendant.Ok(pendantControls);
  }));
  EXPECT_EQ(settings.UsingAQuilexPendant, 1);
  // The save exchange after the sub-dialog validates again.
  ASSERT_EQ(controls.failures.size(), 1u);
  // The redisplayed 9 is outside 1 to 4, so this later take fails, but the pendant settings are
  // committed by then and stay.
  EXPECT_EQ(controls.failures[0].controlId, 4181);
}

TEST(ConfigSubDialog, CancelChangesNoSetting) {
  PluginSettings settings = DefaultSettings();
  settings.LCDledPWMval = 40;
  const PluginSettings before = settings;
  ConfigDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  LcdPwmDialogModel sub(settings);
  FakeControls subControls;
  model.OpenSubDialog(controls, sub, [&] {
    sub.Open(subControls);
    subControls.texts[ids::kBackLightValue] = "90";
    EXPECT_TRUE(sub.Ok(subControls));
    // The sub-dialog's own Ok passed and its held copy has the 90, but the callback's result
    // decides: with false, nothing is committed.
    return false;
  });
  EXPECT_EQ(settings, before);
}

TEST(PendantDialog, RadioGroupShowsTheTypeAndTakesTheIndex) {
  struct Case {
    int32_t stored;
    int checked;  // id of the checked button, 0 for none
  };
  // The stored type is the button's offset from 4161, so 2 checks 4163. Values outside 0 to 2
  // check no button, and OK then stores -1: opening with 7 and pressing OK does not keep the 7.
  const Case cases[] = {{0, 4161}, {1, 4162}, {2, 4163}, {-1, 0}, {3, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PluginSettings settings = DefaultSettings();
    settings.UseFOURaxes = c.stored;
    PendantDialogModel model(settings);
    FakeControls controls;
    model.Open(controls);
    for (int id = 4161; id <= 4163; ++id) EXPECT_EQ(controls.Checked(id), id == c.checked) << id;
    ASSERT_TRUE(model.Ok(controls));
    model.Commit();
    EXPECT_EQ(settings.UseFOURaxes, c.checked == 0 ? -1 : c.checked - 4161);
  }
}

TEST(PendantDialog, ChoosingQuilexPendantStoresTwoWithTheChecks) {
  PluginSettings settings = DefaultSettings();
  settings.UseFOURaxes = 1;
  settings.UseSIXfithaxis = 1;
  PendantDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  EXPECT_TRUE(controls.checks[4243]);
  // The old button is cleared by hand so that one button of the group is checked when Ok derives
  // the index: 4163 - 4161 = 2.
  controls.checks[4162] = false;
  controls.checks[4163] = true;
  controls.checks[4243] = false;
  controls.checks[4179] = true;
  ASSERT_TRUE(model.Ok(controls));
  EXPECT_EQ(settings.UseFOURaxes, 1);  // held until commit
  model.Commit();
  EXPECT_EQ(settings.UseFOURaxes, 2);
  EXPECT_EQ(settings.UseSIXfithaxis, 0);
  EXPECT_EQ(settings.UseFOURforthaxis, 1);
}

TEST(LcdPwmDialog, TextContrastReleaseCopiesThePosition) {
  PluginSettings settings = DefaultSettings();
  LcdPwmDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.positions[ids::kTextContrastSlider] = 50;
  model.SliderReleased(ids::kTextContrastSlider, controls);
  EXPECT_EQ(controls.texts[ids::kTextContrastValue], "50");
  ASSERT_TRUE(model.Ok(controls));
  model.Commit();
  // The slider's position and the edit's value are two settings. LCDtextPWMcontrol holds the
  // position and SliderTextPWMval the value, and a release makes them equal. LedSlider belongs to
  // the other slider and stays at 0.
  EXPECT_EQ(settings.LCDtextPWMcontrol, 50);
  EXPECT_EQ(settings.SliderTextPWMval, 50);
  EXPECT_EQ(settings.LedSlider, 0);
}

TEST(LcdPwmDialog, BackLightValueOutOfRangeFailsOk) {
  PluginSettings settings = DefaultSettings();
  LcdPwmDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.texts[ids::kBackLightValue] = "101";
  EXPECT_FALSE(model.Ok(controls));
  ASSERT_EQ(controls.failures.size(), 1u);
  EXPECT_EQ(controls.failures[0].controlId, ids::kBackLightValue);
  EXPECT_EQ(controls.failures[0].message, "Please enter an integer between 0 and 100.");
  // Both edits are bad now. The text contrast edit is taken first and stops the exchange, so the
  // latest report is its parse message and not the range message for 101.
  controls.texts[ids::kTextContrastValue] = "1.5";
  EXPECT_FALSE(model.Ok(controls));
  EXPECT_EQ(controls.failures.back().message, "Please enter an integer.");
}

// Trackbar 4250 comes last: when an edit fails, its position is not taken,
// so the value gets the position taken before and the slider moves back.
TEST(LcdPwmDialog, BackLightReleaseWithFailingEditUsesTheEarlierPosition) {
  PluginSettings settings = DefaultSettings();
  // Position and value start out different, 30 and 10, so that the 30 expected later can only have
  // come from the earlier position.
  settings.LedSlider = 30;
  settings.LCDledPWMval = 10;
  LcdPwmDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.texts[ids::kTextContrastValue] = "101";
  controls.positions[ids::kBackLightSlider] = 80;
  model.SliderReleased(ids::kBackLightSlider, controls);
  ASSERT_EQ(controls.failures.size(), 1u);
  EXPECT_EQ(controls.failures[0].controlId, ids::kTextContrastValue);
  EXPECT_EQ(model.Held().LCDledPWMval, 30);
  EXPECT_EQ(controls.positions[ids::kBackLightSlider], 30);
  EXPECT_EQ(controls.texts[ids::kBackLightValue], "30");
  EXPECT_EQ(controls.texts[ids::kTextContrastValue], "0");  // shown again from the field

  // The failed release put a valid 0 back into the text contrast edit, so this take gets as far as
  // the slider. The failure count stays at 1 and the new 80 is copied.
  controls.positions[ids::kBackLightSlider] = 80;
  model.SliderReleased(ids::kBackLightSlider, controls);
  EXPECT_EQ(controls.failures.size(), 1u);
  EXPECT_EQ(model.Held().LCDledPWMval, 80);
  EXPECT_EQ(controls.texts[ids::kBackLightValue], "80");
}

// Trackbar 4248 comes first, so a failing edit later on does not keep its
// new position from being copied.
TEST(LcdPwmDialog, TextContrastReleaseWithFailingEditUsesTheNewPosition) {
  PluginSettings settings = DefaultSettings();
  // With 20 stored, a release that fell back to the earlier position would show "20" instead of
  // the expected "70".
  settings.LCDtextPWMcontrol = 20;
  LcdPwmDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  controls.texts[ids::kBackLightValue] = "abc";
  controls.positions[ids::kTextContrastSlider] = 70;
  model.SliderReleased(ids::kTextContrastSlider, controls);
  ASSERT_EQ(controls.failures.size(), 1u);
  EXPECT_EQ(controls.failures[0].controlId, ids::kBackLightValue);
  EXPECT_EQ(controls.failures[0].message, "Please enter an integer.");
  EXPECT_EQ(controls.texts[ids::kTextContrastValue], "70");
  EXPECT_EQ(controls.positions[ids::kTextContrastSlider], 70);
  EXPECT_EQ(controls.texts[ids::kBackLightValue], "0");
}

TEST(LcdPwmDialog, TrackbarShowsItsFieldWithinItsRange) {
  PluginSettings settings = DefaultSettings();
  settings.LedSlider = 150;
  settings.LCDtextPWMcontrol = -3;
  LcdPwmDialogModel model(settings);
  FakeControls controls;
  model.Open(controls);
  // A position past either end is shown at the nearest end of 0 to 100: 150 at 100, and -3 at 0.
  EXPECT_EQ(controls.positions[ids::kBackLightSlider], 100);
  EXPECT_EQ(controls.positions[ids::kTextContrastSlider], 0);
}

// The captions are compared character for character, including the double and triple blanks and
// the blank that ends the monitor's caption.
TEST(Texts, CaptionsCarryTheInstanceDigit) {
  EXPECT_EQ(ConfigCaption(1), "Quilex Config vs.  7.6   Quilex Device \"1\"");
  EXPECT_EQ(ConfigCaption(3), "Quilex Config vs.  7.6   Quilex Device \"3\"");
  EXPECT_EQ(MonitorCaption(3), "Quilex3 Data Diagnostics v. 7.6 ");
  EXPECT_EQ(PendantCaption(1), "QuilexPendant Config 1");
  EXPECT_EQ(LcdPwmCaption(3), "PWM options for LCD 3");
#ifdef _WIN32
  EXPECT_EQ(HelpProgramPath("C:\\Vexa3"), "C:\\Vexa3\\PlugIns\\QuilexHELP.exe");
#else
  EXPECT_EQ(HelpProgramPath("/opt/vexa"), "/opt/vexa/PlugIns/QuilexHELP");
#endif
}

// The indicator ids run in two blocks: pins 1 to 8 are 4032 plus the pin, and pins from 9 on are
// 4096 plus the pin, so 33 gives 4129 and 55 gives 4151. Code that counts straight on from 4040
// would miss the second block.
TEST(Monitor, IndicatorIdsAndStates) {
  EXPECT_EQ(MonitorIndicatorId(1), 4033);
  EXPECT_EQ(MonitorIndicatorId(8), 4040);
  EXPECT_EQ(MonitorIndicatorId(9), 4105);
  EXPECT_EQ(MonitorIndicatorId(33), 4129);
  EXPECT_EQ(MonitorIndicatorId(55), 4151);
  EXPECT_EQ(MonitorStates(0, 1), uint64_t{1} << 32);  // pin 33 only
  // The second word supplies bits 32 to 63, so its bits 23 to 31 would be pins 56 to 64. They have
  // no indicator and must be masked out.
  EXPECT_EQ(MonitorStates(0, 0xFF800000u), 0u);       // no pins 56..64
  // Bit 22 of the second word is bit 54 of the result, pin 55, the last one kept. Bit 31 of the
  // first word must stay a single bit when widened to 64, without spreading its sign upwards.
  EXPECT_EQ(MonitorStates(0x80000001u, 0x00400000u),  // pins 1, 32, 55
            (uint64_t{1} << 0) | (uint64_t{1} << 31) | (uint64_t{1} << 54));
}

}  // namespace
}  // namespace quilex
