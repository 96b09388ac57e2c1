#pragma once
// Cell formatters shared by the tables and the summary header.
#include <cstdint>
#include <string>

namespace tickvane::ui {

std::string fmt_price(double value);
std::string fmt_change(double percent);
std::string fmt_volume(std::int64_t count);
std::string fmt_dollars(double amount);
// A multiple with one decimal and "x" (relative volume: 2.5 -> 2.5x).
std::string fmt_ratio(double value);

}  // namespace tickvane::ui
