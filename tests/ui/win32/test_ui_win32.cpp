// SPDX-License-Identifier: GPL-2.0-or-later
// The Win32 configuration dialog and its sub-dialogs under Wine on a display:
// ShowConfigDialog runs on the main thread as the host would run it, and a
// second thread works the dialogs as a user would (typing key by key,
// clicking, dragging a trackbar's thumb, answering the warning boxes). The
// shared cases (tests/ui/dialog_cases.h) are the ones the Qt views play on
// Linux, so both builds are held to the same messages and settings.
#include <windows.h>
//
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_driver.h"
#include "settings/plugin_settings.h"
#include "tests/ui/dialog_cases.h"
#include "tests/ui/fake_controls.h"
#include "ui/dialog_models.h"
#include "ui/dialog_texts.h"
#include "ui/ui_api.h"

namespace quilex {
namespace {

namespace gui = testing::gui;
using testing::cases::DialogCase;
using testing::cases::Op;
using testing::cases::Step;

constexpr int kShortWait = 5000;  // ms

bool WaitFor(const std::function<bool()>& test, int timeoutMs = kShortWait) {
  return gui::WaitUntil(test, timeoutMs);
}

LONG StyleOf(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

struct FindBox {
  HWND owner;
  HWND found = nullptr;
};

BOOL CALLBACK VisitForBox(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<FindBox*>(param);
  if (IsWindowVisible(window) && gui::ClassOf(window) == "#32770" &&
      GetWindow(window, GW_OWNER) == search.owner) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

// A visible dialog-class window of the thread owned by `owner`: the warning
// box of a failed take (the dialogs themselves have no owner).
HWND OwnedBox(DWORD thread, HWND owner) {
  FindBox search{owner};
  EnumThreadWindows(thread, VisitForBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CancelVisible(HWND window, LPARAM) {
  if (IsWindowVisible(window) && gui::ClassOf(window) == "#32770")
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

// Runs ShowConfigDialog on this thread while `drive` works it from another.
// Whatever the driver leaves open (a failed step stops it) is cancelled, so a
// failing case ends instead of hanging.
bool RunDriven(PluginSettings& settings, int instance, const std::function<void(DWORD)>& drive,
               std::string installFolder = {}) {
  const DWORD ui = GetCurrentThreadId();
  std::atomic<bool> closed{false};
  std::thread driver([&] {
    drive(ui);
    while (!closed) {
      EnumThreadWindows(ui, CancelVisible, 0);
      Sleep(100);
    }
  });
  const bool accepted = ShowConfigDialog(settings, UiContext{instance, std::move(installFolder)});
  closed = true;
  driver.join();
  return accepted;
}

std::string CaptionOf(testing::cases::Dialog dialog, int instance) {
  switch (dialog) {
    case testing::cases::Dialog::Pendant:
      return PendantCaption(instance);
    case testing::cases::Dialog::LcdPwm:
      return LcdPwmCaption(instance);
    case testing::cases::Dialog::Config:
      break;
  }
  return ConfigCaption(instance);
}

// Plays a case's steps on the dialog in front, as a user's input: keys,
// clicks and mouse moves that the controls handle themselves.
class Player {
 public:
  Player(DWORD ui, int instance) : m_ui(ui), m_instance(instance) {}

  // False at the first step that does not hold (reported).
  bool Play(const std::vector<Step>& steps) {
    HWND config = gui::WaitForWindow(ConfigCaption(m_instance), m_ui);
    if (config == nullptr) {
      ADD_FAILURE() << "the configuration dialog did not show";
      return false;
    }
    m_open.push_back(config);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const bool boxFollows = k + 1 < steps.size() && steps[k + 1].op == Op::Box;
      if (!PlayOne(steps[k], boxFollows)) {
        ADD_FAILURE() << "at step " << k + 1;
        return false;
      }
    }
    if (!m_open.empty()) {
      ADD_FAILURE() << "the steps left a dialog open";
      return false;
    }
    return true;
  }

 private:
  HWND Front() const { return m_open.back(); }

  HWND Control(int id) const {
    HWND control = GetDlgItem(Front(), id);
    if (control == nullptr) ADD_FAILURE() << "no control " << id;
    return control;
  }

  bool Closes() {
    if (!gui::WaitUntilGone(Front())) {
      ADD_FAILURE() << "the dialog did not close";
      return false;
    }
    m_open.pop_back();
    return true;
  }

  // The edit's whole text selected and typed over, one character at a time:
  // the edit's own limit holds as it does for a user.
  bool Type(int id, const std::string& text) {
    HWND edit = Control(id);
    if (edit == nullptr) return false;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, VK_BACK, 1);
    for (const char c : text) SendMessageW(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    return true;
  }

  bool Click(int id) {
    HWND button = Control(id);
    if (button == nullptr) return false;
    const LONG type = StyleOf(button) & BS_TYPEMASK;
    const bool before = gui::IsChecked(Front(), id);
    gui::Click(Front(), id);
    // The click is posted: it has been handled once the button shows it.
    if (type == BS_AUTOCHECKBOX) {
      EXPECT_TRUE(WaitFor([&] { return gui::IsChecked(Front(), id) != before; })) << id;
    } else if (type == BS_AUTORADIOBUTTON) {
      EXPECT_TRUE(WaitFor([&] { return gui::IsChecked(Front(), id); })) << id;
    }
    const testing::cases::Dialog sub = testing::cases::SubDialogOf(id);
    if (m_open.size() == 1 && sub != testing::cases::Dialog::Config) {
      HWND dialog = gui::WaitForWindow(CaptionOf(sub, m_instance), m_ui);
      if (dialog == nullptr) {
        ADD_FAILURE() << "button " << id << " brought up no sub-dialog";
        return false;
      }
      m_open.push_back(dialog);
    }
    return true;
  }

  int Position(HWND bar) const { return static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0)); }

  // The thumb pressed, moved along the trackbar until it stands at the
  // position, and let go; the release is posted, so that a warning box it
  // brings up does not hold this thread.
  bool Drag(int id, int position) {
    HWND bar = Control(id);
    if (bar == nullptr) return false;
    const bool vertical = (StyleOf(bar) & TBS_VERT) != 0;
    RECT thumb{};
    SendMessageW(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    RECT client{};
    GetClientRect(bar, &client);
    POINT at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    const int extent = vertical ? client.bottom : client.right;
    bool reached = Position(bar) == position;
    for (int c = 0; c < extent && !reached; ++c) {
      (vertical ? at.y : at.x) = c;
      SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
      reached = Position(bar) == position;
    }
    PostMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    EXPECT_TRUE(reached) << "trackbar " << id << " never reached " << position;
    // Handled once the trackbar has let the mouse go, or its release warns.
    const bool released = WaitFor([&] {
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      GetGUIThreadInfo(m_ui, &info);
      return info.hwndCapture != bar || OwnedBox(m_ui, Front()) != nullptr;
    });
    EXPECT_TRUE(released) << "trackbar " << id << " kept the mouse";
    return reached && released;
  }

  bool KeyMove(int id) {
    HWND bar = Control(id);
    if (bar == nullptr) return false;
    const int before = Position(bar);
    // Page Down moves a trackbar towards its maximum.
    SendMessageW(bar, WM_KEYDOWN, VK_NEXT, 1);
    SendMessageW(bar, WM_KEYUP, VK_NEXT, 0xC0000001);
    EXPECT_NE(Position(bar), before) << "the key did not move trackbar " << id;
    return Position(bar) != before;
  }

  bool Escape() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(m_ui, &info);
    HWND target = info.hwndFocus != nullptr ? info.hwndFocus : Front();
    // Through the modal loop, which gives it to the dialog manager.
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    return Closes();
  }

  bool Box(const Step& step) {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = OwnedBox(m_ui, Front())) != nullptr; }, gui::kWait)) {
      ADD_FAILURE() << "no warning box (wanted \"" << step.text << "\")";
      return false;
    }
    EXPECT_EQ(gui::MessageBoxText(box), step.text);
    EXPECT_EQ(gui::WindowText(box), gui::WindowText(Front()));
    gui::Click(box, IDOK);
    if (!gui::WaitUntilGone(box)) {
      ADD_FAILURE() << "the warning box did not close";
      return false;
    }
    EXPECT_TRUE(IsWindowVisible(Front())) << "the dialog closed after a failure";
    const bool focused = WaitFor([&] { return gui::FocusedControlId(m_ui) == step.id; });
    EXPECT_TRUE(focused) << "the focus is on " << gui::FocusedControlId(m_ui) << ", not "
                         << step.id;
    if (step.value == 1) {
      const int length = static_cast<int>(gui::ControlText(Front(), step.id).size());
      EXPECT_EQ(gui::Selection(Front(), step.id), std::make_pair(0, length))
          << "the text of " << step.id << " is not selected";
    }
    return focused;
  }

