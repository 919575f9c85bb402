// SPDX-License-Identifier: GPL-2.0-or-later
// The pendant modes. Each pendant type is a table of rows (input or output,
// rule, host LED, host buttons), applied top to bottom on every pass; the
// QuilexPendant also writes four status labels and its two override knobs.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "engine/pendant.h"
#include "engine/steps.h"
#include "host_api/host_interface.h"
#include "settings/pin_ranges.h"
#include "settings/plugin_settings.h"

namespace quilex {
namespace {

// Level: press while the input is on and the LED is off. Edge: press once per
// rise of the input. EStop: see ApplyEstop. Output: lamp m follows the LED.
enum class Rule : uint8_t { EStop, Level, Edge, Output };

using Latch = PendantLatch;
using Flag = int32_t PluginSettings::*;

struct Buttons {
  std::array<int16_t, 6> codes{};
  uint8_t count = 0;
  constexpr Buttons() = default;
  constexpr Buttons(std::initializer_list<int16_t> list)
      : count(static_cast<uint8_t>(list.size())) {
    std::copy(list.begin(), list.end(), codes.begin());
  }
};

struct Row {
  uint8_t index;  // input j or output m
  Rule rule;
  int16_t led;  // 0 where the rule reads none
  Buttons buttons;
  Latch latch = Latch::Count;  // edge rows only
  Flag onlyIf = nullptr;       // the row applies only while this setting is not 0
};

constexpr int16_t kEstopLed = 800;
constexpr int16_t kEstopButton = 1021;

// clang-format off
constexpr Row kFourAxisPendant[] = {
  // input/output, rule,     LED, buttons,   latch,          only if
  {0, Rule::EStop,  kEstopLed, {kEstopButton}},
  {1, Rule::Level,  59, {259}},
  {2, Rule::Level,  60, {260}},
  {3, Rule::Level,  61, {261}},
  {4, Rule::Edge,   0,  {191}, Latch::Step1},
  {5, Rule::Edge,   0,  {192}, Latch::Step10},
  {6, Rule::Edge,   0,  {193}, Latch::Step100},
  {7, Rule::Level,  62, {262}, Latch::Count, &PluginSettings::UseFOURforthaxis},
  {0, Rule::Output, 83, {}},
};

constexpr Row kSixAxisPendant[] = {
  {0, Rule::EStop,  kEstopLed, {kEstopButton}},
  {1, Rule::Level,  59, {259}},
  {2, Rule::Level,  60, {260}},
  {3, Rule::Level,  61, {261}},
  {4, Rule::Edge,   0,  {191}, Latch::Step1},
  {5, Rule::Edge,   0,  {192}, Latch::Step10},
  {6, Rule::Edge,   0,  {193}, Latch::Step100},
  {7, Rule::Level,  62, {262}, Latch::Count, &PluginSettings::UseSIXfourthaxis},
  {8, Rule::Level,  63, {263}, Latch::Count, &PluginSettings::UseSIXfithaxis},
  {9, Rule::Level,  64, {264}, Latch::Count, &PluginSettings::UseSIXsixthaxis},
  {0, Rule::Output, 83, {}},
};

// Inputs 10, 20..23 and 25..27 have no function.
constexpr Row kQuilexPendant[] = {
  {0,  Rule::EStop,  kEstopLed, {kEstopButton}},
  {1,  Rule::Level,  59, {259}},
  {2,  Rule::Level,  60, {260}},
  {3,  Rule::Level,  61, {261}},
  {4,  Rule::Level,  62, {262}},
  {5,  Rule::Level,  63, {263}},
  {6,  Rule::Level,  64, {264}},
  {7,  Rule::Edge,   0,  {191},  Latch::Step1},
  {8,  Rule::Edge,   0,  {192},  Latch::Step10},
  {9,  Rule::Edge,   0,  {193},  Latch::Step100},
  {11, Rule::Edge,   0,  {194},  Latch::Step1000},
  {12, Rule::Edge,   0,  {1000}, Latch::CycleStart},
  {13, Rule::Edge,   0,  {1001}, Latch::FeedHold},
  {14, Rule::Edge,   0,  {1003}, Latch::Stop},
  {15, Rule::Edge,   0,  {1022}, Latch::HomeX},
  {16, Rule::Edge,   0,  {1023}, Latch::HomeY},
  {17, Rule::Edge,   0,  {1024}, Latch::HomeZ},
  {18, Rule::Edge,   0,  {1025}, Latch::HomeA},
  {19, Rule::Edge,   0,  {1026}, Latch::HomeB},
  {24, Rule::Edge,   0,  {1027}, Latch::HomeC},
  {28, Rule::Edge,   0,  {1024, 1022, 1023, 1025, 1026, 1027}, Latch::ReferenceAll},
  {0,  Rule::Output, 83,  {}},
  {1,  Rule::Output, 164, {}},
  {2,  Rule::Output, 13,  {}},
  {3,  Rule::Output, 12,  {}},
};

// The host DROs the QuilexPendant shows and sets.
enum Dro : int16_t {
  kSpindleOverrideDro = 74,
  kXPositionDro = 800,
  kYPositionDro = 801,
  kZPositionDro = 802,
  kSpindleSpeedDro = 817,
  kFeedRateDro = 818,
  kFeedOverrideDro = 821,
  kToolDro = 824,
};

// Override knobs: the analog channel read and the override DRO it sets.
struct Knob {
  int channel;
  int16_t dro;
};
constexpr Knob kKnobs[] = {{1, kSpindleOverrideDro}, {2, kFeedOverrideDro}};
// clang-format on

// A knob reading strictly between these snaps to exactly 100 %.
constexpr int kSnapBelow = 90;
constexpr int kSnapAbove = 110;

// The user LED of a range's first pin: pendant input j (output m) is this
// LED + j (+ m). The range's use flag is not tested: the pendant acts on the
// LEDs whether or not the range mirrors them.
int64_t RangeBase(const PluginSettings& settings, const PinRange& range) {
  return RangeLed(settings, OffsetsOf(settings, range).from);
}

void ApplyEstop(HostInterface& host, bool input, PendantState& state) {
  if (input && !host.GetLED(kEstopLed)) {
    host.DoButton(kEstopButton);
    state.EstopLatch = false;
  }
  if (!input && host.GetLED(kEstopLed) && !state.EstopLatch) {
    host.DoButton(kEstopButton);
    state.EstopLatch = true;
  }
}

void ApplyTable(std::span<const Row> table, const PluginSettings& settings, HostInterface& host,
                PendantState& state) {
  const int64_t inputBase = RangeBase(settings, kInputRange1);
  const int64_t outputBase = RangeBase(settings, kOutputRange1);
  for (const Row& row : table) {
    if (row.onlyIf != nullptr && settings.*row.onlyIf == 0) continue;
    if (row.rule == Rule::Output) {
      host.SetLED(HostNumber(outputBase + row.index), host.GetLED(row.led));
      continue;
    }
    const bool input = host.GetLED(HostNumber(inputBase + row.index));
    const std::span<const int16_t> buttons(row.buttons.codes.data(), row.buttons.count);
    switch (row.rule) {
      case Rule::EStop:
        ApplyEstop(host, input, state);
        break;
      case Rule::Level:
        if (input && !host.GetLED(row.led))
          for (int16_t code : buttons) host.DoButton(code);
        break;
      case Rule::Edge: {
        bool& latch = state.RisingEdgeLatch[static_cast<std::size_t>(row.latch)];
        if (input && !latch) {
          for (int16_t code : buttons) host.DoButton(code);
          latch = true;
        } else if (!input && latch) {
          latch = false;
        }
        break;
      }
      case Rule::Output:
        break;
    }
  }
}

// The status texts are formatted into a stack buffer wide enough for any
// double in %5.3f, so nothing is cut; a label the host does not have is skipped.
constexpr std::size_t kStatusTextSize = 400;

void SetStatusLabel(HostInterface& host, int label, const char* text, int length) {
  if (length < 0 || !host.HasLabel(label)) return;
  const auto size = std::min(static_cast<std::size_t>(length), kStatusTextSize - 1);
  host.SetLabel(label, std::string_view(text, size));
}

// Labels 101..104 for the pendant's LCD. DROs shown with %i are truncated
// toward zero after clamping to the int32 range.
void WriteStatusLines(HostInterface& host) {
  char text[kStatusTextSize];
  SetStatusLabel(host, 101, text,
                 std::snprintf(text, sizeof text, "X%5.3f FD %i", host.GetDRO(kXPositionDro),
                               DroToInt32(host.GetDRO(kFeedRateDro))));
  SetStatusLabel(host, 102, text,
                 std::snprintf(text, sizeof text, "Y%5.3f FO %i", host.GetDRO(kYPositionDro),
                               DroToInt32(host.GetDRO(kFeedOverrideDro))));
  SetStatusLabel(host, 103, text,
                 std::snprintf(text, sizeof text, "Z%5.3f SS %i", host.GetDRO(kZPositionDro),
                               DroToInt32(host.GetDRO(kSpindleSpeedDro))));
  SetStatusLabel(host, 104, text,
                 std::snprintf(text, sizeof text, "T%i SO %i", DroToInt32(host.GetDRO(kToolDro)),
                               DroToInt32(host.GetDRO(kSpindleOverrideDro))));
}

void ReadKnobs(HostInterface& host) {
  for (const Knob& knob : kKnobs) {
    const int value = static_cast<int16_t>(host.AnalogWord(knob.channel));
    host.SetDRO(knob.dro, value > kSnapBelow && value < kSnapAbove ? 100.0 : value);
  }
}

}  // namespace

int32_t DroToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

void UpdatePendant(const PluginSettings& settings, HostInterface& host, PendantState& state) {
  switch (settings.UseFOURaxes) {
    case 0:
      ApplyTable(kFourAxisPendant, settings, host, state);
      break;
    case 1:
      ApplyTable(kSixAxisPendant, settings, host, state);
      break;
    case 2:
      WriteStatusLines(host);
      ReadKnobs(host);
      ApplyTable(kQuilexPendant, settings, host, state);
      break;
    default:
      break;
  }
}

}  // namespace quilex
