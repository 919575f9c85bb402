// SPDX-License-Identifier: GPL-2.0-or-later
// The option grammar every program shares: both value spellings, flags,
// repeats, the end of parsing, the usage layout, and the number parser.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilex::cli {
namespace {

// A table of each kind of row, recording what it was given as "name=value;".
struct Recorder {
  std::string taken;
  std::vector<Option> table;
  Recorder() {
    auto record = [this](const char* name) {
      return [this, name](std::string_view v) -> std::string {
        if (v == "bad") return std::string(name) + " refuses 'bad'";
        taken += std::string(name) + "=" + std::string(v) + ";";
        return {};
      };
    };
    table = {
        {"--one", "N", "a value, at most once", record("one")},
        Option{.name = "--many",
               .value = "X",
               .help = "repeatable",
               .apply = record("many"),
               .repeatable = true},
        Option{.name = "--flag", .help = "no value", .apply = record("flag")},
        Option{.name = "--stop", .help = "ends", .apply = record("stop"), .ends = true},
    };
  }
};

TEST(CliParse, AppliesEachArgumentOrRefusesWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string taken;  // what the table was given, in order
    std::string error;  // "" when accepted
  };
  const Case cases[] = {
      {{}, "", ""},
      {{"--one", "1"}, "one=1;", ""},
      {{"--one=1"}, "one=1;", ""},
      {{"--one="}, "one=;", ""},                 // an empty value is the option's to judge
      {{"--one", "--flag"}, "one=--flag;", ""},  // the next argument is the value
      {{"--one", "-5"}, "one=-5;", ""},          // a negative number reaches the option
      {{"--one=a=b"}, "one=a=b;", ""},           // only the first '=' splits
      {{"--many", "a", "--many=b", "--many", "c"}, "many=a;many=b;many=c;", ""},
      {{"--flag", "--one", "2"}, "flag=;one=2;", ""},
      {{"--stop", "--bogus", "--one"}, "stop=;", ""},  // nothing after --stop is read
      {{"--one", "1", "--one", "2"}, "one=1;", "--one is given twice"},
      {{"--one=1", "--one=1"}, "one=1;", "--one is given twice"},
      {{"--flag", "--flag"}, "flag=;", "--flag is given twice"},
      {{"--flag=yes"}, "", "--flag takes no value"},
      {{"--one"}, "", "--one needs a value (N)"},
      {{"--on", "1"}, "", "unknown option '--on'"},
      {{"--one1"}, "", "unknown option '--one1'"},
      {{"-o"}, "", "unknown option '-o'"},
      {{"--bogus=1"}, "", "unknown option '--bogus'"},
      {{"stray"}, "", "unexpected argument 'stray'"},
      {{"--one", "bad"}, "", "one refuses 'bad'"},
      {{"--many", "a", "--many", "bad", "--one", "1"}, "many=a;", "many refuses 'bad'"},
  };
  for (const Case& c : cases) {
    Recorder r;
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(Parse(r.table, c.args), c.error) << label;
    EXPECT_EQ(r.taken, c.taken) << label;
  }
}

TEST(CliUsage, ListsTheRowsInOrderAtOneColumn) {
  Recorder r;
  r.table.push_back({"--hidden", "F", "", r.table[0].apply});
  r.table.push_back({"--two-lines", "", "first\nsecond", r.table[0].apply});
  r.table.push_back({"--a-very-long-option", "VALUE", "past the column", r.table[0].apply});
  EXPECT_EQ(Usage(r.table, 16),
            "  --one N       a value, at most once\n"
            "  --many X      repeatable\n"
            "  --flag        no value\n"
            "  --stop        ends\n"
            "  --two-lines   first\n"
            "                second\n"
            "  --a-very-long-option VALUE past the column\n");
}

TEST(CliParseInt, TakesTheWholeTextInRange) {
  struct Case {
    const char* text;
    long long low, high;
    int base;
    std::optional<long long> value;
  };
  const Case cases[] = {
      {"0", 0, 255, 10, 0},
      {"255", 0, 255, 10, 255},
      {"256", 0, 255, 10, std::nullopt},
      {"-1", 0, 255, 10, std::nullopt},
      {"-5", -10, 10, 10, -5},
      {"010", 0, 255, 10, 10},  // never octal
      {"0x10", 0, 255, 10, std::nullopt},
      {"", 0, 255, 10, std::nullopt},
      {" 1", 0, 255, 10, std::nullopt},
      {"1 ", 0, 255, 10, std::nullopt},
      {"+1", 0, 255, 10, std::nullopt},
      {"1x", 0, 255, 10, std::nullopt},
      {"1.5", 0, 255, 10, std::nullopt},
      {"99999999999999999999", 0, 255, 10, std::nullopt},  // out of range of the type
      {"1dc3", 0, 0xffff, 16, 0x1dc3},
      {"1DC3", 0, 0xffff, 16, 0x1dc3},
      {"zzzz", 0, 0xffff, 16, std::nullopt},
      {"10000", 0, 0xffff, 16, std::nullopt},
      {"-1", -5, 0xffff, 16, std::nullopt},  // hexadecimal has no sign
      {"0x1dc3", 0, 0xffff, 16, std::nullopt},
      {"-2147483648", INT32_MIN, INT32_MAX, 10, INT32_MIN},
      {"2147483648", INT32_MIN, INT32_MAX, 10, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseInt(c.text, c.low, c.high, c.base), c.value)
        << '"' << c.text << "\" base " << c.base;
}

}  // namespace
}  // namespace quilex::cli
