#include "kernels/date_parse.hpp"

namespace ql::kernels {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The days-from-civil conversion and its inverse count years from 1 March, so
// that the leap day is the last day of a year: the day of the year then
// follows from the month alone (every five months from March hold 153 days),
// and a 400-year era always holds the same number of days. Day counts are
// taken from 0000-03-01 there, and moved to 1970-01-01 at the end.
constexpr int64_t kDaysPer4Years = 4 * 365 + 1;
constexpr int64_t kDaysPerCentury = 25 * kDaysPer4Years - 1;  // 1900 is no leap year
constexpr int64_t kDaysPerEra = 4 * kDaysPerCentury + 1;      // 2000 is one
constexpr int64_t kDaysPer5Months = 31 + 30 + 31 + 30 + 31;   // March to July, and August to December
constexpr int64_t kEraStartToEpoch = 719468;                  // days from 0000-03-01 to 1970-01-01

// Proleptic Gregorian date of a day count (days since 1970-01-01).
void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  z += kEraStartToEpoch;
  const int64_t era = floor_div(z, kDaysPerEra);
  const int64_t doe = z - era * kDaysPerEra;  // day of the era
  // The year of the era: the leap days before `doe` taken out first.
  const int64_t yoe = (doe - doe / (kDaysPer4Years - 1) + doe / kDaysPerCentury - doe / (kDaysPerEra - 1)) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / kDaysPer5Months;  // months since March
  d = static_cast<int>(doy - (kDaysPer5Months * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

// Monday 0 .. Sunday 6 (1970-01-01 was a Thursday).
int64_t weekday(int64_t days) { return days + 3 - floor_div(days + 3, 7) * 7; }

}  // namespace

int64_t iso_weeks_in_year(int64_t year) {
  // 53 weeks when the year starts on a Thursday, or on a Wednesday in a leap year.
  const int64_t jan1 = weekday(days_from_civil(year, 1, 1));
  return (jan1 == 3 || (jan1 == 2 && is_leap(year))) ? 53 : 52;
}

int days_in_month(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  return kDays[month - 1];
}

int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;             // year of the era
  const int64_t mp = m > 2 ? m - 3 : m + 9;      // months since March
  const int64_t doy = (kDaysPer5Months * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - kEraStartToEpoch;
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
    case DateField::DayOfWeek: return weekday(p.days);
    case DateField::DayOfYear: return p.days - days_from_civil(p.year, 1, 1) + 1;
    case DateField::Week: {
      // ISO 8601: weeks start on Monday and week 1 holds the year's first Thursday.
      const int64_t iso_weekday = weekday(p.days) + 1;  // Monday 1 .. Sunday 7
      const int64_t ordinal = p.days - days_from_civil(p.year, 1, 1) + 1;
      const int64_t week = (ordinal - iso_weekday + 10) / 7;
      if (week < 1) return iso_weeks_in_year(p.year - 1);
      if (week > iso_weeks_in_year(p.year)) return 1;
      return week;
    }
  }
  return 0;
}

}  // namespace ql::kernels
