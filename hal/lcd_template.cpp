// SPDX-License-Identifier: GPL-2.0-or-later
// The template formatter. Numbers are written with std::to_chars into a
// buffer large enough for any double in fixed notation at the largest
// precision allowed, so no value can overrun it.
#include "hal/lcd_template.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quilex::hal {
namespace {

constexpr int kMaxFieldDigits = 2;
constexpr int kDefaultPrecision = 6;  // printf's, for "%f" without one

struct Conversion {
  std::size_t length = 0;  // characters of the template it spans, 0: not a conversion
  int width = 0;
  int precision = -1;
  bool zeroPad = false;
  char kind = 0;  // 'd' or 'f'
};

// Up to kMaxFieldDigits digits at text[i]; advances i.
bool ReadDigits(std::string_view text, std::size_t& i, int& value) {
  const std::size_t start = i;
  value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (i - start == kMaxFieldDigits) return false;
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  return true;
}

// The conversion that starts with the '%' at text[0], if it is one we know.
Conversion ReadConversion(std::string_view text) {
  Conversion c;
  std::size_t i = 1;
  c.zeroPad = i < text.size() && text[i] == '0';
  if (!ReadDigits(text, i, c.width)) return {};
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!ReadDigits(text, i, c.precision)) return {};
  }
  if (i >= text.size() || (text[i] != 'd' && text[i] != 'f')) return {};
  c.kind = text[i];
  c.length = i + 1;
  return c;
}

int64_t Truncated(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 as a double; anything at or beyond it is the end of the range.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

std::string Number(const Conversion& c, double value) {
  // Fixed notation of the largest double (309 digits) and 99 decimals fit.
  char buffer[512];
  std::to_chars_result r{};
  if (c.kind == 'd') {
    r = std::to_chars(buffer, buffer + sizeof buffer, Truncated(value));
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                      c.precision < 0 ? kDefaultPrecision : c.precision);
  }
  std::string text(buffer, r.ec == std::errc() ? r.ptr : buffer);
  if (static_cast<int>(text.size()) >= c.width) return text;
  const std::size_t fill = static_cast<std::size_t>(c.width) - text.size();
  // Zeros go after the sign, and never into "nan" or "inf".
  if (c.zeroPad && std::isfinite(value)) {
    const std::size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    text.insert(at, fill, '0');
  } else {
    text.insert(0, fill, ' ');
  }
  return text;
}

}  // namespace

std::string FormatLcdTemplate(std::string_view templ, std::span<const double, 2> values) {
  std::string out;
  std::size_t next = 0;  // the value the next conversion shows
  for (std::size_t i = 0; i < templ.size();) {
    if (templ[i] == '%' && next < values.size()) {
      const Conversion c = ReadConversion(templ.substr(i));
      if (c.length != 0) {
        out += Number(c, values[next++]);
        i += c.length;
        continue;
      }
    }
    out += templ[i++];
  }
  return out;
}

}  // namespace quilex::hal