  bool PlayOne(const Step& step, bool boxFollows) {
    switch (step.op) {
      case Op::Type:
        return Type(step.id, step.text);
      case Op::Click:
        return Click(step.id);
      case Op::Drag:
        return Drag(step.id, step.value);
      case Op::KeyMove:
        return KeyMove(step.id);
      case Op::Ok:
        gui::Click(Front(), IDOK);
        return boxFollows || Closes();
      case Op::Cancel:
        gui::Click(Front(), IDCANCEL);
        return Closes();
      case Op::Escape:
        return Escape();
      case Op::Box:
        return Box(step);
      case Op::Shows:
        EXPECT_EQ(gui::ControlText(Front(), step.id), step.text) << "edit " << step.id;
        return true;
      case Op::IsChecked:
        EXPECT_EQ(gui::IsChecked(Front(), step.id), step.value == 1) << "button " << step.id;
        return true;
      case Op::At: {
        HWND bar = Control(step.id);
        if (bar == nullptr) return false;
        EXPECT_EQ(Position(bar), step.value) << "trackbar " << step.id;
        return true;
      }
    }
    return false;
  }

  DWORD m_ui;
  int m_instance;
  std::vector<HWND> m_open;  // the configuration dialog, then a sub-dialog
};

class SharedCases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SharedCases, GiveWhatTheLinuxViewsGive) {
  const DialogCase& c = testing::cases::DialogCases()[GetParam()];
  PluginSettings settings = testing::DefaultSettings();
  c.stored(settings);
  PluginSettings wanted = settings;
  c.result(wanted);
  const bool accepted = RunDriven(settings, 1, [&](DWORD ui) { Player(ui, 1).Play(c.steps); });
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_TRUE(settings == wanted) << testing::cases::SettingsDifferences(settings, wanted);
}

