#pragma once
// Cell formatters shared by the tables and the summary header.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tickvane::ui {

std::string fmt_price(double value);
std::string fmt_change(double percent);
std::string fmt_volume(std::int64_t count);
std::string fmt_dollars(double amount);
// A multiple with one decimal and "x" (relative volume: 2.5 -> 2.5x).
std::string fmt_ratio(double value);
// How long ago, in whole units of the largest that fits: "12s", "4m", "1h";
// "-" for never.
std::string fmt_ago(std::optional<std::chrono::nanoseconds> ago);
// How much longer fmt_ago(ago) reads the same.
std::chrono::nanoseconds fmt_ago_holds(std::chrono::nanoseconds ago);

}  // namespace tickvane::ui
