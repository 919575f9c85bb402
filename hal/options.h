// SPDX-License-Identifier: GPL-2.0-or-later
// The component's command line: what loadusr hands it. Parsing is a pure
// function so that every refusal is tested without HAL.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quilex::hal {

// HAL's limit for component, pin and parameter names (HAL_NAME_LEN); the HAL
// layer checks that the two agree.
inline constexpr std::size_t kHalNameLength = 47;
// The longest name the component appends to its own: ".gpio.NN.invert-output".
inline constexpr std::size_t kLongestPinSuffix = 22;
// The period's bounds: the board's interrupt endpoint runs at 1 ms frames,
// so a period of a quarter of that still finds a fresh frame most times.
inline constexpr std::chrono::microseconds kDefaultPeriod{1000};
inline constexpr std::chrono::microseconds kMinPeriod{250};
inline constexpr std::chrono::microseconds kMaxPeriod{1'000'000};

struct ComponentOptions {
  int id = 0;           // the board's device ID, also the profile section's number
  std::string profile;  // read only
  std::string name;     // HAL component name, default "quilex.<id>"
  std::chrono::microseconds period = kDefaultPeriod;
  // --realtime: ask for SCHED_FIFO when the user's limits allow it.
  bool realtime = false;
};

struct ParsedCommandLine {
  std::optional<ComponentOptions> options;  // set when the component should run
  bool help = false;                        // --help: print UsageText(), exit 0
  std::string error;                        // otherwise: what is wrong, one line
};

// args are the arguments after the program name: "--name value" or
// "--name=value", each option at most once.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args);

// The --help text, its option lines made from the option table.
std::string UsageText();

}  // namespace quilex::hal
