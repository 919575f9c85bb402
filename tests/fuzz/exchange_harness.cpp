// SPDX-License-Identifier: GPL-2.0-or-later
// Dialog text from outside: whatever a user types into the edits of the three
// editing dialogs, under settings a profile may hold, must be taken within its
// range or refused with exactly one of the dialogs' four messages, and a
// refusal must stop the exchange at the first failing control.
//
// Input layout (FuzzedDataProvider): numbers from the end of the input, typed
// texts from the front, in the order they are used.
#include "tests/fuzz/exchange_harness.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "settings/plugin_settings.h"
#include "tests/ui/fake_controls.h"
#include "ui/dialog_models.h"
#include "ui/exchange.h"

namespace quilex::testing {
namespace {

constexpr int kMaxSteps = 16;
constexpr std::size_t kMaxTextBytes = 40;
constexpr std::size_t kMaxSettingChanges = 12;
constexpr int kTextContrastSlider = 4248;
constexpr int kBackLightSlider = 4250;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "exchange harness: %s\n", what);
  std::abort();
}

// clang-format off
constexpr int32_t kEdges32[] = {
    0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 20, 21, 54, 55, 56, 99, 100, 101, 254, 255, 256, 999,
    1000, 2255, 2256, 2257, 32767, 32768, -32768, -32769, 65535, 65536, INT32_MAX, INT32_MIN};
// clang-format on

enum class Dialog : uint8_t { Config, Pendant, LcdPwm };

std::unique_ptr<DialogModel> MakeModel(Dialog dialog, PluginSettings& settings) {
  switch (dialog) {
    case Dialog::Config:
      return std::make_unique<ConfigDialogModel>(settings);
    case Dialog::Pendant:
      return std::make_unique<PendantDialogModel>(settings);
    case Dialog::LcdPwm:
      return std::make_unique<LcdPwmDialogModel>(settings);
  }
  return nullptr;
}

// Looked up once per binding: the binding tables and the settings table live
// for the whole process, so the key's address names the binding's field.
const SettingField& FieldFor(const ControlBinding& b) {
  static std::map<const char*, const SettingField*> byKey;
  auto it = byKey.find(b.key);
  if (it == byKey.end()) {
    const SettingField* found = nullptr;
    for (const SettingField& f : SettingsTable()) {
      if (std::string_view(f.key) == b.key) found = &f;
    }
    Check(found != nullptr, "a binding names no setting");
    it = byKey.emplace(b.key, found).first;
  }
  return *it->second;
}

// The numbers an edit of this kind can hold at all.
std::pair<int64_t, int64_t> WidthOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Int32:
      return {INT32_MIN, INT32_MAX};
    case ControlKind::Int16:
    case ControlKind::ReadOnly16:
      return {INT16_MIN, INT16_MAX};
    case ControlKind::UInt8:
      return {0, 255};
    default:
      return {0, 0};
  }
}

class Draw {
 public:
  explicit Draw(FuzzedDataProvider& p) : m_p(p) {}

  int32_t Int32() {
    const auto pick = m_p.ConsumeIntegral<uint8_t>();
    if (pick < 128) return kEdges32[pick % std::size(kEdges32)];
    if (pick < 192) return m_p.ConsumeIntegralInRange<int32_t>(-8, 120);
    return m_p.ConsumeIntegral<int32_t>();
  }
  std::string Bytes() {
    return m_p.ConsumeBytesAsString(m_p.ConsumeIntegralInRange<std::size_t>(0, kMaxTextBytes));
  }
  // What a user might type: any bytes, or a number near an edge with blanks,
  // signs and leading zeros around it, or a message about 20 characters long.
  std::string Typed(const ControlBinding& b) {
    switch (m_p.ConsumeIntegralInRange<uint8_t>(0, 3)) {
      case 1: {
        int64_t base = Int32();
        // Near the accepted range's ends, or near the ends of the edit's width.
        const auto [low, high] = WidthOf(b.kind);
        switch (m_p.ConsumeIntegralInRange<uint8_t>(0, 4)) {
          case 1:
            base = b.min;
            break;
          case 2:
            base = b.max;
            break;
          case 3:
            base = low;
            break;
          case 4:
            base = high;
            break;
          default:
            break;
        }
        const int64_t number = base + m_p.ConsumeIntegralInRange<int64_t>(-2, 2);
        std::string text(m_p.ConsumeIntegralInRange<std::size_t>(0, 2), ' ');
        if (m_p.ConsumeBool())
          text += number < 0 ? '-' : '+';
        else if (number < 0)
          text += '-';
        text += std::string(m_p.ConsumeIntegralInRange<std::size_t>(0, 20), '0');
        const uint64_t magnitude =
            number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
        text += std::to_string(magnitude);
        // One draw per statement: argument order differs between compilers.
        const auto trailing = m_p.ConsumeIntegralInRange<std::size_t>(0, 2);
        text += std::string(trailing, m_p.ConsumeBool() ? ' ' : '\t');
        return text;
      }
      case 2:
        return std::string(m_p.ConsumeIntegralInRange<std::size_t>(18, 22), 'm');
      default:
        return Bytes();
    }
  }

