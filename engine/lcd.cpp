// SPDX-License-Identifier: GPL-2.0-or-later
// The LCD refresh: clear the display, then write each line from a host user
// label or, in quick-pick mode, a fixed message shown while a host LED is on.
// A text wider than the display is shown as "Error". An over-long user label
// becomes "Error" in the host; an over-long quick-pick message stays in the
// settings as the user typed it (the dialog accepts 20 characters whatever the
// display's width), so it is saved as typed and shows again on a wider display.

#include <array>
#include <cstddef>

#include "device/board.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

constexpr uint8_t kFirstColumn = 1;

// A label number the host does not have reads as an empty text and is
// never written.
std::string_view LabelText(const HostInterface& host, int number) {
  return host.HasLabel(number) ? host.Label(number) : std::string_view{};
}

void WriteLabel(HostInterface& host, int number, std::string_view text) {
  if (host.HasLabel(number)) host.SetLabel(number, text);
}

}  // namespace

void LcdClear(ReportLink& link) {
  link.SendLongReport(BuildLcdOperation(kLcdSubClear), kLcdLength);
}

void LcdGoto(ReportLink& link, uint8_t line, uint8_t column) {
  link.SendLongReport(BuildLcdGoto(line, column), kLcdLength);
}

void LcdWriteLine(ReportLink& link, std::string_view text) {
  link.SendLongReport(BuildLcdText(text), kLcdTextLength);
}

void RefreshLcd(const PluginSettings& settings, HostInterface& host, ReportLink& link) {
  LcdClear(link);
  const int lines = LcdLineCount(settings.QuilexNumRows);
  for (int i = 0; i < lines; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const int label = settings.QuilexUserLabel[index];
    LcdGoto(link, static_cast<uint8_t>(i + 1), kFirstColumn);

    if (settings.QuilexUseQuickPick[index] != 0) {
      if (host.GetLED(settings.QuilexLEDtrig[index])) {
        std::string_view shown = settings.QuilexMessage[index];
        if (TooWideForLcd(shown, settings.QuilexNumCols)) {
          shown = kLcdTooLongText;
          host.SetStatusText(shown);
        }
        LcdWriteLine(link, shown);
        WriteLabel(host, label, shown);
      } else {
        LcdWriteLine(link, {});
        WriteLabel(host, label, {});
      }
      continue;
    }

    if (TooWideForLcd(LabelText(host, label), settings.QuilexNumCols)) {
      WriteLabel(host, label, kLcdTooLongText);
      host.SetStatusText(kLcdTooLongText);
    }
    // Read again: the label may just have become "Error".
    LcdWriteLine(link, LabelText(host, label));
  }
}

}  // namespace quilex
