// The nine calendar parts of many instants. The parts of the date (year,
// month, ISO week, day of year, day of month, day of week) depend on the day
// alone: they are worked out once per day and remembered in a table indexed
// by the day count, so a column of dates spread over a few decades takes each
// date apart once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/date_parse.hpp"

namespace ql::kernels {

struct DateFields {
  int64_t value[9] = {0};  // by DateField
  int64_t of(DateField f) const { return value[static_cast<int>(f)]; }
};

class DateFieldsMemo {
 public:
  // `instants`: about how many instants will be asked (sizes the table).
  explicit DateFieldsMemo(size_t instants);

  // The parts of an instant (not the missing one), equal to date_field of civil_parts.
  DateFields of(int64_t ns);

 private:
  struct Day {
    int64_t days;
    int64_t year, month, week, day_of_year, day, day_of_week;
  };
  static constexpr int64_t kMaxSlots = 1 << 15;  // ~90 years of consecutive days without collisions
  int64_t slots_ = 16;
  std::vector<Day> table_;
};

}  // namespace ql::kernels
