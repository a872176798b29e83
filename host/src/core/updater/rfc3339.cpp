/*
 * Checks a timestamp from left to right without converting it to a time. Each step consumes what
 * it accepts from the Reader, so the calls must follow the order of the text, and the first
 * mismatch ends the check.
 */
#include <cstddef>

#include "manifest.h"

namespace quorvane::updater {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Takes exactly `count` digits or consumes nothing. Callers ask for four at most, which keeps
  // the int from overflowing.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  bool literal(std::string_view options) {
    if (text_.empty() || options.find(text_[0]) == std::string_view::npos) return false;
    text_.remove_prefix(1);
    return true;
  }

  bool at_end() const { return text_.empty(); }
  // The zero character at the end is no digit, so it stops the fraction loop.
  char peek() const { return text_.empty() ? '\0' : text_[0]; }

 private:
  std::string_view text_;
};

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool in_range(const std::optional<int>& value, int low, int high) {
  return value && *value >= low && *value <= high;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  Reader reader(text);
  const auto year = reader.digits(4);
  if (!year || !reader.literal("-")) return false;
  const auto month = reader.digits(2);
  if (!in_range(month, 1, 12) || !reader.literal("-")) return false;
  const auto day = reader.digits(2);
  if (!in_range(day, 1, days_in_month(*year, *month)) || !reader.literal("Tt ")) return false;
  const auto hour = reader.digits(2);
  if (!in_range(hour, 0, 23) || !reader.literal(":")) return false;
  const auto minute = reader.digits(2);
  if (!in_range(minute, 0, 59) || !reader.literal(":")) return false;
  // 60 is a leap second.
  if (!in_range(reader.digits(2), 0, 60)) return false;
  // A point needs at least one digit after it. Further digits are taken singly, so a fraction may
  // have any length.
  if (reader.literal(".")) {
    if (!reader.digits(1)) return false;
    while (reader.peek() >= '0' && reader.peek() <= '9') reader.digits(1);
  }
  // Nothing may follow the zone, whether it is a letter or an offset.
  if (reader.literal("Zz")) return reader.at_end();
  if (!reader.literal("+-")) return false;
  if (!in_range(reader.digits(2), 0, 23) || !reader.literal(":")) return false;
  return in_range(reader.digits(2), 0, 59) && reader.at_end();
}

}  // namespace quorvane::updater
