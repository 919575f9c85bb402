// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual HID bus contract: the bus directory (the interface file name
// grammar is bus_name.cpp's). Kept apart from the backend so that both sides
// follow one definition.
#include "platform/vhid/bus_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quilex {

// Decides whether a folder may serve as the bus, makes it when missing, and works out its default
// place. DefaultBusDir goes through EnsureBusDir, which tries mkdir and then leaves the verdict to
// BusDirUsable, so a folder that was already there meets the same checks as a new one. The first
// check to fail ends the test.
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
  // 022 holds the write bits of group and others: 0755 passes, while 0775 leaves 020 and is
  // refused.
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
  // The verdict is dropped, so the path comes back even when the folder is not usable.
  EnsureBusDir(dir);
  return dir;
}

}  // namespace quilex