  FuzzedDataProvider& p() { return m_p; }

 private:
  FuzzedDataProvider& m_p;
};

// Settings as a profile may hold them: the defaults with some fields set to
// anything their width can hold.
void DrawSettings(Draw& d, PluginSettings& s) {
  for (const SettingField& f : SettingsTable()) {
    if (f.SetInt != nullptr) f.SetInt(s, f.defaultValue);
  }
  const std::span<const SettingField> table = SettingsTable();
  const auto changes = d.p().ConsumeIntegralInRange<std::size_t>(0, kMaxSettingChanges);
  for (std::size_t i = 0; i < changes; ++i) {
    const SettingField& f = table[d.p().ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)];
    if (f.SetInt != nullptr) {
      f.SetInt(s, d.Int32());
    } else {
      f.SetText(s, d.Bytes());
    }
  }
}

// The accepted form of a number, independent of the dialogs' own parser:
// blanks, an optional sign, digits, blanks. Magnitudes beyond every width
// are held at a value that fits none.
std::optional<int64_t> ReadDecimal(std::string_view text) {
  constexpr int64_t kBeyond = int64_t{1} << 40;
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  const std::size_t digits = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(value * 10 + (text[i] - '0'), kBeyond);
  if (i == digits) return std::nullopt;
  if (text.find_first_not_of(" \t", i) != std::string_view::npos) return std::nullopt;
  return negative ? -value : value;
}

bool IsOneOfTheMessages(const std::string& m) {
  if (m == "Please enter an integer." || m == "Please enter an integer between 0 and 255." ||
      m == "Please enter no more than 20 characters.")
    return true;
  // "Please enter an integer between %1 and %2." with two decimal numbers.
  constexpr std::string_view kHead = "Please enter an integer between ";
  if (m.rfind(kHead, 0) != 0 || m.back() != '.') return false;
  const std::string_view rest =
      std::string_view(m).substr(kHead.size(), m.size() - kHead.size() - 1);
  const std::size_t at = rest.find(" and ");
  return at != std::string_view::npos && ReadDecimal(rest.substr(0, at)) &&
         ReadDecimal(rest.substr(at + 5)) && rest.find_first_of(" \t") == at &&
         rest.find_first_of(" \t", at + 5) == std::string_view::npos;
}

struct Expected {
  std::optional<ExchangeFailure> failure;
  PluginSettings held;
  PluginSettings direct;
};

// What one save exchange over the table must leave, from the records before it.
Expected ExpectSave(std::span<const ControlBinding> table, const FakeControls& controls,
                    const PluginSettings& held, const PluginSettings& direct) {
  Expected e{std::nullopt, held, direct};
  for (const ControlBinding& b : table) {
    const SettingField& f = FieldFor(b);
    PluginSettings& record = b.mode == BindingMode::Direct ? e.direct : e.held;
    std::optional<std::string> refusal;
    switch (b.kind) {
      case ControlKind::Check:
        f.SetInt(record, controls.Checked(b.controlId) ? 1 : 0);
        break;
      case ControlKind::Int32:
      case ControlKind::Int16:
      case ControlKind::ReadOnly16:
      case ControlKind::UInt8: {
        const std::optional<int64_t> n = ReadDecimal(controls.Text(b.controlId));
        const bool wide = b.kind == ControlKind::Int32;
        if (b.kind == ControlKind::UInt8 && (!n || *n < 0 || *n > 255)) {
          refusal = "Please enter an integer between 0 and 255.";
        } else if (b.kind != ControlKind::UInt8 && (!n || *n < (wide ? INT32_MIN : INT16_MIN) ||
                                                    *n > (wide ? INT32_MAX : INT16_MAX))) {
          refusal = "Please enter an integer.";
        } else if (*n < b.min || *n > b.max) {
          refusal = "Please enter an integer between " + std::to_string(b.min) + " and " +
                    std::to_string(b.max) + ".";
        } else {
          f.SetInt(record, static_cast<int32_t>(*n));
        }
        break;
      }
      case ControlKind::Text: {
        const std::string text = controls.Text(b.controlId);
        if (text.size() > 20) {
          refusal = "Please enter no more than 20 characters.";
        } else {
          f.SetText(record, text);
        }
        break;
      }
      case ControlKind::Trackbar:
        f.SetInt(record, std::clamp(controls.Position(b.controlId), b.min, b.max));
        break;
      case ControlKind::RadioGroup: {
        int32_t index = -1;
        for (int i = b.radioCount - 1; i >= 0; --i) {
          if (controls.Checked(b.controlId + i)) index = i;
        }
        f.SetInt(record, index);
        break;
      }
    }
    if (refusal) {
      e.failure = ExchangeFailure{b.controlId, *refusal};
      return e;
    }
  }
  return e;
}

