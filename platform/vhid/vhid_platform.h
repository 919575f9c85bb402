// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform backend for emulated boards: the virtual HID bus, a directory
// of SOCK_SEQPACKET Unix sockets, one per HID interface, named after the
// interface's vendor, product, interface number and serial.
#pragma once

#include <memory>
#include <string>

#include "device/hid_platform.h"
#include "platform/vhid/bus_dir.h"

namespace quilex {

// The backend. Interface paths are the sockets' full paths ("<busDir>/<name>").
// - Enumerate lists the matching names in the directory sorted by name (byte
//   order), so the order is reproducible: by vendor, product, interface
//   number, then serial (every mi_00 before every mi_01).
// - Open connects and sends the access byte (0 none, 1 read, 2 write). It
//   refuses a path that is not "<busDir>/<matching name>" or whose file is not
//   a socket, and never creates anything.
// - Write sends one 65-byte message, waiting up to its timeout while the
//   device's queue for the connection is full: Timeout when it stays full,
//   Error on a handle without write access or a closed connection.
// - Read waits at most timeoutMs for one message; a message that comes later
//   stays queued in the socket for the next Read. A hang-up is Error, even
//   when messages were still queued (the device is gone).
// - Hot-plug is inotify on the directory: a matching name created or renamed
//   in is an Arrival, one deleted or renamed away a Removal, carrying the path.
// The object is used from one thread. Descriptors are close-on-exec.
std::unique_ptr<HidPlatform> CreateVirtualBusPlatform(std::string busDir = DefaultBusDir());

}  // namespace quilex
