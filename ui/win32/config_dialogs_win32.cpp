// SPDX-License-Identifier: GPL-2.0-or-later
// Win32 views of the configuration dialog and its two sub-dialogs: each runs
// its template modally with no owner, puts its caption in, forwards its
// buttons, check boxes and slider releases to its model, and leaves every
// value to the model.
#include <windows.h>
//
#include <commctrl.h>

#include <optional>
#include <string>

#include "ui/dialog_models.h"
#include "ui/dialog_texts.h"
#include "ui/help_launcher.h"
#include "ui/ui_api.h"
#include "ui/win32/win32_controls.h"
#include "ui/win32/win32_views.h"

namespace quilex {
namespace {

constexpr int kConfigTemplate = 4016;
constexpr int kPendantTemplate = 4027;
constexpr int kLcdPwmTemplate = 4028;

// One modal dialog over its model. The dialog procedure finds the object in
// the window's user data, set when the dialog is made.
class ModelDialog {
 public:
  ModelDialog(DialogModel& model, std::string caption)
      : m_model(model), m_caption(std::move(caption)) {}
  virtual ~ModelDialog() = default;
  ModelDialog(const ModelDialog&) = delete;
  ModelDialog& operator=(const ModelDialog&) = delete;

  // Runs the template modally with no owner window; true when it closed
  // with OK. Its modal loop dispatches every message of the thread, so the
  // host's timers and windows go on while it is open.
  bool Run(int templateId) {
    win32ui::ManifestScope manifest;
    // The trackbar's class, from the controls the manifest chose.
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof classes;
    classes.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
    InitCommonControlsEx(&classes);
    const INT_PTR result =
        DialogBoxParamW(win32ui::ResourceModule(), MAKEINTRESOURCEW(templateId), nullptr,
                        &ModelDialog::Procedure, reinterpret_cast<LPARAM>(this));
    m_controls.reset();
    return result == IDOK;
  }

 protected:
  // Before the model's opening exchange.
  virtual void Prepare(HWND /*dialog*/) {}
  // A button or check box other than OK and Cancel was clicked; true when
  // this dialog acts on it.
  virtual bool Clicked(int /*id*/) { return false; }
  // A trackbar sent a scroll code.
  virtual void Scrolled(int /*trackbarId*/, int /*code*/) {}

  win32ui::DialogControls& Controls() { return *m_controls; }

 private:
  static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      auto* self = reinterpret_cast<ModelDialog*>(lParam);
      self->m_controls.emplace(dialog);
      SetWindowTextA(dialog, self->m_caption.c_str());
      self->Prepare(dialog);
      self->m_model.Open(self->Controls());
      return TRUE;  // the dialog manager gives the first control the focus
    }
    auto* self = reinterpret_cast<ModelDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (self == nullptr || !self->m_controls) return FALSE;
    switch (message) {
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // OK, Cancel and Escape come from the buttons, the keyboard and the
        // close box with notification codes of their own: any one will do.
        if (id == IDOK) {
          if (self->m_model.Ok(self->Controls())) EndDialog(dialog, IDOK);
          return TRUE;
        }
        if (id == IDCANCEL) {
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) return self->Clicked(id) ? TRUE : FALSE;
        return FALSE;
      }
      case WM_HSCROLL:
      case WM_VSCROLL:
        if (lParam != 0) {
          self->Scrolled(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam));
          return TRUE;
        }
        return FALSE;
      default:
        return FALSE;
    }
  }

  DialogModel& m_model;
  std::string m_caption;
  std::optional<win32ui::DialogControls> m_controls;  // while the dialog exists
};

class PendantDialog final : public ModelDialog {
 public:
  PendantDialog(PendantDialogModel& model, int instanceNumber)
      : ModelDialog(model, PendantCaption(instanceNumber)) {}
};

class LcdPwmDialog final : public ModelDialog {
 public:
  LcdPwmDialog(LcdPwmDialogModel& model, int instanceNumber)
      : ModelDialog(model, LcdPwmCaption(instanceNumber)), m_model(model) {}

