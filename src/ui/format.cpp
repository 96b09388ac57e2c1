#include "ui/format.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace tickvane::ui {

namespace {
// to_chars gives the exact binary value rounded to the nearest decimal of the
// wanted length, ties to even, like printf but several times faster.
// A negative zero prints as zero: "+0.0%", not "+-0.0%".
std::string fixed(std::string_view prefix, double value, int decimals, std::string_view suffix) {
  if (value == 0) value = 0;
  char digits[400];  // the largest double has 309 digits before the point
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
  std::string out;
  out.reserve(prefix.size() + static_cast<std::size_t>(end - digits) + suffix.size());
  out.append(prefix).append(digits, end).append(suffix);
  return out;
}

// Millions with one decimal and "M" while that reads below 1000.0M, then
// billions: "1000.0M" and up no longer fit a table cell, which cut the unit
// off and so showed a number a million times too small.
std::string millions_or_billions(std::string_view prefix, double value) {
  std::string millions = fixed(prefix, value / 1e6, 1, "M");
  if (millions.size() - prefix.size() < std::string_view("1000.0M").size()) return millions;
  return fixed(prefix, value / 1e9, 1, "B");
}
}  // namespace

std::string fmt_price(double value) {
  if (value == 0) return "-";
  if (value < 1) return fixed("", value, 4, "");
  return fixed("", value, 2, "");
}

std::string fmt_change(double percent) {
  if (percent >= 0) return fixed("+", percent, 1, "%");
  return fixed("", percent, 1, "%");
}

std::string fmt_volume(std::int64_t count) {
  if (count >= 1'000'000) return millions_or_billions("", static_cast<double>(count));
  if (count >= 1'000) return fixed("", static_cast<double>(count) / 1e3, 0, "K");
  return std::to_string(count);
}

std::string fmt_dollars(double amount) {
  if (amount >= 1e6) return millions_or_billions("$", amount);
  if (amount >= 1e3) return fixed("$", amount / 1e3, 0, "K");
  return fixed("$", amount, 0, "");
}

std::string fmt_ratio(double value) { return fixed("", value, 1, "x"); }

namespace {
// The unit fmt_ago counts `ago` in, and its letter.
std::pair<std::chrono::nanoseconds, char> ago_unit(std::chrono::nanoseconds ago) {
  using namespace std::chrono;
  if (ago < minutes(1)) return {seconds(1), 's'};
  if (ago < hours(1)) return {minutes(1), 'm'};
  return {hours(1), 'h'};
}
}  // namespace

std::string fmt_ago(std::optional<std::chrono::nanoseconds> ago) {
  if (!ago) return "-";
  const std::chrono::nanoseconds past = std::max(*ago, std::chrono::nanoseconds(0));
  const auto [unit, letter] = ago_unit(past);
  return std::to_string(past / unit) + letter;
}

std::chrono::nanoseconds fmt_ago_holds(std::chrono::nanoseconds ago) {
  if (ago < std::chrono::nanoseconds(0)) return -ago;
  const auto unit = ago_unit(ago).first;
  return unit - ago % unit;
}

}  // namespace tickvane::ui
