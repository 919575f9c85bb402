// SPDX-License-Identifier: GPL-2.0-or-later
// LinuxCNC's rule for HAL names, as the component follows it: parts joined
// by '.', each part lower-case letters and digits in words joined by '-'.
#pragma once

#include <regex>
#include <string>

namespace quilex::haltest {

inline bool FollowsHalNaming(const std::string& name) {
  static const std::regex kRule("[a-z0-9]+(-[a-z0-9]+)*(\\.[a-z0-9]+(-[a-z0-9]+)*)*");
  return std::regex_match(name, kRule);
}

}  // namespace quilex::haltest
