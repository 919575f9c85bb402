// SPDX-License-Identifier: GPL-2.0-or-later
// The command lines that quilex-config accepts and what they set; the refused
// ones are run through the program itself in test_config_program and
// tests/cli/option_grammar.sh.
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilex::config {
namespace {

// One accepted line and what parsing it must yield. The rows fill it by position, so the order of
// the fields matters, and an option that a row leaves out carries the value expected without it:
// instance 1, an empty profile, no chooser.
struct Accepted {
  std::vector<std::string> args;
  CommandLine::Outcome outcome;
  std::string profile;
  int instance;
  std::string installFolder;  // empty: not given
  bool choose;
};

TEST(ConfigCommandLine, AcceptedLinesSetTheirOptions) {
  using O = CommandLine::Outcome;
  // A value may be the next argument or follow an equals sign. The argument after --profile is its
  // value even when it begins with dashes, as in the fourth row, and --help keeps an instance that
  // was given before it.
  const Accepted cases[] = {
      {{"--profile", "p.xml"}, O::Run, "p.xml", 1, "", false},
      {{"--profile=p.xml", "--instance", "3"}, O::Run, "p.xml", 3, "", false},
      {{"--instance=3", "--profile", "a.xml"}, O::Run, "a.xml", 3, "", false},
      {{"--profile", "--odd name.xml"}, O::Run, "--odd name.xml", 1, "", false},
      {{"--install-folder", "/opt/vexa", "--profile", "p.xml"},
       O::Run,
       "p.xml",
       1,
       "/opt/vexa",
       false},
      {{"--choose-profile", "--instance", "3"}, O::Run, "", 3, "", true},
      {{"--help"}, O::Help, "", 1, "", false},
      {{"--instance", "3", "--help"}, O::Help, "", 3, "", false},
  };
  for (const Accepted& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    const std::string label = c.args.front() + " ... (" + std::to_string(c.args.size()) + ")";
    ASSERT_EQ(line.outcome, c.outcome) << label << ": " << line.error;
    EXPECT_EQ(line.options.profile, c.profile) << label;
    EXPECT_EQ(line.options.instanceNumber, c.instance) << label;
    EXPECT_EQ(line.options.installFolder.value_or(""), c.installFolder) << label;
    EXPECT_EQ(line.options.chooseProfile, c.choose) << label;
  }
}

TEST(ConfigCommandLine, UsageFitsATerminal) {
  const std::string usage = UsageText();
  size_t start = 0;
  // The newline is not counted: in "ab\ncd\n" the first line runs from 0 to 2 and the next starts
  // at 3, so both measure 2.
  for (size_t end = usage.find('\n'); end != std::string::npos;
       start = end + 1, end = usage.find('\n', start))
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
}

}  // namespace
}  // namespace quilex::config
