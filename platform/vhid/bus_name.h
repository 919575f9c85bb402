// SPDX-License-Identifier: GPL-2.0-or-later
// How an interface of the virtual HID bus is named, on every platform: the
// file name of its socket on Linux, the name a loopback TCP bridge offers it
// by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

// What an interface's file name says: hid#vid_XXXX&pid_YYYY&mi_NN#SERIAL with
// X and Y lower-case hex digits, NN two decimal digits, SERIAL non-empty of
// [A-Za-z0-9_-]. Anything else is not an interface of the bus.
struct BusInterfaceName {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int interfaceNumber = 0;
  std::string serial;
};
std::optional<BusInterfaceName> ParseBusInterfaceName(std::string_view fileName);

// The file name of an interface; nullopt when the serial is not one the bus
// allows or the interface number does not fit two digits.
std::optional<std::string> FormatBusInterfaceName(const BusInterfaceName& name);

// A serial the bus allows: non-empty, [A-Za-z0-9_-] only.
bool IsValidBusSerial(std::string_view serial);

}  // namespace quilex