// Runs `take` (one save exchange, possibly with dialog steps after it that
// `after` applies to the expectation) and checks the outcome.
template <typename Take>
void CheckedSave(std::span<const ControlBinding> table, FakeControls& controls,
                 const DialogModel& model, const PluginSettings& settings, Take take) {
  const Expected want = ExpectSave(table, controls, model.Held(), settings);
  const std::size_t failuresBefore = controls.failures.size();
  const bool passed = take();
  const std::size_t reported = controls.failures.size() - failuresBefore;
  if (want.failure) {
    Check(!passed, "an exchange passed that must fail");
    Check(reported == 1, "a failing exchange did not report exactly one failure");
    const ExchangeFailure& got = controls.failures.back();
    Check(IsOneOfTheMessages(got.message), "a refusal with a message that is none of the four");
    Check(got.controlId == want.failure->controlId, "the exchange stopped at another control");
    Check(got.message == want.failure->message, "the refusal names the wrong rule or bounds");
  } else {
    Check(passed, "an exchange failed that must pass");
    Check(reported == 0, "a passing exchange reported a failure");
  }
  Check(model.Held() == want.held, "held values differ from what the exchange must take");
  Check(settings == want.direct, "direct settings differ from what the exchange must take");
  // Whatever was taken lies within its range.
  for (const ControlBinding& b : table) {
    const SettingField& f = FieldFor(b);
    const PluginSettings& record = b.mode == BindingMode::Direct ? settings : model.Held();
    if (want.failure && b.controlId == want.failure->controlId) break;
    if (b.kind == ControlKind::Text) {
      Check(f.GetText(record).size() <= 20, "a taken message is longer than 20 characters");
    } else if (b.kind != ControlKind::Check && b.kind != ControlKind::RadioGroup) {
      Check(f.GetInt(record) >= b.min && f.GetInt(record) <= b.max, "a value taken out of range");
    }
  }
}

// After a load exchange every control shows its value; check values outside
// 0..2 were first cleared in their record.
void CheckShown(std::span<const ControlBinding> table, const FakeControls& controls,
                const PluginSettings& held, const PluginSettings& direct) {
  for (const ControlBinding& b : table) {
    const SettingField& f = FieldFor(b);
    const PluginSettings& record = b.mode == BindingMode::Direct ? direct : held;
    switch (b.kind) {
      case ControlKind::Check: {
        const int32_t v = f.GetInt(record);
        Check(v >= 0 && v <= 2, "a check value outside 0..2 was not cleared");
        Check(controls.Checked(b.controlId) == (v == 1), "a check box shows another value");
        break;
      }
      case ControlKind::Int32:
      case ControlKind::Int16:
      case ControlKind::ReadOnly16:
      case ControlKind::UInt8:
        Check(controls.Text(b.controlId) == std::to_string(f.GetInt(record)),
              "an edit shows another number");
        break;
      case ControlKind::Text:
        Check(controls.Text(b.controlId) == f.GetText(record), "a message edit shows another text");
        break;
      case ControlKind::Trackbar:
        Check(controls.Position(b.controlId) == std::clamp(f.GetInt(record), b.min, b.max),
              "a trackbar shows another position");
        break;
      case ControlKind::RadioGroup:
        for (int i = 0; i < b.radioCount; ++i)
          Check(controls.Checked(b.controlId + i) == (f.GetInt(record) == i),
                "a radio button shows another choice");
        break;
    }
  }
}

