/*
 * Reads a terminal's colour reply into 8-bit RGB: the prefix fixes how many components must
 * follow, each is cut at its slash and scaled, and one bad part rejects the whole answer.
 */
#include "ui/term/background.hpp"

#include <array>
#include <charconv>

namespace tickvane::term {
namespace {

// One component of 1 to 4 hex digits, scaled to 8 bits as xterm reads them.
std::optional<std::uint8_t> component(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars succeeds on a valid front such as the 12 of "12g", so the end must be checked too.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  const unsigned most = (1u << (4 * digits.size())) - 1;
  // Adding half the divisor rounds to nearest: "8" gives (8 * 255 + 7) / 15 = 136.
  return static_cast<std::uint8_t>((value * 255 + most / 2) / most);
}

}  // namespace

std::optional<Rgb> parse_background_answer(std::string_view body) {
  constexpr std::string_view LEAD = "11;";
  if (!body.starts_with(LEAD)) return std::nullopt;
  body.remove_prefix(LEAD.size());
  std::size_t wanted = 3;
  if (body.starts_with("rgba:")) {
    body.remove_prefix(5);
    wanted = 4;
  } else if (body.starts_with("rgb:")) {
    body.remove_prefix(4);
  } else {
    return std::nullopt;
  }
  std::array<std::uint8_t, 4> parts{};
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::size_t slash = body.find('/');
    const bool last = i + 1 == wanted;
    // Only the last component may lack a slash, so too few or too many both fail.
    if (last != (slash == std::string_view::npos)) return std::nullopt;
    const auto value = component(body.substr(0, slash));
    if (!value) return std::nullopt;
    parts[i] = *value;
    body.remove_prefix(last ? body.size() : slash + 1);
  }
  return Rgb{parts[0], parts[1], parts[2]};
}

}  // namespace tickvane::term