INSTANTIATE_TEST_SUITE_P(ConfigDialog, SharedCases,
                         ::testing::Range<std::size_t>(0, testing::cases::DialogCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(testing::cases::DialogCases()[param.param].name);
                         });

// Every control of a binding table is in the dialog shown, of its kind.
void ExpectBoundControls(HWND dialog, std::span<const ControlBinding> table) {
  for (const ControlBinding& b : table) {
    const int count = b.kind == ControlKind::RadioGroup ? b.radioCount : 1;
    for (int id = b.controlId; id < b.controlId + count; ++id) {
      HWND control = GetDlgItem(dialog, id);
      ASSERT_NE(control, nullptr) << b.key;
      EXPECT_TRUE(IsWindowEnabled(control)) << b.key;
      const std::string cls = gui::ClassOf(control);
      switch (b.kind) {
        case ControlKind::Check:
          EXPECT_EQ(cls, "Button") << b.key;
          EXPECT_EQ(StyleOf(control) & BS_TYPEMASK, BS_AUTOCHECKBOX) << b.key;
          break;
        case ControlKind::RadioGroup:
          EXPECT_EQ(StyleOf(control) & BS_TYPEMASK, BS_AUTORADIOBUTTON) << b.key;
          break;
        case ControlKind::Trackbar:
          EXPECT_EQ(cls, TRACKBAR_CLASSA) << b.key;
          EXPECT_EQ(SendMessageW(control, TBM_GETRANGEMIN, 0, 0), 0) << b.key;
          EXPECT_EQ(SendMessageW(control, TBM_GETRANGEMAX, 0, 0), 100) << b.key;
          break;
        default:
          EXPECT_EQ(cls, "Edit") << b.key;
          EXPECT_EQ((StyleOf(control) & ES_READONLY) != 0, b.kind == ControlKind::ReadOnly16)
              << b.key;
          break;
      }
    }
  }
}

