// SPDX-License-Identifier: GPL-2.0-or-later
// The four pin ranges of the settings (two mirror input pins onto user LEDs,
// two drive output pins from user LEDs) and the one rule they share: pin p
// is user LED QuilexBaseLEDnum + p - 1. The device set-up and the engine's
// inputs, outputs and pendant steps all read the ranges through this table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "settings/plugin_settings.h"

namespace quilex {

enum class PinRangeKind : uint8_t { Input, Output };

// A range's three settings: on/off, first pin, last pin (both 1-based).
struct PinRange {
  PinRangeKind kind;
  int32_t PluginSettings::*use;
  int32_t PluginSettings::*start;
  int32_t PluginSettings::*end;
};

inline constexpr std::array<PinRange, 4> kPinRanges{{
    {PinRangeKind::Input, &PluginSettings::QuilexUseLEDrangeInput,
     &PluginSettings::QuilexStartULEDrangeInput, &PluginSettings::QuilexEndULEDrangeInput},
    {PinRangeKind::Input, &PluginSettings::QuilexUseLEDrangeInput2,
     &PluginSettings::QuilexStartULEDrangeInput2, &PluginSettings::QuilexEndULEDrangeInput2},
    {PinRangeKind::Output, &PluginSettings::QuilexUseLEDrangeOutput,
     &PluginSettings::QuilexStartULEDrangeOutput, &PluginSettings::QuilexEndULEDrangeOutput},
    {PinRangeKind::Output, &PluginSettings::QuilexUseLEDrangeOutput2,
     &PluginSettings::QuilexStartULEDrangeOutput2, &PluginSettings::QuilexEndULEDrangeOutput2},
}};

// The pendant reads its switches through input range 1 and drives its lamps
// through output range 1.
inline constexpr const PinRange& kInputRange1 = kPinRanges[0];
inline constexpr const PinRange& kOutputRange1 = kPinRanges[2];

inline bool InUse(const PluginSettings& settings, const PinRange& range) {
  return settings.*range.use != 0;
}

// The offsets k = p - 1 of a range's pins p, from..to inclusive; empty when
// from > to. Formed in 64 bits, so no setting can overflow them.
struct PinOffsets {
  int64_t from;
  int64_t to;

  bool Empty() const { return from > to; }
  // The same range with `to` cut to at most `last`.
  PinOffsets UpTo(int64_t last) const { return {from, std::min(to, last)}; }
  // The last `count` offsets of the range (all of them when it is shorter).
  PinOffsets LastOf(int64_t count) const { return {std::max(from, to - count + 1), to}; }
};

// from = start - 1 and to = end - 1, each raised to 0 when negative.
inline PinOffsets OffsetsOf(const PluginSettings& settings, const PinRange& range) {
  return {std::max<int64_t>(int64_t{settings.*range.start} - 1, 0),
          std::max<int64_t>(int64_t{settings.*range.end} - 1, 0)};
}

// The user LED of offset k (pin k + 1), before the host takes it modulo 2^16.
inline int64_t RangeLed(const PluginSettings& settings, int64_t offset) {
  return int64_t{settings.QuilexBaseLEDnum} + offset;
}

}  // namespace quilex
