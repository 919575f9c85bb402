// SPDX-License-Identifier: GPL-2.0-or-later
// The option table of quilex-config and the help text built from it, so the
// two cannot drift apart.
#include "config/command_line.h"

#include <algorithm>
#include <array>

namespace quilex::config {
namespace {

// Sets the option from its value; returns an error text, empty when it fits.
using ApplyFn = std::string (*)(ConfigOptions&, const std::string&);

struct OptionRow {
  const char* name;
  const char* argument;  // null for a flag
  const char* help;      // lines of the --help text after the option's name
  ApplyFn apply;
};

std::string SetProfile(ConfigOptions& o, const std::string& v) {
  if (v.empty()) return "--profile needs a file name";
  o.profile = v;
  return {};
}

// The plug-in is built for device IDs 1 and 3 only; each owns its own section.
std::string SetInstance(ConfigOptions& o, const std::string& v) {
  if (v == "1" || v == "3") {
    o.instanceNumber = v[0] - '0';
    return {};
  }
  return "--instance must be 1 or 3, not '" + v + "'";
}

std::string SetInstallFolder(ConfigOptions& o, const std::string& v) {
  if (v.empty()) return "--install-folder needs a folder";
  o.installFolder = v;
  return {};
}

std::string SetChooseProfile(ConfigOptions& o, const std::string&) {
  o.chooseProfile = true;
  return {};
}

constexpr std::array<OptionRow, 5> kOptions = {{
    {"--profile", "FILE",
     "the host's XML profile to edit (required); created\n"
     "by OK when missing, never touched by Cancel",
     &SetProfile},
    {"--instance", "1|3",
     "which board: that of the module Quilex1 or Quilex3,\n"
     "whose settings live in the profile section\n"
     "Preferences1 or Preferences3 (default 1)",
     &SetInstance},
    {"--install-folder", "DIR",
     "stands in for the host's installation folder: the\n"
     "help button starts DIR/PlugIns/QuilexHELP (default:\n"
     "the folder above the one quilex-config is in, /usr\n"
     "for the installed program)",
     &SetInstallFolder},
    {"--choose-profile", nullptr,
     "without --profile: ask for the profile in a file\n"
     "dialog first (what the desktop menu runs); closing\n"
     "that dialog ends the program",
     &SetChooseProfile},
    {"--help", nullptr, "print this text and exit", nullptr},
}};

const OptionRow* FindOption(const std::string& name) {
  auto it = std::find_if(kOptions.begin(), kOptions.end(),
                         [&](const OptionRow& row) { return name == row.name; });
  return it == kOptions.end() ? nullptr : &*it;
}

CommandLine Failure(std::string why) {
  CommandLine result;
  result.outcome = CommandLine::Outcome::Error;
  result.error = std::move(why);
  return result;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine result;
  result.outcome = CommandLine::Outcome::Run;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
      return Failure(name.rfind("-", 0) == 0 ? "unknown option '" + name + "'"
                                             : "unexpected argument '" + name + "'");
    }
    if (row->argument == nullptr) {
      if (value) return Failure(name + " takes no value");
      // --help is the flag without an apply; with it --profile is not needed.
      if (row->apply == nullptr) {
        result.outcome = CommandLine::Outcome::Help;
      } else {
        row->apply(result.options, {});
      }
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return Failure(name + " needs a value (" + row->argument + ")");
      value = args[++i];
    }
    if (std::string why = row->apply(result.options, *value); !why.empty())
      return Failure(std::move(why));
  }
  if (result.outcome == CommandLine::Outcome::Run && result.options.profile.empty() &&
      !result.options.chooseProfile)
    return Failure("--profile FILE is required");
  return result;
}

std::string UsageText() {
  std::string text =
      "Usage: quilex-config --profile FILE [--instance 1|3] [--install-folder DIR]\n"
      "       quilex-config --choose-profile [--instance 1|3] [--install-folder DIR]\n"
      "Edits the Quilex board's settings in a host profile with the plug-in's own\n"
      "configuration dialog, without a host (for example before starting quilex-hal).\n"
      "\n";
  for (const OptionRow& row : kOptions) {
    std::string head = std::string("  ") + row.name;
    if (row.argument != nullptr) head += std::string(" ") + row.argument;
    head.resize(std::max<size_t>(head.size() + 2, 24), ' ');
    std::string help = row.help;
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, std::string(24, ' '));
    text += head + help + "\n";
  }
  text +=
      "\n"
      "What the program supplies in place of a host:\n"
      "  - the installation folder, for the help program (see --install-folder);\n"
      "  - the application its windows run in: the dialog opens as a window of its\n"
      "    own with no owner window, as the plug-in opens it in a host; its warning\n"
      "    boxes belong to the dialog; a profile that cannot be used is reported on\n"
      "    stderr and, on a display, in a message box with no owner.\n"
      "\n"
      "OK writes every setting of the section through the plug-in's profile store:\n"
      "the other sections and the host's own data stay as they are, and a file\n"
      "that cannot be parsed is never replaced. Cancel writes nothing.\n"
      "\n"
      "Exit status: 0 after OK or Cancel; 1 when the profile cannot be read, parsed\n"
      "or saved, or there is no display; 2 for bad arguments.\n";
  return text;
}

}  // namespace quilex::config
