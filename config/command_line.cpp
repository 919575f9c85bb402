// SPDX-License-Identifier: GPL-2.0-or-later
// The option table of quilex-config and the help text built from it, so the
// two cannot drift apart.
#include "config/command_line.h"

#include <string_view>
#include <vector>

#include "cli/options.h"

namespace quilex::config {
namespace {

// What the table fills in.
struct Parsed {
  // Holds the defaults until a callback overwrites them, so an option that is not given keeps its
  // default.
  ConfigOptions options;
  bool help = false;
};

// The callbacks keep a reference to p, so p must outlive the returned table. Building the table
// runs none of them.
std::vector<cli::Option> Table(Parsed& p) {
  return {
      {"--profile", "FILE",
       "the host's XML profile to edit (required); created\n"
       "by OK when missing, never touched by Cancel",
       [&p](std::string_view v) -> std::string {
         // "--profile=" reaches this callback with an empty value. Refusing it here means that an
         // empty profile after a successful parse can only be one that was not given.
         if (v.empty()) return "--profile needs a file name";
         p.options.profile = std::string(v);
         return {};
       }},
      // The plug-in is built for device IDs 1 and 3 only; each owns its own section.
      {"--instance", "1|3",
       "which board: that of the module Quilex1 or Quilex3,\n"
       "whose settings live in the profile section\n"
       "Preferences1 or Preferences3 (default 1)",
       [&p](std::string_view v) -> std::string {
         // The range lets 2 through, so it is excluded by hand; n is tested first because *n needs
         // a value. "03" is accepted as 3.
         const auto n = cli::ParseInt(v, 1, 3);
         if (!n || *n == 2) return "--instance must be 1 or 3, not '" + std::string(v) + "'";
         p.options.instanceNumber = static_cast<int>(*n);
         // Tells an explicit "--instance 1" from the default 1: when RunConfig has to ask for the
         // profile, it asks for the board too unless this is set.
         p.options.instanceGiven = true;
         return {};
       }},
      {"--install-folder", "DIR",
       "stands in for the host's installation folder: the\n"
       "help button starts DIR/PlugIns/QuilexHELP (default:\n"
       "lib/vexa beside the folder quilex-config is in,\n"
       "/usr/lib/vexa for the installed program, where the\n"
       "packages put QuilexHELP)",
       [&p](std::string_view v) -> std::string {
         if (v.empty()) return "--install-folder needs a folder";
         // Once set, this is used as given; left unset, InstallFolderFor derives the folder from
         // the program's own.
         p.options.installFolder = std::string(v);
         return {};
       }},
      {.name = "--choose-profile",
       .help = "without --profile: ask for the profile in a file\n"
               "dialog first (what the desktop menu runs), and\n"
               "without --instance for the board before it;\n"
               "closing either ends the program",
       .apply = [&p](std::string_view) -> std::string {
         // Has no effect beside --profile, since RunConfig looks at it only when the profile is
         // empty.
         p.options.chooseProfile = true;
         return {};
       }},
      {.name = "--help",
       .help = "print this text and exit",
       .apply = [&p](std::string_view) -> std::string {
         // Only noted here; the text is chosen after parsing. As the row ends the parse, "--help
         // --bogus" still gives help, while "--bogus --help" is an error.
         p.help = true;
         return {};
       },
       .ends = true},
  };
}

}  // namespace

// Tests the outcomes in order: a parse error first, then help, then a missing profile.
CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine result;
  Parsed p;
  const std::vector<cli::Option> table = Table(p);
  result.error = cli::Parse(table, args);
  // Copied on an error too, so the options may then hold only what was taken before the refusal.
  result.options = p.options;
  if (!result.error.empty()) {
    result.outcome = CommandLine::Outcome::Error;
  } else if (p.help) {
    // With --help, --profile is not needed.
    result.outcome = CommandLine::Outcome::Help;
  } else if (p.options.profile.empty() && !p.options.chooseProfile) {
    // Checked after the whole parse, because a row's callback sees only its own value and cannot
    // tell that another option is absent.
    result.outcome = CommandLine::Outcome::Error;
    result.error = "--profile FILE is required";
  } else {
    // The profile may still be empty here, when --choose-profile was given; RunConfig then asks
    // for it.
    result.outcome = CommandLine::Outcome::Run;
  }
  return result;
}

std::string UsageText() {
  std::string text =
      "Usage: quilex-config --profile FILE [--instance 1|3] [--install-folder DIR]\n"
      "       quilex-config --choose-profile [--instance 1|3] [--install-folder DIR]\n"
      "Edits the Quilex board's settings in a host profile with the plug-in's own\n"
      "configuration dialog, without a host (for example before starting quilex-hal).\n"
      "A value follows its option or an '=' (--instance 3, --instance=3); each option\n"
      "is given at most once.\n"
      "\n";
  // Table needs an object to bind its callbacks to, but Usage reads only the names, values and
  // help, so nothing is stored in it.
  Parsed unused;
  // The longest row head, "  --install-folder DIR", has 22 characters, so column 24 leaves two
  // blanks before its help.
  text += cli::Usage(Table(unused), 24);
  text +=
      "\n"
      "What the program supplies in place of a host:\n"
      "  - the installation folder, for the help program (see --install-folder);\n"
      "  - the application its windows run in: the dialog is the first page of a\n"
      "    window of its own with no owner window, beside a pin map; its warning\n"
      "    boxes belong to the dialog; a profile that cannot be used is reported on\n"
      "    stderr and, on a display, in a message box with no owner.\n"
      "\n"
      "OK writes every setting of the section through the plug-in's profile store:\n"
      "the other sections and the host's own data stay as they are, and a file\n"
      "that cannot be parsed is never replaced; the profile as it was is kept as\n"
      "FILE.bak. Cancel writes nothing. Pin functions, the LCD's size and the\n"
      "keyboard's pins reach the board when a host next connects to it.\n"
      "\n"
      "Exit status: 0 after OK or Cancel; 1 when the profile cannot be read, parsed\n"
      "or saved, or there is no display; 2 for bad arguments.\n";
  return text;
}

}  // namespace quilex::config
