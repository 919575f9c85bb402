// Where the virtual HID bus lives and how its interface names read. Shared
// by the bus backend and by the emulated devices that appear on the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilex {

// $XDG_RUNTIME_DIR/vhid, or /tmp/vhid-<uid> when XDG_RUNTIME_DIR is unset or
// empty. The directory is created with mode 0700 when it is missing.
std::string DefaultBusDir();

// Creates `dir` with mode 0700 when missing. True when it then exists as a
// directory owned by the calling user (a directory planted by someone else,
// or a symbolic link, is not used).
bool EnsureBusDir(const std::string& dir);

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

}  // namespace quilex
