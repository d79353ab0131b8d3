// Date texts to 64-bit nanoseconds since 1970-01-01 00:00:00 (no time zone),
// and the calendar parts of such instants. Only layouts that the data-frame
// library reads the same way, element by element, are accepted here: a text in
// any other layout, or naming an impossible or far date, is refused so that the
// caller can hand the whole column to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ql::kernels {

// The missing instant, as the data-frame library writes it in its integer view.
constexpr int64_t kNaT = std::numeric_limits<int64_t>::min();
constexpr int64_t kNsPerSecond = 1000000000LL;
constexpr int64_t kNsPerDay = 86400LL * kNsPerSecond;

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int month, int day);
int days_in_month(int64_t year, int month);
int64_t iso_weeks_in_year(int64_t year);

// Fields of a date-time text, as read from its digits.
struct DateText {
  int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanosecond = 0;
};

// Reads `YYYY-MM-DD` or `YYYY/MM/DD`, optionally followed by ' ', 'T' or 't'
// and `HH:MM`, `HH:MM:SS` or `HH:MM:SS.f` (1 to 9 fraction digits); or
// `MM/DD/YYYY` or `MM-DD-YYYY`, optionally followed by ' ' and `HH:MM` or
// `HH:MM:SS`. Every field has its full width. `Ch` is any unsigned code-unit type.
template <class Ch>
bool read_date_text(const Ch* s, size_t n, DateText& out) {
  auto dig = [&](size_t i) -> int {
    const unsigned c = static_cast<unsigned>(s[i]);
    return (c >= '0' && c <= '9') ? static_cast<int>(c - '0') : -1;
  };
  auto num = [&](size_t i, size_t w, int64_t& v) -> bool {
    v = 0;
    for (size_t k = 0; k < w; ++k) {
      const int d = dig(i + k);
      if (d < 0) return false;
      v = v * 10 + d;
    }
    return true;
  };
  auto ch = [&](size_t i) -> unsigned { return static_cast<unsigned>(s[i]); };
  if (n < 10) return false;
  int64_t a = 0, b = 0, c = 0;
  size_t pos = 0;
  bool iso = false;
  if (num(0, 4, a) && (ch(4) == '-' || ch(4) == '/') && ch(7) == ch(4) && num(5, 2, b) && num(8, 2, c)) {
    out.year = a;
    out.month = static_cast<int>(b);
    out.day = static_cast<int>(c);
    iso = true;
  } else if (num(0, 2, a) && (ch(2) == '/' || ch(2) == '-') && ch(5) == ch(2) && num(3, 2, b) && num(6, 4, c)) {
    out.month = static_cast<int>(a);
    out.day = static_cast<int>(b);
    out.year = c;
  } else {
    return false;
  }
  pos = 10;
  out.hour = out.minute = out.second = 0;
  out.nanosecond = 0;
  if (n > pos) {
    const unsigned sep = ch(pos);
    if (!(sep == ' ' || (iso && (sep == 'T' || sep == 't')))) return false;
    if (n < pos + 6) return false;
    int64_t h = 0, mi = 0;
    if (!num(pos + 1, 2, h) || ch(pos + 3) != ':' || !num(pos + 4, 2, mi)) return false;
    out.hour = static_cast<int>(h);
    out.minute = static_cast<int>(mi);
    pos += 6;
    if (n > pos) {
      int64_t sec = 0;
      if (n < pos + 3 || ch(pos) != ':' || !num(pos + 1, 2, sec)) return false;
      out.second = static_cast<int>(sec);
      pos += 3;
      if (n > pos) {
        if (!iso || ch(pos) != '.') return false;
        const size_t digits = n - pos - 1;
        if (digits < 1 || digits > 9) return false;
        int64_t f = 0;
        if (!num(pos + 1, digits, f)) return false;
        for (size_t k = digits; k < 9; ++k) f *= 10;
        out.nanosecond = f;
      }
    }
  }
  // Years well inside the nanosecond range only; the edges belong to the library.
  if (out.year < 1678 || out.year > 2261) return false;
  if (out.month < 1 || out.month > 12) return false;
  if (out.day < 1 || out.day > days_in_month(out.year, out.month)) return false;
  if (out.hour > 23 || out.minute > 59 || out.second > 59) return false;
  return true;
}

int64_t date_text_ns(const DateText& t);

// One text to nanoseconds; false when the layout is not one of the above.
template <class Ch>
bool parse_date_text(const Ch* s, size_t n, int64_t& ns) {
  DateText t;
  if (!read_date_text(s, n, t)) return false;
  ns = date_text_ns(t);
  return true;
}

// The calendar parts of an instant, as the data-frame library's fields give them.
enum class DateField { Year, Month, Week, DayOfYear, Day, DayOfWeek, Hour, Minute, Second };

struct CivilParts {
  int64_t year;
  int month, day, hour, minute, second;
  int64_t days;  // days since 1970-01-01
};

CivilParts civil_parts(int64_t ns);
int64_t date_field(const CivilParts& p, DateField field);

}  // namespace ql::kernels
