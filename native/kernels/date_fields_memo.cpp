/*
 * Gives the calendar parts of an instant by working out the time of day from the instant itself
 * and looking the date's parts up in a direct-mapped table keyed by the day count. The table is
 * filled lazily and a slot is overwritten when another day maps to it.
 */
#include "kernels/date_fields_memo.hpp"

#include <limits>

namespace ql::kernels {

// The slot count doubles from 16, so it stays a power of two: 1000 instants give 1024 slots,
// capped at kMaxSlots.
DateFieldsMemo::DateFieldsMemo(size_t instants) {
  while (slots_ < kMaxSlots && static_cast<size_t>(slots_) < instants) slots_ *= 2;
}

DateFields DateFieldsMemo::of(int64_t ns) {
  // The time of day from the instant itself, the date's parts from the table.
  const int64_t days = ns >= 0 ? ns / kNsPerDay : -((-(ns + 1)) / kNsPerDay) - 1;
  // Days are floored, so ns = -1 gives day -1 and secs 86399, which is 23:59:59.
  const int64_t secs = (ns - days * kNsPerDay) / kNsPerSecond;
  if (table_.empty()) table_.assign(static_cast<size_t>(slots_), Day{std::numeric_limits<int64_t>::min(), 0, 0, 0, 0, 0, 0});
  // The mask keeps the low bits, so negative day counts map into the table as well.
  Day& slot = table_[static_cast<size_t>(days & (slots_ - 1))];
  if (slot.days != days) {
    const CivilParts p = civil_parts(ns);
    slot = Day{days,
               date_field(p, DateField::Year),
               date_field(p, DateField::Month),
               date_field(p, DateField::Week),
               date_field(p, DateField::DayOfYear),
               date_field(p, DateField::Day),
               date_field(p, DateField::DayOfWeek)};
  }
  DateFields f;
  f.value[static_cast<int>(DateField::Year)] = slot.year;
  f.value[static_cast<int>(DateField::Month)] = slot.month;
  f.value[static_cast<int>(DateField::Week)] = slot.week;
  f.value[static_cast<int>(DateField::DayOfYear)] = slot.day_of_year;
  f.value[static_cast<int>(DateField::Day)] = slot.day;
  f.value[static_cast<int>(DateField::DayOfWeek)] = slot.day_of_week;
  f.value[static_cast<int>(DateField::Hour)] = secs / 3600;
  f.value[static_cast<int>(DateField::Minute)] = (secs / 60) % 60;
  f.value[static_cast<int>(DateField::Second)] = secs % 60;
  return f;
}

}  // namespace ql::kernels