// Captions of instance 3, no owners, the configuration dialog without a
// close box and not taking input while a sub-dialog is open, the controls of
// the binding tables, and a picture of each dialog.
TEST(ConfigDialogWindows, CaptionsStylesControlsAndPictures) {
  PluginSettings settings = testing::DefaultSettings();
  settings.QuilexMessage[0] = "SPINDLE WARM-UP";
  settings.NumOfRows = 4;
  settings.NumOfColumns = 4;
  settings.UseFOURaxes = 1;
  settings.LedSlider = 60;
  settings.LCDledPWMval = 60;
  settings.LCDtextPWMcontrol = 25;
  settings.SliderTextPWMval = 25;
  const bool accepted = RunDriven(settings, 3, [&](DWORD ui) {
    HWND config = gui::WaitForWindow("Quilex Config vs.  7.6   Quilex Device \"3\"", ui);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(GetWindow(config, GW_OWNER), nullptr);
    EXPECT_EQ(StyleOf(config) & WS_SYSMENU, 0) << "a close box";
    EXPECT_NE(StyleOf(config) & WS_CAPTION, 0);
    ExpectBoundControls(config, ConfigDialogModel::Table());
    EXPECT_EQ(StyleOf(GetDlgItem(config, IDOK)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    for (int k = 0; k < ids::kMessageEdits; ++k)
      EXPECT_EQ(SendDlgItemMessageW(config, ids::kFirstMessageEdit + k, EM_GETLIMITTEXT, 0, 0), 20);
    EXPECT_EQ(gui::ControlText(config, ids::kPendantConfig), " Config \n  QuilexPendant");
    EXPECT_TRUE(gui::SavePicture(config, "win32-config"));

    const struct {
      int button;
      const char* caption;
      std::span<const ControlBinding> table;
      const char* picture;
    } subs[] = {
        {ids::kPendantConfig, "QuilexPendant Config 3", PendantDialogModel::Table(),
         "win32-pendant"},
        {ids::kLcdPwmConfig, "PWM options for LCD 3", LcdPwmDialogModel::Table(), "win32-lcdpwm"}};
    for (const auto& sub : subs) {
      gui::Click(config, sub.button);
      HWND dialog = gui::WaitForWindow(sub.caption, ui);
      ASSERT_NE(dialog, nullptr) << sub.caption;
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
      EXPECT_NE(StyleOf(dialog) & WS_SYSMENU, 0) << "no close box";
      EXPECT_FALSE(IsWindowEnabled(config)) << "the dialog behind takes input";
      ExpectBoundControls(dialog, sub.table);
      EXPECT_TRUE(gui::SavePicture(dialog, sub.picture));
      gui::Click(dialog, IDCANCEL);
      EXPECT_TRUE(gui::WaitUntilGone(dialog));
      EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(config) != FALSE; }));
    }
    gui::Click(config, IDCANCEL);
    EXPECT_TRUE(gui::WaitUntilGone(config));
  });
  EXPECT_FALSE(accepted);
}

