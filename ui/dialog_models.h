// SPDX-License-Identifier: GPL-2.0-or-later
// The state of the configuration dialog and its two sub-dialogs without any
// toolkit: held copies, direct bindings, the counts computed at opening, and
// what OK, an encoder check box, a sub-dialog and a slider release do. The Qt
// views only forward their events here.
#pragma once

#include <functional>
#include <span>

#include "settings/plugin_settings.h"
#include "ui/exchange.h"

namespace quilex {

// Control ids shared by the models and the views.
namespace ids {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
// configuration dialog
inline constexpr int kFirstEncoderCheck = 4163;  // 4163..4169
inline constexpr int kEncoderChecks = 7;
inline constexpr int kHelp = 4170;
inline constexpr int kAboutAuthor = 4029;
inline constexpr int kAboutDeviceMaker = 4226;
inline constexpr int kAboutHostMaker = 4227;
inline constexpr int kPendantConfig = 4241;
inline constexpr int kLcdPwmConfig = 4247;
inline constexpr int kKeyUledCount = 4213;
inline constexpr int kUdroCount = 4225;
inline constexpr int kFirstMessageEdit = 4191;  // 4191..4194
inline constexpr int kMessageEdits = 4;
// LCD-PWM dialog
inline constexpr int kTextContrastSlider = 4248;
inline constexpr int kTextContrastValue = 4249;
inline constexpr int kBackLightValue = 4251;
inline constexpr int kBackLightSlider = 4250;
// pendant dialog
inline constexpr int kPendantTypeFirst = 4161;  // 4161..4163
// About boxes
inline constexpr int kAboutText = 4228;
inline constexpr int kWebButton = 4170;
inline constexpr int kHostWebButton = 4231;
}  // namespace ids

// A dialog whose controls are bound to a held copy (a whole record, of which
// only the held bindings' fields matter) and, for direct bindings, to the
// settings themselves.
class DialogModel {
 public:
  DialogModel(std::span<const ControlBinding> bindings, PluginSettings& settings);
  virtual ~DialogModel() = default;
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  std::span<const ControlBinding> Bindings() const { return m_bindings; }
  const PluginSettings& Held() const { return m_held; }

  // The standard exchange on opening; subclasses add what their dialog does.
  virtual void Open(DialogControls& controls) { Show(controls); }
  void Show(DialogControls& controls);
  bool Take(DialogControls& controls);  // false at the first failure (reported)
  // "OK": takes the values; true when the dialog may close with OK.
  bool Ok(DialogControls& controls) { return Take(controls); }
  // Writes every held field back to the settings (after OK).
  void Commit();
  // The settings as they would be after OK with the controls as they are,
  // changing nothing: each control is taken on its own, and one that would
  // not pass keeps the value last taken. allPass, when given, says whether
  // every control would pass.
  PluginSettings Preview(const DialogControls& controls, bool* allPass = nullptr) const;

 protected:
  PluginSettings& Settings() { return m_settings; }
  PluginSettings& HeldRecord() { return m_held; }

 private:
  std::span<const ControlBinding> m_bindings;
  PluginSettings& m_settings;
  PluginSettings m_held;
};

// CQuilexCfg_dlg.
class ConfigDialogModel final : public DialogModel {
 public:
  explicit ConfigDialogModel(PluginSettings& settings);
  static std::span<const ControlBinding> Table();

  // Load exchange, the two read-only counts from the held keyboard geometry,
  // load exchange again. The counts are computed only here.
  void Open(DialogControls& controls) override;
  // One of the encoder check boxes was clicked: a save exchange of the whole
  // dialog, so the direct settings take effect at once.
  void EncoderClicked(DialogControls& controls) { Take(controls); }
  // Buttons 4241 and 4247: the sub-dialog model is already made from the
  // settings; this dialog shows its last taken values, runs the sub-dialog,
  // and on OK writes the sub-dialog's fields back and takes its own values
  // again. Returns whether the sub-dialog closed with OK.
  bool OpenSubDialog(DialogControls& controls, DialogModel& sub,
                     const std::function<bool()>& runModal);
};

// QuilexPendantCfg_Dlg.
class PendantDialogModel final : public DialogModel {
 public:
  explicit PendantDialogModel(PluginSettings& settings);
  static std::span<const ControlBinding> Table();
};

// LCDpwmSetting_Dlg.
class LcdPwmDialogModel final : public DialogModel {
 public:
  explicit LcdPwmDialogModel(PluginSettings& settings);
  static std::span<const ControlBinding> Table();
  // The user let go of a trackbar after dragging it: take everything, copy
  // that slider's position into its value, show everything again. The copy
  // happens even when the take failed at an edit.
  void SliderReleased(int trackbarId, DialogControls& controls);
};

}  // namespace quilex
