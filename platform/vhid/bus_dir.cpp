// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus contract: the bus directory, and the interface file
// name grammar read by the bus backend and written by the emulated devices.
// Kept apart from the backend so that both sides follow one definition.
#include "platform/vhid/bus_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quilex {
namespace {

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
    value = uint16_t(value << 4 | (c <= '9' ? c - '0' : c - 'a' + 10));
  }
  return value;
}

}  // namespace

bool IsValidBusSerial(std::string_view serial) {
  return !serial.empty() && std::all_of(serial.begin(), serial.end(), IsSerialChar);
}

std::optional<BusInterfaceName> ParseBusInterfaceName(std::string_view name) {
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
  char head[kSerialAt + 1];
  std::snprintf(head, sizeof head, "hid#vid_%04x&pid_%04x&mi_%02d#", name.vendorId, name.productId,
                name.interfaceNumber);
  return head + name.serial;
}

bool BusDirUsable(const std::string& dir, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = "the virtual HID bus folder " + dir + " " + reason;
    return false;
  };
  if (why != nullptr) why->clear();
  struct stat st {};
  if (dir.empty()) return false;
  if (lstat(dir.c_str(), &st) != 0)
    return errno == ENOENT ? false : refuse(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return refuse("is not a folder (a link or a file): not used");
  if (st.st_uid != getuid())
    return refuse("belongs to another user (uid " + std::to_string(st.st_uid) +
                  "): not used; remove it, or set XDG_RUNTIME_DIR to a folder of your own");
  if ((st.st_mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return refuse(std::string("may be written by group or others (mode ") + mode +
                  "): not used; chmod 700 " + dir);
  }
  return true;
}

bool EnsureBusDir(const std::string& dir, std::string* why) {
  if (!dir.empty()) (void)mkdir(dir.c_str(), 0700);
  if (BusDirUsable(dir, why)) return true;
  if (why != nullptr && why->empty())
    *why = "the virtual HID bus folder " + dir + " cannot be made: " + std::strerror(errno);
  return false;
}

std::string DefaultBusDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtime && *runtime) ? std::string(runtime) + "/vhid"
                                          : "/tmp/vhid-" + std::to_string(getuid());
  EnsureBusDir(dir);
  return dir;
}

}  // namespace quilex
