// SPDX-License-Identifier: GPL-2.0-or-later
// The dialogs' captions and fixed texts, and the monitor's pin mapping.
#include "ui/dialog_texts.h"

namespace quilex {
namespace {

// Supplies the dialogs with their window captions, About box contents and help program path, and
// turns the monitor's pins and input words into control ids and one bit mask. The About records
// are constants handed out by reference through a single lookup, so a caller may keep the
// reference. The remaining functions build their result from their arguments and constants alone,
// so they need no call order.
const AboutParty kAuthor{
    "AboutAuthor_dlg",
    "Quilex Plug-in Workshop",
    "Quilex Plug-in Workshop",
    "Go To My Website",
    4170,
    "https://quilex.example/",
    "Quilex Plug-in Workshop\r\n"
    "Contact: Robin Example\r\n"
    "E-mail: workshop@quilex.example\r\n"
    "Phone: +1 555 0147\r\n"
    "12 Sample Lane\r\n"
    "Exampleton EX1 2AB\r\n"
    "\r\n"
    "Plug-ins and drivers for CNC motion hosts\r\n"
    "Custom I/O boards and pendants on request\r\n"
    "Machine retrofits and set-up help\r\n"
    "https://quilex.example/",
    4021,
};

const AboutParty kHostMaker{
    "AboutHostMaker_dlg",
    "Vexa Motion Labs",
    "Vexa Motion Labs",
    "Go To Vexa Motion Labs Website",
    4231,
    "https://vexa.example/",
    "Vexa Motion Labs\r\n"
    "Makers of the Vexa3 motion-control host\r\n"
    "A member of the Example Holdings group\r\n"
    "E-mail: info@vexa.example\r\n"
    "https://vexa.example/",
    4022,
};

const AboutParty kDeviceMaker{
    "AboutDeviceMaker_dlg",
    "Quilex Devices",
    "Quilex IO-55",
    "Go To Quilex Devices Website",
    4170,
    "https://devices.quilex.example/",
    "Quilex Devices\r\n"
    "USB I/O boards with 55 pins, encoders, keyboard and LCD ports\r\n"
    "Pendants and breakout boards for CNC machines\r\n"
    "E-mail: sales@devices.quilex.example\r\n"
    "https://devices.quilex.example/",
    4020,
};

}  // namespace

std::string ConfigCaption(int instanceNumber) {
  // The version is a string_view, which has to become a std::string before it can be joined with
  // +. Instance 2 ends the caption with "2" in quotes.
  return "Quilex Config vs.  " + std::string(kVersionText) + "   Quilex Device \"" +
         std::to_string(instanceNumber) + "\"";
}

std::string MonitorCaption(int instanceNumber) {
  return "Quilex" + std::to_string(instanceNumber) + " Data Diagnostics v. " +
         std::string(kVersionText) + " ";
}

std::string PendantCaption(int instanceNumber) {
  return "QuilexPendant Config " + std::to_string(instanceNumber);
}

std::string LcdPwmCaption(int instanceNumber) {
  return "PWM options for LCD " + std::to_string(instanceNumber);
}

const AboutParty& AboutPartyOf(Party party) {
  switch (party) {
    case Party::Author:
      return kAuthor;
    case Party::HostMaker:
      return kHostMaker;
    case Party::DeviceMaker:
      return kDeviceMaker;
  }
  // Reached only by a value outside the enumerators; without it such a call would run off the end
  // of a function that returns a reference.
  return kAuthor;
}

// The std::string comes first because two plain character pointers cannot be added.
std::string AboutCaption(Party party) { return std::string("About ") + AboutPartyOf(party).name; }

// The folder is used unchecked, so an empty one gives a path that starts with the separator.
std::string HelpProgramPath(const std::string& installFolder) {
#ifdef _WIN32
  return installFolder + "\\PlugIns\\QuilexHELP.exe";
#else
  return installFolder + "/PlugIns/QuilexHELP";
#endif
}

// The ids jump between the ranges: pin 8 gives 4040, pin 9 gives 4105. The pin is not
// range-checked.
int MonitorIndicatorId(int pin) { return pin <= 8 ? 4032 + pin : 4096 + pin; }

uint64_t MonitorStates(uint32_t inputBitsLow, uint32_t inputBitsHigh) {
  // 55 - 32 leaves 23 pins, so the mask is 0x7FFFFF.
  constexpr uint32_t kHighPins = (1u << (kMonitorPins - 32)) - 1u;
  // Widening must precede the shift, since shifting a 32-bit value by 32 is undefined. High bit 0
  // lands on bit 32, pin 33.
  return static_cast<uint64_t>(inputBitsLow) |
         (static_cast<uint64_t>(inputBitsHigh & kHighPins) << 32);
}

}  // namespace quilex
