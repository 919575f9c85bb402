// SPDX-License-Identifier: GPL-2.0-or-later
// The LCD line templates: a profile's quick-pick message with up to two
// numbers from HAL pins in it. A small formatter of our own reads the
// template, so a template is never handed to printf.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quilex::hal {

// Knows %d and %f, each with an optional width and an optional precision
// ("%8.3f", "%5d", "%.1f"); a width that starts with 0 pads with zeros, as
// printf does. The first conversion shows values[0], the second values[1];
// anything else (other letters, flags, a third conversion, a lone '%')
// stands as written. Width and precision are at most two digits each.
// %d truncates toward zero (NaN shows 0, infinities the nearest end of the
// 64-bit range); %f shows NaN as "nan" and infinities as "inf".
std::string FormatLcdTemplate(std::string_view templ, std::span<const double, 2> values);

}  // namespace quilex::hal
