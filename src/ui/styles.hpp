#pragma once
// Style shorthands shared by the screen regions.
#include <cstdint>

#include "ui/term/buffer.hpp"

namespace tickvane::ui {

constexpr term::Style fg(term::Color color, std::uint8_t attrs = term::ATTR_NONE) {
  return {color, std::nullopt, attrs};
}

// Green above zero, Red below, White otherwise.
constexpr term::Color sign_color(double value) {
  if (value > 0) return term::colors::Green;
  if (value < 0) return term::colors::Red;
  return term::colors::White;
}

}  // namespace tickvane::ui
