#pragma once
// What a symbol's box lists, top to bottom: the user interface fills in the
// values, and the scroll keys move through these lines.
#include <array>
#include <string_view>

namespace tickvane::core {

inline constexpr std::array<std::string_view, 16> RECORD_LABELS = {
    "Name",          "Sector",     "Last",  "Change", "Volume",          "Relative volume",
    "Gap",           "High of day", "HOD breaks", "Dollar volume", "Market cap", "Float",
    "Trades",        "Volume / minute", "Previous close", "In tabs",
};

}  // namespace tickvane::core