 protected:
  // The trackbars keep their default range; their ticks, drawn on both
  // sides, stand every tenth position (the control draws only the ends
  // until it is given a frequency).
  void Prepare(HWND dialog) override {
    for (int id : {ids::kTextContrastSlider, ids::kBackLightSlider})
      SendDlgItemMessageW(dialog, id, TBM_SETTICFREQ, 10, 0);
  }

  // Only letting go of a dragged thumb copies its position: the keyboard's
  // moves end with TB_ENDTRACK alone.
  void Scrolled(int trackbarId, int code) override {
    if (code != TB_THUMBPOSITION) return;
    if (trackbarId == ids::kTextContrastSlider || trackbarId == ids::kBackLightSlider)
      m_model.SliderReleased(trackbarId, Controls());
  }

 private:
  LcdPwmDialogModel& m_model;
};

// No system menu and so no close box (the template's style): the dialog
// ends through OK, Cancel or Escape.
class ConfigDialog final : public ModelDialog {
 public:
  ConfigDialog(ConfigDialogModel& model, PluginSettings& settings, const UiContext& context)
      : ModelDialog(model, ConfigCaption(context.instanceNumber)),
        m_model(model),
        m_settings(settings),
        m_context(context) {}

 protected:
  void Prepare(HWND dialog) override {
    for (int k = 0; k < ids::kMessageEdits; ++k)
      win32ui::LimitMessageEdit(GetDlgItem(dialog, ids::kFirstMessageEdit + k));
  }

  bool Clicked(int id) override {
    if (id >= ids::kFirstEncoderCheck && id < ids::kFirstEncoderCheck + ids::kEncoderChecks) {
      m_model.EncoderClicked(Controls());
      return true;
    }
    switch (id) {
      case ids::kHelp:
        LaunchHelp(m_context.installFolder);
        return true;
      case ids::kAboutAuthor:
        WhileInFront([] { win32ui::ShowAboutBox(Party::Author); });
        return true;
      case ids::kAboutDeviceMaker:
        WhileInFront([] { win32ui::ShowAboutBox(Party::DeviceMaker); });
        return true;
      case ids::kAboutHostMaker:
        WhileInFront([] { win32ui::ShowAboutBox(Party::HostMaker); });
        return true;
      case ids::kPendantConfig: {
        PendantDialogModel sub(m_settings);
        PendantDialog dialog(sub, m_context.instanceNumber);
        m_model.OpenSubDialog(Controls(), sub, [&] {
          bool accepted = false;
          WhileInFront([&] { accepted = dialog.Run(kPendantTemplate); });
          return accepted;
        });
        return true;
      }
      case ids::kLcdPwmConfig: {
        LcdPwmDialogModel sub(m_settings);
        LcdPwmDialog dialog(sub, m_context.instanceNumber);
        m_model.OpenSubDialog(Controls(), sub, [&] {
          bool accepted = false;
          WhileInFront([&] { accepted = dialog.Run(kLcdPwmTemplate); });
          return accepted;
        });
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // The sub-dialogs and About boxes have no owner window. While one runs,
  // this dialog takes no input, as an owner would not, so that it cannot be
  // closed or changed under the one in front; then it is active again.
  template <typename Fn>
  void WhileInFront(Fn run) {
    HWND dialog = Controls().Dialog();
    EnableWindow(dialog, FALSE);
    run();
    EnableWindow(dialog, TRUE);
    SetActiveWindow(dialog);
  }

  ConfigDialogModel& m_model;
  PluginSettings& m_settings;
  UiContext m_context;
};

}  // namespace

bool ShowConfigDialog(PluginSettings& settings, const UiContext& context) {
  ConfigDialogModel model(settings);
  ConfigDialog dialog(model, settings, context);
  if (!dialog.Run(kConfigTemplate)) return false;
  model.Commit();
  return true;
}

}  // namespace quilex
