#pragma once
// What a terminal says of its own colours: the question for its background and
// the reading of its answer.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tickvane::term {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Asks for the background colour (OSC 11). Terminals of the xterm family, VTE,
// kitty, foot, WezTerm and iTerm2 answer ESC ] 11 ; rgb:RRRR/GGGG/BBBB ST.
inline constexpr std::string_view BACKGROUND_QUERY = "\x1b]11;?\x1b\\";
// Primary device attributes: nearly every terminal answers it, and in order, so
// its answer arriving first says that the background question got none.
inline constexpr std::string_view ATTRIBUTES_REQUEST = "\x1b[c";

// The colour in the body of an OSC 11 answer ("11;rgb:ffff/ffff/ffff"; one to
// four hex digits a component, "rgba:" with a fourth ignored); nullopt for
// anything else.
std::optional<Rgb> parse_background_answer(std::string_view osc_body);

}  // namespace tickvane::term
