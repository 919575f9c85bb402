// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of quilex-config: one table of options, parsed without Qt
// so that bad arguments are refused before a display is opened.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quilex::config {

struct ConfigOptions {
  std::string profile;
  int instanceNumber = 1;
  bool instanceGiven = false;  // --instance was on the command line
  // The folder that stands in for the host's installation folder; unset: the
  // folder above the one the program lives in.
  std::optional<std::string> installFolder;
  // Without --profile: ask for the profile in a file dialog (the desktop
  // entry's launch, which has no file to pass).
  bool chooseProfile = false;
};

struct CommandLine {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Error;
  ConfigOptions options;
  std::string error;  // with Outcome::Error: what was wrong, one line
};

// args: the arguments after the program name. "--name VALUE" and
// "--name=VALUE" are both accepted; an option given twice is refused.
CommandLine ParseCommandLine(std::span<const std::string> args);

// The --help text, generated from the option table.
std::string UsageText();

}  // namespace quilex::config
