// SPDX-License-Identifier: GPL-2.0-or-later
// The option table of quilex-hal and the checks on each value. Every refusal
// names the option and the value, so a line in a HAL file can be mended from
// the message alone.
#include "hal/options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <set>

namespace quilex::hal {
namespace {

const char* const kUsageText =
    R"(Usage: quilex-hal --id N --profile FILE [--name NAME] [--period-ms MS]

LinuxCNC userspace HAL component for one Quilex I/O board. Load it with
  loadusr -Wn quilex.1 quilex-hal --id 1 --profile FILE

Options:
  --id N          device ID of the board to drive (0-255); the profile's section
                  Preferences<N> configures it, as in the plug-in instance N
  --profile FILE  the profile document to read (never written)
  --name NAME     HAL component name and pin prefix (default quilex.<N>)
  --period-ms MS  cycle period in milliseconds (1-1000, default 1)
  --help          this text
)";

bool ParseInt(std::string_view text, int low, int high, int& value) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  value = v;
  return true;
}

// HAL names are letters, digits, '.', '-' and '_'; the component's pins append
// to the name, so it leaves room for the longest of them.
std::string CheckName(std::string_view name) {
  if (name.empty()) return "--name must not be empty";
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
  if (!plain)
    return "--name '" + std::string(name) + "' may hold only letters, digits, '.', '-' and '_'";
  if (name.front() == '.' || name.back() == '.')
    return "--name '" + std::string(name) + "' must not begin or end with '.'";
  if (name.size() + kLongestPinSuffix > kHalNameLength)
    return "--name '" + std::string(name) + "' is too long (at most " +
           std::to_string(kHalNameLength - kLongestPinSuffix) + " characters)";
  return {};
}

struct OptionRow {
  std::string_view option;
  // Stores the value; returns an error text or empty.
  std::function<std::string(ComponentOptions&, std::string_view)> apply;
};

const OptionRow kOptions[] = {
    {"--id",
     [](ComponentOptions& o, std::string_view v) -> std::string {
       if (!ParseInt(v, 0, 255, o.id))
         return "--id '" + std::string(v) + "' is not a device ID 0-255";
       return {};
     }},
    {"--profile",
     [](ComponentOptions& o, std::string_view v) -> std::string {
       if (v.empty()) return "--profile needs a file name";
       o.profile = std::string(v);
       return {};
     }},
    {"--name",
     [](ComponentOptions& o, std::string_view v) -> std::string {
       o.name = std::string(v);
       return CheckName(v);
     }},
    {"--period-ms",
     [](ComponentOptions& o, std::string_view v) -> std::string {
       if (!ParseInt(v, 1, kMaxPeriodMs, o.periodMs))
         return "--period-ms '" + std::string(v) + "' is not a whole number of milliseconds 1-" +
                std::to_string(kMaxPeriodMs);
       return {};
     }},
};

}  // namespace

const char* const kUsage = kUsageText;

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine result;
  ComponentOptions options;
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                  [&](const OptionRow& r) { return r.option == arg; });
    if (row == std::end(kOptions)) {
      result.error = "unknown argument '" + std::string(arg) + "' (see --help)";
      return result;
    }
    if (!seen.insert(row->option).second) {
      result.error = std::string(arg) + " is given twice";
      return result;
    }
    if (i + 1 >= args.size()) {
      result.error = std::string(arg) + " needs a value";
      return result;
    }
    if (std::string error = row->apply(options, args[++i]); !error.empty()) {
      result.error = std::move(error);
      return result;
    }
  }
  if (!seen.count("--id")) {
    result.error = "--id is required (the board's device ID)";
    return result;
  }
  if (!seen.count("--profile")) {
    result.error = "--profile is required (the profile document to read)";
    return result;
  }
  if (options.name.empty()) options.name = "quilex." + std::to_string(options.id);
  result.options = std::move(options);
  return result;
}

}  // namespace quilex::hal
