// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus's interface names, read by the bus backends (Unix
// sockets, loopback TCP) and written by the emulated devices. No system
// calls: every platform builds it.
#include "platform/vhid/bus_name.h"

#include <algorithm>
#include <cstdio>

namespace quilex {
namespace {

// Turns an interface's file name into its ids, interface number and serial, and back again. Both
// directions use one fixed layout and put the serial through IsValidBusSerial. Parsing is strict:
// a name off the pattern gives nullopt, not a partly filled result.
constexpr std::string_view kPrefix = "hid#vid_";
// hid#vid_XXXX&pid_YYYY&mi_NN#: the fixed part before the serial.
constexpr std::size_t kSerialAt = 28;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsSerialChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::optional<uint16_t> ParseHex4(std::string_view s) {
  if (s.size() != 4) return std::nullopt;
  uint16_t value = 0;
  for (char c : s) {
    if (!IsLowerHex(c)) return std::nullopt;
    // Each digit moves the earlier ones up four bits: 1a2b grows as 0x1, 0x1a, 0x1a2, 0x1a2b.
    value = uint16_t(value << 4 | (c <= '9' ? c - '0' : c - 'a' + 10));
  }
  return value;
}

}  // namespace

bool IsValidBusSerial(std::string_view serial) {
  return !serial.empty() && std::all_of(serial.begin(), serial.end(), IsSerialChar);
}

std::optional<BusInterfaceName> ParseBusInterfaceName(std::string_view name) {
  // A name of 28 characters or fewer has no serial. Refusing it first also keeps the fixed offsets
  // below inside the string.
  if (name.size() <= kSerialAt || name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  if (name.substr(12, 5) != "&pid_" || name.substr(21, 4) != "&mi_" || name[27] != '#') {
    return std::nullopt;
  }
  const auto vid = ParseHex4(name.substr(8, 4));
  const auto pid = ParseHex4(name.substr(17, 4));
  const char n1 = name[25];
  const char n2 = name[26];
  if (!vid || !pid || n1 < '0' || n1 > '9' || n2 < '0' || n2 > '9') return std::nullopt;
  const std::string_view serial = name.substr(kSerialAt);
  if (!IsValidBusSerial(serial)) return std::nullopt;
  return BusInterfaceName{*vid, *pid, (n1 - '0') * 10 + (n2 - '0'), std::string(serial)};
}

std::optional<std::string> FormatBusInterfaceName(const BusInterfaceName& name) {
  if (!IsValidBusSerial(name.serial) || name.interfaceNumber < 0 || name.interfaceNumber > 99) {
    return std::nullopt;
  }
  // The head takes 8 + 4 + 5 + 4 + 4 + 2 + 1 = 28 characters, and the extra byte holds the closing
  // zero.
  char head[kSerialAt + 1];
  std::snprintf(head, sizeof head, "hid#vid_%04x&pid_%04x&mi_%02d#", name.vendorId, name.productId,
                name.interfaceNumber);
  return head + name.serial;
}

}  // namespace quilex