// Each About button opens its box, the dialog taking no input meanwhile; the
// help button with no help program installed shows nothing and leaves the
// dialog as it was.
TEST(ConfigDialogWindows, AboutButtonsOpenTheirBoxesAndHelpWithoutProgramShowsNothing) {
  PluginSettings settings = testing::DefaultSettings();
  RunDriven(
      settings, 1,
      [&](DWORD ui) {
        HWND config = gui::WaitForWindow(ConfigCaption(1), ui);
        ASSERT_NE(config, nullptr);
        const std::pair<int, Party> buttons[] = {{ids::kAboutAuthor, Party::Author},
                                                 {ids::kAboutDeviceMaker, Party::DeviceMaker},
                                                 {ids::kAboutHostMaker, Party::HostMaker}};
        for (const auto& [button, party] : buttons) {
          EXPECT_EQ(gui::ControlText(config, button),
                    std::string("About ") + AboutPartyOf(party).buttonName);
          gui::Click(config, button);
          HWND box = gui::WaitForWindow(AboutCaption(party), ui);
          ASSERT_NE(box, nullptr) << AboutCaption(party);
          EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
          EXPECT_FALSE(IsWindowEnabled(config));
          gui::Click(box, IDOK);
          EXPECT_TRUE(gui::WaitUntilGone(box));
          EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(config) != FALSE; }));
        }
        gui::Click(config, ids::kHelp);
        Sleep(300);
        EXPECT_EQ(OwnedBox(ui, config), nullptr);
        EXPECT_TRUE(IsWindowVisible(config));
        EXPECT_TRUE(IsWindowEnabled(config));
        gui::Click(config, IDCANCEL);
        EXPECT_TRUE(gui::WaitUntilGone(config));
      },
      "C:\\quilex-no-such-host");
}

std::atomic<int> g_ticks{0};
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

// The modal loop dispatches the thread's other messages: a timer of the
// host's thread goes on ticking while the dialog is open.
TEST(ConfigDialogWindows, ModalLoopKeepsTheThreadsTimersRunning) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
  ASSERT_NE(timer, 0u);
  PluginSettings settings = testing::DefaultSettings();
  int during = 0;
  RunDriven(settings, 1, [&](DWORD ui) {
    HWND config = gui::WaitForWindow(ConfigCaption(1), ui);
    ASSERT_NE(config, nullptr);
    const int before = g_ticks;
    Sleep(500);
    during = g_ticks - before;
    gui::Click(config, IDCANCEL);
    gui::WaitUntilGone(config);
  });
  KillTimer(nullptr, timer);
  EXPECT_GE(during, 5) << "ticks in half a second with the dialog open";
}

// Typing into a message edit: a character of the host's code page is taken,
// one it has not got is refused, and what is kept goes to the settings as
// the host's 8-bit text.
TEST(ConfigDialogWindows, MessageEditsTakeOnlyTheHostsCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
  PluginSettings settings = testing::DefaultSettings();
  settings.QuilexMessage[0] = "\x80uro \xE9t\xE9";
  std::string shown;
  const bool accepted = RunDriven(settings, 1, [&](DWORD ui) {
    HWND config = gui::WaitForWindow(ConfigCaption(1), ui);
    ASSERT_NE(config, nullptr);
    HWND first = GetDlgItem(config, 4191);
    wchar_t wide[32] = {};
    SendMessageW(first, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(wide));
    EXPECT_EQ(std::wstring(wide), L"\u20ACuro \u00E9t\u00E9");
    HWND edit = GetDlgItem(config, 4192);
    for (const wchar_t ch : std::wstring(L"\u20AC\u0100\u03A9\u201Cx\u201D"))
      SendMessageW(edit, WM_CHAR, ch, 1);
    shown = gui::ControlText(config, 4192);
    gui::Click(config, IDOK);
    gui::WaitUntilGone(config);
  });
  EXPECT_EQ(shown, "\x80\x93x\x94");
  EXPECT_TRUE(accepted);
  EXPECT_EQ(settings.QuilexMessage[0], "\x80uro \xE9t\xE9");
  EXPECT_EQ(settings.QuilexMessage[1], "\x80\x93x\x94");
}

}  // namespace
}  // namespace quilex
