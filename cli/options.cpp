// SPDX-License-Identifier: GPL-2.0-or-later
// The option table's parser and usage text.
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace quilex::cli {
namespace {

// Walks the arguments against a table of rows and hands each value to its row's callback, which
// stores or refuses it. The first message that is not empty ends the walk and becomes the result,
// so rows before a refused one have already been applied. The usage text is built from the same
// rows. Number parsing stands apart, for callbacks to call.
std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string Parse(std::span<const Option> table, std::span<const std::string_view> args) {
  std::set<std::string_view> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    // Splits at the first '=' only: "--profile=a=b" gives the value "a=b". "--name=" gives a value
    // that is present but empty, which a flag still refuses.
    if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != name.npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == name; });
    if (row == table.end()) {
      return name.starts_with("-") ? "unknown option " + Quoted(name)
                                   : "unexpected argument " + Quoted(name);
    }
    if (!row->repeatable && !given.insert(row->name).second)
      return std::string(name) + " is given twice";
    if (row->value.empty()) {
      if (value) return std::string(name) + " takes no value";
    } else if (!value) {
      if (i + 1 >= args.size())
        return std::string(name) + " needs a value (" + std::string(row->value) + ")";
      // Steps past the value so that the loop does not read it as an option.
      value = args[++i];
    }
    if (std::string why = row->apply(value.value_or("")); !why.empty()) return why;
    if (row->ends) break;
  }
  return {};
}

std::string Parse(std::span<const Option> table, std::span<const std::string> args) {
  // The views borrow the strings of args, which outlive this call.
  const std::vector<std::string_view> views(args.begin(), args.end());
  return Parse(table, std::span<const std::string_view>(views));
}

std::string Usage(std::span<const Option> table, std::size_t column) {
  std::string out;
  for (const Option& o : table) {
    if (o.help.empty()) continue;
    std::string line = "  " + std::string(o.name);
    if (!o.value.empty()) line += " " + std::string(o.value);
    // With column 24, "  --help" (8 characters) gets 16 blanks.
    line += line.size() < column ? std::string(column - line.size(), ' ') : std::string(" ");
    std::string_view help = o.help;
    // Leaves the text after the last '\n' for the append below.
    for (std::size_t nl; (nl = help.find('\n')) != help.npos; help.remove_prefix(nl + 1)) {
      out += line + std::string(help.substr(0, nl)) + "\n";
      line = std::string(column, ' ');
    }
    out += line + std::string(help) + "\n";
  }
  return out;
}

std::optional<long long> ParseInt(std::string_view text, long long low, long long high, int base) {
  // from_chars reads a '-' in base 16 too; a hexadecimal value never has one.
  if (text.empty() || (base == 16 && text.front() == '-')) return std::nullopt;
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // The test of stop refuses trailing text: "3x" stops at 'x'.
  if (error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace quilex::cli
