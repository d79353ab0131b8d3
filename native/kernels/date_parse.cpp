#include "kernels/date_parse.hpp"

namespace ql::kernels {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Proleptic Gregorian date of a day count (days since 1970-01-01).
void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

}  // namespace

int64_t iso_weeks_in_year(int64_t year) {
  // 53 weeks when the year starts on a Thursday, or on a Wednesday in a leap year.
  const int64_t jan1 = days_from_civil(year, 1, 1);
  const int64_t weekday = jan1 + 3 - floor_div(jan1 + 3, 7) * 7;  // Monday 0
  return (weekday == 3 || (weekday == 2 && is_leap(year))) ? 53 : 52;
}

int days_in_month(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  return kDays[month - 1];
}

int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = m > 2 ? m - 3 : m + 9;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t date_text_ns(const DateText& t) {
  const int64_t days = days_from_civil(t.year, t.month, t.day);
  return days * kNsPerDay + (t.hour * 3600LL + t.minute * 60LL + t.second) * kNsPerSecond + t.nanosecond;
}

CivilParts civil_parts(int64_t ns) {
  CivilParts p;
  p.days = floor_div(ns, kNsPerDay);
  const int64_t secs = (ns - p.days * kNsPerDay) / kNsPerSecond;
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>((secs / 60) % 60);
  p.second = static_cast<int>(secs % 60);
  civil_from_days(p.days, p.year, p.month, p.day);
  return p;
}

int64_t date_field(const CivilParts& p, DateField field) {
  switch (field) {
    case DateField::Year: return p.year;
    case DateField::Month: return p.month;
    case DateField::Day: return p.day;
    case DateField::Hour: return p.hour;
    case DateField::Minute: return p.minute;
    case DateField::Second: return p.second;
    case DateField::DayOfWeek: return floor_div(p.days + 3, 7) * -7 + p.days + 3;  // Monday 0
    case DateField::DayOfYear: return p.days - days_from_civil(p.year, 1, 1) + 1;
    case DateField::Week: {
      // ISO 8601: weeks start on Monday and week 1 holds the year's first Thursday.
      const int64_t weekday = p.days + 3 - floor_div(p.days + 3, 7) * 7 + 1;  // Monday 1 .. Sunday 7
      const int64_t ordinal = p.days - days_from_civil(p.year, 1, 1) + 1;
      const int64_t week = (ordinal - weekday + 10) / 7;
      if (week < 1) return iso_weeks_in_year(p.year - 1);
      if (week > iso_weeks_in_year(p.year)) return 1;
      return week;
    }
  }
  return 0;
}

}  // namespace ql::kernels
