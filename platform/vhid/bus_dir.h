// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus contract in one place: where the bus directory lives,
// and (bus_name.h) how an interface's file name reads and which serials it may
// carry. Shared by the bus backend and by every emulated device that appears
// on the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vhid/bus_name.h"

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

}  // namespace quilex
