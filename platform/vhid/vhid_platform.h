// The HidPlatform backend for emulated boards: the virtual HID bus, a directory
// of SOCK_SEQPACKET Unix sockets, one per HID interface, named after the
// interface's vendor, product, interface number and serial.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/hid_platform.h"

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

// The backend. Interface paths are the sockets' full paths ("<busDir>/<name>").
// - Enumerate lists the matching names in the directory sorted by name (byte
//   order), so the order is reproducible: for one board mi_00 comes before
//   mi_01, and boards follow each other in the order of their serials.
// - Open connects and sends the access byte (0 none, 1 read, 2 write). It
//   refuses a path that is not "<busDir>/<matching name>" or whose file is not
//   a socket, and never creates anything.
// - Write sends one 65-byte message; false on a handle without write access,
//   a closed connection, or when the device does not take it within 100 ms.
// - Read waits at most timeoutMs for one message; a message that comes later
//   stays queued in the socket for the next Read. A hang-up is Error, even
//   when messages were still queued (the device is gone).
// - Hot-plug is inotify on the directory: a matching name created or renamed
//   in is an Arrival, one deleted or renamed away a Removal, carrying the path.
// The object is used from one thread. Descriptors are close-on-exec.
std::unique_ptr<HidPlatform> CreateVirtualBusPlatform(std::string busDir = DefaultBusDir());

}  // namespace quilex
