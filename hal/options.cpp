// SPDX-License-Identifier: GPL-2.0-or-later
// The option table of quilex-hal and the checks on each value. Every refusal
// names the option and the value, so a line in a HAL file can be mended from
// the message alone.
#include "hal/options.h"

#include <algorithm>
#include <vector>

#include "cli/options.h"

namespace quilex::hal {
namespace {

// HAL names are letters, digits, '.', '-' and '_'; the component's pins append
// to the name, so it leaves room for the longest of them.
std::string CheckName(std::string_view name) {
  // Tested first, since front() and back() below are undefined on an empty view.
  if (name.empty()) return "--name must not be empty";
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
  if (!plain)
    return "--name '" + std::string(name) + "' may hold only letters, digits, '.', '-' and '_'";
  // Pins are named prefix + "." + entry, so a trailing dot would give two dots in a row.
  if (name.front() == '.' || name.back() == '.')
    return "--name '" + std::string(name) + "' must not begin or end with '.'";
  // With the limit of 47 and a suffix of 22, a name of 25 characters still passes (25 + 22 = 47)
  // and one of 26 is refused.
  if (name.size() + kLongestPinSuffix > kHalNameLength)
    return "--name '" + std::string(name) + "' is too long (at most " +
           std::to_string(kHalNameLength - kLongestPinSuffix) + " characters)";
  return {};
}

// What the table fills in; haveId and haveProfile tell the required options.
struct Parsed {
  ComponentOptions options;
  bool haveId = false;
  bool haveProfile = false;
  bool help = false;
  // A view of the string literal the table passes in, so it needs no storage of its own; empty
  // until a period option is applied.
  std::string_view periodOption;  // the option that set the period, if one did

  // The period comes from one option: two would leave it unclear which holds.
  std::string SetPeriodOnce(std::string_view option) {
    // Only a different option is refused here: --period-us after --period-ms fails, while the same
    // name again passes this test.
    if (!periodOption.empty() && periodOption != option)
      return std::string(option) + " and " + std::string(periodOption) +
             " both set the period: give one of them";
    periodOption = option;
    return {};
  }
};

// The callbacks keep a reference to p, so p must outlive the returned table. Each one stores its
// value and returns an empty string, or returns the refusal text.
std::vector<cli::Option> Table(Parsed& p) {
  return {
      {"--id", "N",
       "device ID of the board to drive (0-255); the profile's section\n"
       "Preferences<N> configures it, as in the plug-in instance N",
       [&p](std::string_view v) -> std::string {
         const auto id = cli::ParseInt(v, 0, 255);
         // This tests whether a number was read, not its value, so ID 0 is accepted.
         if (!id) return "--id '" + std::string(v) + "' is not a device ID 0-255";
         p.options.id = static_cast<int>(*id);
         p.haveId = true;
         return {};
       }},
      {"--profile", "FILE", "the profile document to read (never written)",
       [&p](std::string_view v) -> std::string {
         if (v.empty()) return "--profile needs a file name";
         p.options.profile = std::string(v);
         p.haveProfile = true;
         return {};
       }},
      {"--name", "NAME", "HAL component name and pin prefix (default quilex.<N>)",
       [&p](std::string_view v) -> std::string {
         // Stored before it is checked, which does no harm: a refusal makes ParseCommandLine
         // return without handing the options on. As an empty name is refused too, an empty
         // options.name later means that --name was not given.
         p.options.name = std::string(v);
         return CheckName(v);
       }},
      {"--period-ms", "MS", "cycle period in whole milliseconds (1-1000, default 1)",
       [&p](std::string_view v) -> std::string {
         // kMaxPeriod is in microseconds, so 1000000 / 1000 gives the upper bound of 1000 ms.
         // Periods below 1 ms can be had only through --period-us.
         const auto ms = cli::ParseInt(v, 1, kMaxPeriod.count() / 1000);
         if (!ms)
           return "--period-ms '" + std::string(v) + "' is not a whole number of milliseconds 1-" +
                  std::to_string(kMaxPeriod.count() / 1000);
         p.options.period = std::chrono::milliseconds(*ms);
         return p.SetPeriodOnce("--period-ms");
       }},
      {"--period-us", "US",
       "cycle period in microseconds (250-1000000); give this or\n"
       "--period-ms, not both",
       [&p](std::string_view v) -> std::string {
         const auto us = cli::ParseInt(v, kMinPeriod.count(), kMaxPeriod.count());
         if (!us)
           return "--period-us '" + std::string(v) + "' is not a whole number of microseconds " +
                  std::to_string(kMinPeriod.count()) + "-" + std::to_string(kMaxPeriod.count());
         p.options.period = std::chrono::microseconds(*us);
         return p.SetPeriodOnce("--period-us");
       }},
      {.name = "--realtime",
       .help = "run the cycle with real-time priority (SCHED_FIFO) when the\n"
               "user's RLIMIT_RTPRIO allows it; otherwise say so and run at\n"
               "normal priority",
       .apply = [&p](std::string_view) -> std::string {
         p.options.realtime = true;
         return {};
       }},
      {.name = "--help",
       .help = "this text",
       .apply = [&p](std::string_view) -> std::string {
         p.help = true;
         return {};
       },
       .ends = true},
      {.name = "-h",
       .apply = [&p](std::string_view) -> std::string {
         p.help = true;
         return {};
       },
       .ends = true},
  };
}

}  // namespace

std::string UsageText() {
  // Gives the table's callbacks something to refer to; the help text takes nothing from it.
  Parsed unused;
  return "Usage: quilex-hal --id N --profile FILE [--name NAME]\n"
         "                  [--period-ms MS | --period-us US] [--realtime]\n"
         "\n"
         "LinuxCNC userspace HAL component for one Quilex I/O board. Load it with\n"
         "  loadusr -Wn quilex.1 quilex-hal --id 1 --profile FILE\n"
         "\n"
         "Options (a value after a blank or '=': --id 1, --id=1; each at most once):\n" +
         cli::Usage(Table(unused), 18);
}

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine result;
  Parsed p;
  // p is declared before the table that refers to it and is filled while cli::Parse runs.
  const std::vector<cli::Option> table = Table(p);
  if (std::string error = cli::Parse(table, args); !error.empty()) {
    // The hint depends on how cli::Parse words its messages, so rewording them there would drop it
    // without an error. Refusals from this file's callbacks begin with the option's name and pass
    // through unchanged.
    result.error = error.starts_with("unknown") || error.starts_with("unexpected")
                       ? error + " (see --help)"
                       : std::move(error);
    return result;
  }
  // Comes before the checks for required options, so --help works without --id and --profile.
  if (p.help) {
    result.help = true;
    return result;
  }
  // A flag is needed because 0 is both the default of options.id and a valid ID.
  if (!p.haveId) {
    result.error = "--id is required (the board's device ID)";
    return result;
  }
  if (!p.haveProfile) {
    result.error = "--profile is required (the profile document to read)";
    return result;
  }
  // Filled in after parsing, because the default needs the final ID wherever --id stood on the
  // line. It does not go through CheckName; the longest, "quilex.255", has 10 characters and fits.
  if (p.options.name.empty()) p.options.name = "quilex." + std::to_string(p.options.id);
  // The only place that sets result.options, so a caller finds it empty after help or any refusal.
  result.options = std::move(p.options);
  return result;
}

}  // namespace quilex::hal
