// SPDX-License-Identifier: GPL-2.0-or-later
// Captions, fixed texts and the monitor's pin layout, shared by the Qt views
// and the tests. Texts are 8-bit strings as the dialogs show them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quilex_version.h"

namespace quilex {

inline constexpr std::string_view kVersionText = QUILEX_VERSION_TEXT;

std::string ConfigCaption(int instanceNumber);
std::string MonitorCaption(int instanceNumber);
std::string PendantCaption(int instanceNumber);
std::string LcdPwmCaption(int instanceNumber);

// One party behind the system, as its About box and the configuration
// dialog's About button show it. All names and addresses are made up.
struct AboutParty {
  const char* objectName;  // the dialog's class name
  const char* name;        // caption: "About " + name
  const char* buttonName;  // configuration dialog button: "About " + buttonName
  const char* webCaption;  // the web button's caption
  int webButtonId;
  const char* url;
  const char* text;  // lines separated by CR LF
  int logoId;        // the picture resource
};

enum class Party : uint8_t { Author, HostMaker, DeviceMaker };
const AboutParty& AboutPartyOf(Party party);
std::string AboutCaption(Party party);

// The help program under the host's installation folder (given without a
// trailing separator): "\PlugIns\QuilexHELP.exe" after it on Windows,
// "/PlugIns/QuilexHELP" on Linux.
std::string HelpProgramPath(const std::string& installFolder);

// I/O monitor: pin p (1..55) has control id 4032 + p for p up to 8, else 4096 + p.
inline constexpr int kMonitorPins = 55;
int MonitorIndicatorId(int pin);
inline constexpr std::array<const char*, 7> kMonitorRowLabels = {
    "1 - 8", "9 - 16", "17-24", "25 - 32", "33 - 40", "41 - 48", "49 - 56"};
// Bit p-1 of the result is pin p: pins 1..32 from the low word, 33..55 from
// bits 0..22 of the high word; the high word's bits 23..31 have no pin.
uint64_t MonitorStates(uint32_t inputBitsLow, uint32_t inputBitsHigh);

}  // namespace quilex