// The load exchange's rule for check values, applied to an expectation.
void ClearOddChecks(std::span<const ControlBinding> table, Expected& e) {
  for (const ControlBinding& b : table) {
    if (b.kind != ControlKind::Check) continue;
    const SettingField& f = FieldFor(b);
    PluginSettings& record = b.mode == BindingMode::Direct ? e.direct : e.held;
    if (f.GetInt(record) < 0 || f.GetInt(record) > 2) f.SetInt(record, 0);
  }
}

enum class Op : uint8_t { Type, Click, Slide, Take, Show, Step, Commit, Reopen, Last };

class Session {
 public:
  Session(Draw& d, Dialog dialog, PluginSettings& settings)
      : m_d(d), m_dialog(dialog), m_settings(settings) {
    Reopen();
  }

  void Run(Op op) {
    switch (op) {
      case Op::Type:
      case Op::Click:
      case Op::Slide:
        Edit(op, m_controls, m_model->Bindings());
        break;
      case Op::Take:
        Take();
        break;
      case Op::Show:
        m_model->Show(m_controls);
        CheckShown(m_model->Bindings(), m_controls, m_model->Held(), m_settings);
        break;
      case Op::Step:
        Step();
        break;
      case Op::Commit:
        Commit();
        break;
      case Op::Reopen:
        Reopen();
        break;
      case Op::Last:
        break;
    }
  }

