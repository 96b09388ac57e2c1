#include "ui/format.hpp"

#include <cstdio>

namespace tickvane {

namespace {
// printf rounds the exact binary value to the nearest decimal, ties to even.
// A negative zero prints as zero: "+0.0%", not "+-0.0%".
std::string fixed(const char* prefix, double value, int decimals, const char* suffix) {
  if (value == 0) value = 0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%s%.*f%s", prefix, decimals, value, suffix);
  return buf;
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
  if (count >= 1'000'000) return fixed("", static_cast<double>(count) / 1e6, 1, "M");
  if (count >= 1'000) return fixed("", static_cast<double>(count) / 1e3, 0, "K");
  return std::to_string(count);
}

std::string fmt_dollars(double amount) {
  if (amount >= 1e6) return fixed("$", amount / 1e6, 1, "M");
  if (amount >= 1e3) return fixed("$", amount / 1e3, 0, "K");
  return fixed("$", amount, 0, "");
}

std::string fmt_ratio(double value) { return fixed("", value, 1, "x"); }

}  // namespace tickvane
