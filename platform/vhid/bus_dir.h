// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus contract in one place: where the bus directory lives,
// how an interface's file name reads and which serials it may carry. Shared
// by the bus backend and by every emulated device that appears on the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

// $XDG_RUNTIME_DIR/vhid, or /tmp/vhid-<uid> when XDG_RUNTIME_DIR is unset or
// empty. The directory is created with mode 0700 when it is missing.
std::string DefaultBusDir();

// Creates `dir` with mode 0700 when missing. True when it then is usable
// (BusDirUsable); otherwise `why`, when given, says why not.
bool EnsureBusDir(const std::string& dir, std::string* why = nullptr);

// The bus is one user's, as ssh-agent's socket folder and XDG's runtime
// folder are: a directory (not a symbolic link) owned by the calling user and
// writable by nobody else. A folder planted by another user, or one made
// writable by group or others (where anyone could plant a board), is not
// used. When it is not usable, `why` says so with the remedy; a folder that
// does not exist leaves `why` empty (there is simply no bus).
bool BusDirUsable(const std::string& dir, std::string* why = nullptr);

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
