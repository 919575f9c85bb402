// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform backend that reaches emulated boards over loopback TCP, for
// the Windows build, which cannot open the virtual HID bus's Unix sockets.
// Each board is a quilex-sim started with --tcp PORT; its bridge offers the
// board's interfaces by their bus names (see sim/device/tcp_bridge.h for the
// protocol).
//
// It is switched on only by the environment: QUILEX_VHID_TCP names the
// bridges, "127.0.0.1:PORT" or several of them separated by commas
// ("127.0.0.1:5701,127.0.0.1:5703"). Without the variable there is no such
// backend at all, so a shipped module talks only to HID. Only loopback
// addresses are taken (127.0.0.1, localhost); any other entry is left out and
// EnumerationProblem says so.
//
// Interface paths are "vhid-tcp:127.0.0.1:PORT/<bus name>".
// - Enumerate asks each bridge in the order given for its names (a bridge
//   that does not answer within kTcpConnectWaitMs is passed over).
// - Open connects, asks for the interface with the access (1 read, 2 write)
//   and waits for the bridge's "ok"; it never creates anything.
// - Write sends one 65-byte report, waiting up to its timeout for room.
// - Read waits at most timeoutMs for a whole 65-byte report; the bytes of one
//   that comes later stay queued for the next Read. A closed connection is
//   Error.
// - There is no hot-plug: StartHotPlug is false, as for a system without
//   device notifications; a host finds a board again by enumerating.
// The object is used from one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_platform.h"

namespace quilex {

inline constexpr const char* kTcpBusVariable = "QUILEX_VHID_TCP";
inline constexpr std::string_view kTcpPathPrefix = "vhid-tcp:";
inline constexpr int kTcpConnectWaitMs = 500;

// A bridge's loopback endpoint, as the variable names it.
struct TcpEndpoint {
  std::string text;  // "127.0.0.1:PORT", as in the interface paths
  uint16_t port = 0;
};

// The endpoints of a variable's value; entries that are no loopback endpoint
// are left out and named in `refused` (one line for the user).
std::vector<TcpEndpoint> ParseTcpEndpoints(std::string_view value, std::string* refused);

// The backend for the bridges QUILEX_VHID_TCP names; null when the variable
// is unset or empty.
std::unique_ptr<HidPlatform> CreateTcpBusPlatformFromEnvironment();
// The backend for the given endpoints (tests).
std::unique_ptr<HidPlatform> CreateTcpBusPlatform(std::vector<TcpEndpoint> endpoints,
                                                  std::string problem = {});

}  // namespace quilex
