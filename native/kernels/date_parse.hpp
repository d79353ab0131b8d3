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

// The code units of a text, read as digits and separators.
template <class Ch>
struct TextUnits {
  const Ch* s;
  size_t n;

  unsigned at(size_t i) const { return static_cast<unsigned>(s[i]); }
  // The number written by the w digits from position i; false at a non-digit.
  bool number(size_t i, size_t w, int64_t& v) const {
    v = 0;
    for (size_t k = 0; k < w; ++k) {
      const unsigned c = at(i + k);
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<int>(c - '0');
    }
    return true;
  }
};

// The ten units of the date: `YYYY-MM-DD` or `YYYY/MM/DD` (`iso` set), or
// `MM/DD/YYYY` or `MM-DD-YYYY`. The text holds at least ten units.
template <class Ch>
bool read_calendar_date(const TextUnits<Ch>& t, DateText& out, bool& iso) {
  int64_t a = 0, b = 0, c = 0;
  if (t.number(0, 4, a) && (t.at(4) == '-' || t.at(4) == '/') && t.at(7) == t.at(4) && t.number(5, 2, b) &&
      t.number(8, 2, c)) {
    out.year = a;
    out.month = static_cast<int>(b);
    out.day = static_cast<int>(c);
    iso = true;
    return true;
  }
  if (t.number(0, 2, a) && (t.at(2) == '/' || t.at(2) == '-') && t.at(5) == t.at(2) && t.number(3, 2, b) &&
      t.number(6, 4, c)) {
    out.month = static_cast<int>(a);
    out.day = static_cast<int>(b);
    out.year = c;
    iso = false;
    return true;
  }
  return false;
}

// Whatever follows the date: nothing (midnight), or ' ' ('T' and 't' too after
// an ISO date) and `HH:MM` or `HH:MM:SS`, and after an ISO date `HH:MM:SS.f`
// with 1 to 9 fraction digits (1 to 6 after a 't').
template <class Ch>
bool read_clock(const TextUnits<Ch>& t, bool iso, DateText& out) {
  size_t pos = 10;
  out.hour = out.minute = out.second = 0;
  out.nanosecond = 0;
  if (t.n == pos) return true;
  const unsigned sep = t.at(pos);
  if (!(sep == ' ' || (iso && (sep == 'T' || sep == 't')))) return false;
  if (t.n < pos + 6) return false;
  int64_t h = 0, mi = 0;
  if (!t.number(pos + 1, 2, h) || t.at(pos + 3) != ':' || !t.number(pos + 4, 2, mi)) return false;
  out.hour = static_cast<int>(h);
  out.minute = static_cast<int>(mi);
  pos += 6;
  if (t.n == pos) return true;
  int64_t sec = 0;
  if (t.n < pos + 3 || t.at(pos) != ':' || !t.number(pos + 1, 2, sec)) return false;
  out.second = static_cast<int>(sec);
  pos += 3;
  if (t.n == pos) return true;
  if (!iso || t.at(pos) != '.') return false;
  const size_t digits = t.n - pos - 1;
  if (digits < 1 || digits > 9) return false;
  // The library reads a lowercase 't' through its general parser, which
  // keeps whole microseconds: finer fractions are its to read.
  if (sep == 't' && digits > 6) return false;
  int64_t f = 0;
  if (!t.number(pos + 1, digits, f)) return false;
  for (size_t k = digits; k < 9; ++k) f *= 10;
  out.nanosecond = f;
  return true;
}

// Whether the fields name a real date and time whose year lies well inside
// the nanosecond range (the edges belong to the library).
inline bool valid_date_text(const DateText& t) {
  if (t.year < 1678 || t.year > 2261) return false;
  if (t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return false;
  return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// Reads a date (read_calendar_date) and its clock (read_clock), every field at
// its full width, and keeps it when valid. `Ch` is any unsigned code-unit type.
template <class Ch>
bool read_date_text(const Ch* s, size_t n, DateText& out) {
  if (n < 10) return false;
  const TextUnits<Ch> t{s, n};
  bool iso = false;
  return read_calendar_date(t, out, iso) && read_clock(t, iso, out) && valid_date_text(out);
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
