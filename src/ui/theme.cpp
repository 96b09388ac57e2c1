#include "ui/theme.hpp"

#include <cmath>
#include <stdexcept>

namespace tickvane::ui {

namespace {

using term::Color;
using term::ColorKind;
using term::Style;
using term::ATTR_BOLD;
using term::ATTR_DIM;
using term::ATTR_REVERSED;
using term::ATTR_UNDERLINED;

constexpr std::uint8_t BOLD_LINE = ATTR_BOLD | ATTR_UNDERLINED;

constexpr Style ink(Color fg, std::uint8_t attrs = term::ATTR_NONE) { return {fg, std::nullopt, attrs}; }
constexpr Style on(Color fg, Color bg, std::uint8_t attrs) { return {fg, bg, attrs}; }
constexpr Style attrs(std::uint8_t a) { return {std::nullopt, std::nullopt, a}; }
constexpr Style back(Color bg) { return {std::nullopt, bg, term::ATTR_NONE}; }
// Odd rows like even ones: the terminal's own background.
constexpr Style NO_STRIPE = back(Color{});

struct Entry {
  Role role;
  Style style;
};

// A scheme from one entry a role; a role left out or given twice does not compile.
template <std::size_t N>
constexpr Scheme make(std::string_view name, bool light, const Entry (&entries)[N]) {
  static_assert(N == ROLE_COUNT);
  Scheme out{name, light, {}};
  std::array<bool, ROLE_COUNT> seen{};
  for (const Entry& e : entries) {
    const auto i = static_cast<std::size_t>(e.role);
    if (seen[i]) throw std::logic_error("a role given twice");
    seen[i] = true;
    out.styles[i] = e.style;
  }
  return out;
}

// The terminal's own palette, sent in the 256-colour form (38;5;n).
namespace pal = term::colors;
// The same entries in the 16-colour forms (30-37, 90-97).
constexpr Color ansi(std::uint8_t n) { return Color::ansi(n); }
// Fixed colours of the 256-colour cube and grey ramp: the same on every
// terminal, dark enough for a light background.
namespace fixed {
constexpr Color Black = Color::indexed(16), White = Color::indexed(231), Green = Color::indexed(28),
                Teal = Color::indexed(30), Blue = Color::indexed(24), Brown = Color::indexed(130),
                Red = Color::indexed(160), Gold = Color::indexed(220), Gray = Color::indexed(243);
}
constexpr Color DEFAULT{};

// A scheme of palette entries through the 16-colour forms (30-37, 90-97), with
// no 24-bit colour: no stripe, as DarkGray would be too light a one for red text.
constexpr Scheme sixteen_of(std::string_view name, Scheme s) {
  s.name = name;
  for (Style& style : s.styles) {
    for (std::optional<Color>* c : {&style.fg, &style.bg}) {
      if (*c && (*c)->kind == ColorKind::Indexed && (*c)->r < 16) *c = ansi((*c)->r);
      if (*c && (*c)->kind == ColorKind::Rgb) *c = std::nullopt;
    }
  }
  s.styles[static_cast<std::size_t>(Role::Stripe)] = NO_STRIPE;
  return s;
}

// A 16-colour scheme with only the first eight: white for bright white, dim
// text for DarkGray, and no stripe.
constexpr Scheme eight_of(std::string_view name, Scheme s) {
  s.name = name;
  for (Style& style : s.styles) {
    if (style.fg == ansi(8)) {
      style.fg = DEFAULT;
      style.add |= ATTR_DIM;
    }
    for (std::optional<Color>* c : {&style.fg, &style.bg})
      if (*c && (*c)->kind == ColorKind::Ansi && (*c)->r >= 8) *c = ansi(static_cast<std::uint8_t>((*c)->r - 8));
  }
  s.styles[static_cast<std::size_t>(Role::Stripe)] = NO_STRIPE;
  return s;
}

// What the program has always sent: the terminal's palette and a 24-bit stripe.
constexpr Scheme DARK = make("dark", false,
    {{Role::Symbol, ink(pal::White, ATTR_BOLD)},
     {Role::Header, ink(pal::White, BOLD_LINE)},
     {Role::AhHeader, ink(pal::Cyan, BOLD_LINE)},
     {Role::Up, ink(pal::Green)},
     {Role::Down, ink(pal::Red)},
     {Role::Neutral, ink(pal::White)},
     {Role::Muted, ink(pal::DarkGray)},
     {Role::Stale, ink(pal::DarkGray)},
     {Role::Surge, ink(pal::Cyan)},
     {Role::Breaks, ink(pal::Yellow)},
     {Role::Status, ink(pal::Yellow)},
     {Role::Search, ink(pal::Yellow)},
     {Role::Filter, ink(pal::Cyan)},
     {Role::Unread, ink(pal::Red)},
     {Role::KeyHint, ink(pal::Yellow)},
     {Role::Heading, ink(pal::Cyan, ATTR_BOLD)},
     {Role::FieldName, ink(pal::Cyan)},
     {Role::TabIdle, ink(pal::DarkGray)},
     {Role::TabSelected, on(pal::Black, pal::White, ATTR_BOLD)},
     {Role::AhTabSelected, on(pal::Black, pal::Cyan, ATTR_BOLD)},
     {Role::Paused, on(pal::Black, pal::Yellow, ATTR_BOLD)},
     {Role::Copied, ink(pal::Green)},
     {Role::Alert, ink(pal::Yellow, ATTR_BOLD)},
     {Role::FlashUp, ink(pal::Green, ATTR_REVERSED)},
     {Role::FlashDown, ink(pal::Red, ATTR_REVERSED)},
     {Role::Fresh, attrs(ATTR_UNDERLINED)},
     {Role::Stripe, back(pal::Stripe)}});

constexpr Scheme LIGHT = make("light", true,
    {{Role::Symbol, ink(DEFAULT, ATTR_BOLD)},
     {Role::Header, ink(DEFAULT, BOLD_LINE)},
     {Role::AhHeader, ink(fixed::Teal, BOLD_LINE)},
     {Role::Up, ink(fixed::Green)},
     {Role::Down, ink(fixed::Red)},
     {Role::Neutral, ink(DEFAULT)},
     {Role::Muted, ink(fixed::Gray)},
     {Role::Stale, ink(fixed::Gray)},
     {Role::Surge, ink(fixed::Teal)},
     {Role::Breaks, ink(fixed::Brown)},
     {Role::Status, ink(fixed::Brown)},
     {Role::Search, ink(fixed::Brown)},
     {Role::Filter, ink(fixed::Teal)},
     {Role::Unread, ink(fixed::Red)},
     {Role::KeyHint, ink(fixed::Brown)},
     {Role::Heading, ink(fixed::Teal, ATTR_BOLD)},
     {Role::FieldName, ink(fixed::Teal)},
     {Role::TabIdle, ink(fixed::Gray)},
     {Role::TabSelected, on(fixed::White, fixed::Blue, ATTR_BOLD)},
     {Role::AhTabSelected, on(fixed::White, fixed::Teal, ATTR_BOLD)},
     {Role::Paused, on(fixed::Black, fixed::Gold, ATTR_BOLD)},
     {Role::Copied, ink(fixed::Green)},
     {Role::Alert, ink(fixed::Brown, ATTR_BOLD)},
     {Role::FlashUp, ink(fixed::Green, ATTR_REVERSED)},
     {Role::FlashDown, ink(fixed::Red, ATTR_REVERSED)},
     {Role::Fresh, attrs(ATTR_UNDERLINED)},
     {Role::Stripe, back(Color::rgb(236, 236, 242))}});

// Of the sixteen, only black, red, blue, magenta and the greys stand out
// from white: blue for a rise, magenta where the dark scheme has cyan, bold
// text where it has yellow.
constexpr Scheme LIGHT_16 = make("light-16", true,
    {{Role::Symbol, ink(DEFAULT, ATTR_BOLD)},
     {Role::Header, ink(DEFAULT, BOLD_LINE)},
     {Role::AhHeader, ink(ansi(5), BOLD_LINE)},
     {Role::Up, ink(ansi(4))},
     {Role::Down, ink(ansi(1))},
     {Role::Neutral, ink(DEFAULT)},
     {Role::Muted, ink(ansi(8))},
     {Role::Stale, ink(ansi(8))},
     {Role::Surge, ink(ansi(5))},
     {Role::Breaks, ink(DEFAULT, ATTR_BOLD)},
     {Role::Status, ink(DEFAULT, ATTR_BOLD)},
     {Role::Search, ink(DEFAULT, ATTR_BOLD)},
     {Role::Filter, ink(ansi(5))},
     {Role::Unread, ink(ansi(1))},
     {Role::KeyHint, ink(DEFAULT, ATTR_BOLD)},
     {Role::Heading, ink(ansi(5), ATTR_BOLD)},
     {Role::FieldName, ink(ansi(5))},
     {Role::TabIdle, ink(ansi(8))},
     {Role::TabSelected, on(ansi(15), ansi(4), ATTR_BOLD)},
     {Role::AhTabSelected, on(ansi(15), ansi(5), ATTR_BOLD)},
     {Role::Paused, attrs(ATTR_BOLD | ATTR_REVERSED)},
     {Role::Copied, ink(ansi(4))},
     {Role::Alert, ink(DEFAULT, ATTR_BOLD)},
     {Role::FlashUp, ink(ansi(4), ATTR_REVERSED)},
     {Role::FlashDown, ink(ansi(1), ATTR_REVERSED)},
     {Role::Fresh, attrs(ATTR_UNDERLINED)},
     {Role::Stripe, back(ansi(7))}});

// No colour at all: the signs and the words carry the meaning, attributes
// mark what colour did.
constexpr Scheme NONE = make("none", false,
    {{Role::Symbol, attrs(ATTR_BOLD)},
     {Role::Header, attrs(BOLD_LINE)},
     {Role::AhHeader, attrs(BOLD_LINE)},
     {Role::Up, {}},
     {Role::Down, {}},
     {Role::Neutral, {}},
     {Role::Muted, attrs(ATTR_DIM)},
     {Role::Stale, attrs(ATTR_DIM)},
     {Role::Surge, attrs(ATTR_BOLD)},
     {Role::Breaks, attrs(ATTR_BOLD)},
     {Role::Status, {}},
     {Role::Search, {}},
     {Role::Filter, {}},
     {Role::Unread, attrs(ATTR_BOLD)},
     {Role::KeyHint, attrs(ATTR_BOLD)},
     {Role::Heading, attrs(ATTR_BOLD)},
     {Role::FieldName, {}},
     {Role::TabIdle, attrs(ATTR_DIM)},
     {Role::TabSelected, attrs(ATTR_BOLD | ATTR_REVERSED)},
     {Role::AhTabSelected, attrs(ATTR_BOLD | ATTR_REVERSED)},
     {Role::Paused, attrs(ATTR_BOLD | ATTR_REVERSED)},
     {Role::Copied, {}},
     {Role::Alert, attrs(ATTR_BOLD)},
     {Role::FlashUp, attrs(ATTR_REVERSED)},
     {Role::FlashDown, attrs(ATTR_REVERSED)},
     {Role::Fresh, attrs(ATTR_UNDERLINED)},
     {Role::Stripe, NO_STRIPE}});

// By SchemeId.
constexpr std::array<Scheme, SCHEME_COUNT> SCHEMES{
    DARK, LIGHT, sixteen_of("dark-16", DARK), LIGHT_16, eight_of("dark-8", sixteen_of("", DARK)),
    eight_of("light-8", LIGHT_16), NONE};

Scheme g_scheme = SCHEMES[static_cast<std::size_t>(SchemeId::Dark)];

enum class Depth : std::uint8_t { None, Eight, Sixteen, Full };

Depth depth_of(const TerminalTraits& t) {
  if (t.no_color) return Depth::None;
  // A terminal whose entry declares no colours has none, whatever was inherited in COLORTERM.
  if (t.colours && *t.colours < 8) return Depth::None;
  // No entry to read: what the program has always sent, which nearly every terminal shows.
  if (t.truecolor || !t.colours || *t.colours >= 256) return Depth::Full;
  return *t.colours >= 16 ? Depth::Sixteen : Depth::Eight;
}

// Black text stands out more than white from a background above this luminance.
constexpr double LIGHT_FROM = 0.1791;

// rxvt and Konsole's "fg;bg" (or "fg;default;bg"): palette entries 7 and 15 are light.
bool colorfgbg_light(std::string_view value) {
  const std::size_t semi = value.rfind(';');
  if (semi == std::string_view::npos) return false;
  const std::string_view bg = value.substr(semi + 1);
  return bg == "7" || bg == "15";
}

bool light_background(const TerminalTraits& t) {
  switch (t.theme) {
    case ThemeChoice::Dark: return false;
    case ThemeChoice::Light: return true;
    case ThemeChoice::Auto: break;
  }
  if (t.background) return relative_luminance(*t.background) > LIGHT_FROM;
  return colorfgbg_light(t.colorfgbg);
}

SchemeId scheme_for(Depth depth, bool light) {
  switch (depth) {
    case Depth::None: return SchemeId::None;
    case Depth::Eight: return light ? SchemeId::Light8 : SchemeId::Dark8;
    case Depth::Sixteen: return light ? SchemeId::Light16 : SchemeId::Dark16;
    case Depth::Full: break;
  }
  return light ? SchemeId::Light : SchemeId::Dark;
}

double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

const Scheme& scheme(SchemeId id) { return SCHEMES[static_cast<std::size_t>(id)]; }

const term::Style& look(Role role) { return g_scheme[role]; }

void use_scheme(const Scheme& s) { g_scheme = s; }

bool background_matters(const TerminalTraits& t) {
  return t.theme == ThemeChoice::Auto && depth_of(t) != Depth::None;
}

Scheme choose_scheme(const TerminalTraits& t) {
  Scheme out = scheme(scheme_for(depth_of(t), light_background(t)));
  if (!t.has_dim)
    for (term::Style& s : out.styles) s.add &= static_cast<std::uint8_t>(~ATTR_DIM);
  return out;
}

double relative_luminance(term::Rgb c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace tickvane::ui
