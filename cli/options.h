// SPDX-License-Identifier: GPL-2.0-or-later
// One grammar for the command lines of all our programs: a table of options,
// each "--name value" or "--name=value" (a flag takes no value), a single
// option given once, the usage text made from the same table, and one parser
// for the numbers in option values.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilex::cli {

struct Option {
  std::string_view name = {};   // as typed: "--id"
  std::string_view value = {};  // the value's name in the usage ("N"); empty: a flag
  std::string_view help = {};   // the usage text, lines split by '\n'; empty: not listed
  // Takes the value (empty for a flag); returns why it is refused, or "".
  std::function<std::string(std::string_view value)> apply = {};
  bool repeatable = false;  // may be given more than once, each value applied in turn
  bool ends = false;        // nothing after it is read (--help, a query that answers)
};

// Applies args (those after the program name) to the table, in their order,
// and returns why the command line is refused, or "" when all were taken. A
// value is the rest after '=' or the next argument, which may itself begin
// with '-' (a file name, a negative number the option then refuses).
std::string Parse(std::span<const Option> table, std::span<const std::string_view> args);
std::string Parse(std::span<const Option> table, std::span<const std::string> args);

// The listed rows of the table, one option a line: "  --name VALUE", padded
// to column (or one blank when longer), then its help; further help lines
// start at the column.
std::string Usage(std::span<const Option> table, std::size_t column);

// A whole number that is all of text, in [low, high]: decimal with an
// optional '-', or hexadecimal digits only (base 16). No blanks, no '+', no
// "0x", no octal: "010" is ten.
std::optional<long long> ParseInt(std::string_view text, long long low, long long high,
                                  int base = 10);

}  // namespace quilex::cli