 private:
  const ControlBinding& PickBinding(std::span<const ControlBinding> table) {
    return table[m_d.p().ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)];
  }

  void Edit(Op op, FakeControls& controls, std::span<const ControlBinding> table) {
    const ControlBinding& b = PickBinding(table);
    if (op == Op::Type) {
      controls.SetText(b.controlId, m_d.Typed(b));
    } else if (op == Op::Click) {
      // A radio group's buttons, and one id past them.
      const int offset = m_d.p().ConsumeIntegralInRange<int>(0, b.radioCount);
      controls.SetChecked(b.controlId + offset, m_d.p().ConsumeBool());
    } else {
      controls.SetPosition(b.controlId, m_d.Int32());
    }
  }

  void Take() {
    CheckedSave(m_model->Bindings(), m_controls, *m_model, m_settings,
                [&] { return m_model->Take(m_controls); });
  }

  void Commit() {
    const PluginSettings held = m_model->Held();
    PluginSettings want = m_settings;
    for (const ControlBinding& b : m_model->Bindings()) {
      if (b.mode != BindingMode::Held) continue;
      const SettingField& f = FieldFor(b);
      if (f.GetText != nullptr) {
        f.SetText(want, f.GetText(held));
      } else {
        f.SetInt(want, f.GetInt(held));
      }
    }
    m_model->Commit();
    Check(m_settings == want, "commit wrote other than the held fields");
  }

  void Reopen() {
    m_controls = FakeControls{};
    m_model = MakeModel(m_dialog, m_settings);
    const PluginSettings before = m_model->Held();
    m_model->Open(m_controls);
    if (m_dialog == Dialog::Config) {
      // The two read-only counts come from the keyboard geometry at opening.
      const auto rows = static_cast<uint32_t>(before.NumOfRows);
      const auto columns = static_cast<uint32_t>(before.NumOfColumns);
      Check(m_model->Held().UledsMatrixIN == static_cast<int16_t>(rows * columns & 0xFFFFu),
            "key LED count is not rows x columns");
      Check(m_model->Held().UdrosUsed == static_cast<int16_t>(rows & 0xFFFFu),
            "DRO count is not the rows");
    }
    CheckShown(m_model->Bindings(), m_controls, m_model->Held(), m_settings);
  }

  // The dialog's own steps: an encoder check box or a sub-dialog in the
  // configuration dialog, a slider release in the LCD-PWM dialog.
  void Step() {
    if (m_dialog == Dialog::LcdPwm) {
      SliderRelease();
      return;
    }
    if (m_dialog != Dialog::Config) return;
    auto& config = static_cast<ConfigDialogModel&>(*m_model);
    if (m_d.p().ConsumeBool()) {
      CheckedSave(m_model->Bindings(), m_controls, *m_model, m_settings, [&] {
        const std::size_t before = m_controls.failures.size();
        config.EncoderClicked(m_controls);
        return m_controls.failures.size() == before;
      });
      return;
    }
    SubDialog(config);
  }

  void SliderRelease() {
    static constexpr int kIds[] = {kTextContrastSlider, kBackLightSlider, 4249};
    const int id = kIds[m_d.p().ConsumeIntegralInRange<std::size_t>(0, 2)];
    auto& lcd = static_cast<LcdPwmDialogModel&>(*m_model);
    Expected want = ExpectSave(m_model->Bindings(), m_controls, m_model->Held(), m_settings);
    // The copy from the slider happens whether or not the take passed.
    if (id == kTextContrastSlider) want.held.SliderTextPWMval = want.held.LCDtextPWMcontrol;
    if (id == kBackLightSlider) want.held.LCDledPWMval = want.held.LedSlider;
    // A release shows everything again, which clears check values outside 0..2.
    if (id != 4249) ClearOddChecks(m_model->Bindings(), want);
    const std::size_t failuresBefore = m_controls.failures.size();
    lcd.SliderReleased(id, m_controls);
    Check(m_controls.failures.size() - failuresBefore == (want.failure ? 1u : 0u),
          "a slider release reported other than its exchange's failure");
    Check(m_model->Held() == want.held, "slider release left other held values");
    Check(m_settings == want.direct, "slider release changed a setting");
    if (id != 4249) CheckShown(m_model->Bindings(), m_controls, m_model->Held(), m_settings);
  }

  // Buttons 4241 and 4247: show, run the sub-dialog with edits of its own,
  // and on its OK write its fields back and take this dialog again.
  void SubDialog(ConfigDialogModel& config) {
    const Dialog kind = m_d.p().ConsumeBool() ? Dialog::Pendant : Dialog::LcdPwm;
    std::unique_ptr<DialogModel> sub = MakeModel(kind, m_settings);
    FakeControls subControls;
    std::optional<Expected> want;
    const bool ok = config.OpenSubDialog(m_controls, *sub, [&] {
      CheckShown(m_model->Bindings(), m_controls, m_model->Held(), m_settings);
      want = ExpectSave(m_model->Bindings(), m_controls, m_model->Held(), m_settings);
      sub->Open(subControls);
      CheckShown(sub->Bindings(), subControls, sub->Held(), m_settings);
      const auto edits = m_d.p().ConsumeIntegralInRange<int>(0, 6);
      for (int i = 0; i < edits; ++i) {
        const auto op = static_cast<Op>(m_d.p().ConsumeIntegralInRange<uint8_t>(0, 2));
        Edit(op, subControls, sub->Bindings());
      }
      if (!m_d.p().ConsumeBool()) return false;  // Cancel
      bool passed = false;
      CheckedSave(sub->Bindings(), subControls, *sub, m_settings,
                  [&] { return passed = sub->Ok(subControls); });
      return passed;
    });
    if (!ok || !want) return;
    // The sub-dialog's fields are its held values now; this dialog's own
    // fields are what its save exchange took.
    for (const ControlBinding& b : sub->Bindings()) {
      const SettingField& f = FieldFor(b);
      Check(f.GetInt(m_settings) == f.GetInt(sub->Held()),
            "a sub-dialog field was not written back");
    }
    for (const ControlBinding& b : m_model->Bindings()) {
      const SettingField& f = FieldFor(b);
      const bool direct = b.mode == BindingMode::Direct;
      const PluginSettings& got = direct ? m_settings : m_model->Held();
      const PluginSettings& expected = direct ? want->direct : want->held;
      if (f.GetText != nullptr) {
        Check(f.GetText(got) == f.GetText(expected), "a message differs after the sub-dialog");
      } else {
        Check(f.GetInt(got) == f.GetInt(expected), "a value differs after the sub-dialog");
      }
    }
  }

  Draw& m_d;
  Dialog m_dialog;
  PluginSettings& m_settings;
  FakeControls m_controls;
  std::unique_ptr<DialogModel> m_model;
};

}  // namespace

void RunExchangeInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Draw d(provider);
  const auto dialog = static_cast<Dialog>(provider.ConsumeIntegralInRange<uint8_t>(0, 2));
  PluginSettings settings;
  DrawSettings(d, settings);
  Session session(d, dialog, settings);
  for (int step = 0; step < kMaxSteps && provider.remaining_bytes() > 0; ++step) {
    session.Run(static_cast<Op>(
        provider.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(Op::Last) - 1)));
  }
}

}  // namespace quilex::testing
