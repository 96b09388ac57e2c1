#pragma once
// Colours by role. Drawing names what a piece of text is (a symbol, a rise, a
// key hint), never a colour; one table says how each role looks in each
// scheme, and the scheme is chosen once at start from what the terminal says
// of itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/term/background.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

enum class Role : std::uint8_t {
  Symbol,         // a symbol: the table's first column, the dollar-volume leaders
  Header,         // the symbol table's column headers, the help's title
  AhHeader,       // the after-hours table's column headers
  Up,             // a rise; the connection dot while connected
  Down,           // a fall; the dot while disconnected
  Neutral,        // a change of zero, a relative volume below the surge
  Muted,          // labels, a missing value's "-", the version, the row position
  Stale,          // every cell of a row while the feed is down
  Surge,          // a relative volume of 2 or more
  Breaks,         // high-of-day breaks
  Status,         // the feed's status words
  Search,         // the search being typed
  Filter,         // the search kept as a filter
  Unread,         // words of the search line that could not be read
  KeyHint,        // keys, in the footer and the help
  Heading,        // the help's headings
  FieldName,      // the names of a record's fields, in its box
  TabIdle,        // tab captions not selected
  TabSelected,    // the selected symbol tab's caption
  AhTabSelected,  // the after-hours tab's caption when selected
  Paused,         // "paused"
  Copied,         // "SYM sent to the clipboard (OSC 52)"
  Alert,          // "alert": the bell rings for new entries
  FlashUp,        // a cell whose value just rose (Last, a new high's HOD#)
  FlashDown,      // a cell whose value just fell
  Fresh,          // a symbol new to the rows on screen
  Stripe,         // the background of odd table rows
};
inline constexpr std::size_t ROLE_COUNT = static_cast<std::size_t>(Role::Stripe) + 1;

enum class SchemeId : std::uint8_t { Dark, Light, Dark16, Light16, Dark8, Light8, None };
inline constexpr std::size_t SCHEME_COUNT = static_cast<std::size_t>(SchemeId::None) + 1;

struct Scheme {
  std::string_view name;
  bool light = false;  // made for a light background
  std::array<term::Style, ROLE_COUNT> styles{};

  const term::Style& operator[](Role r) const { return styles[static_cast<std::size_t>(r)]; }
  bool operator==(const Scheme&) const = default;
};

// The schemes, by SchemeId.
const Scheme& scheme(SchemeId id);

// The style of a role in the scheme in use (dark until use_scheme says otherwise).
const term::Style& look(Role role);
// The scheme every drawing function reads from now on; set once at start.
void use_scheme(const Scheme& scheme);

// The role of a change by its sign: Up above zero, Down below, Neutral otherwise.
constexpr Role sign_role(double value) {
  if (value > 0) return Role::Up;
  if (value < 0) return Role::Down;
  return Role::Neutral;
}

// A style with attributes added.
constexpr term::Style with(term::Style style, std::uint8_t attrs) {
  style.add |= attrs;
  return style;
}

enum class ThemeChoice : std::uint8_t { Auto, Dark, Light };

// What the terminal and its environment say of its colours.
struct TerminalTraits {
  ThemeChoice theme = ThemeChoice::Auto;
  bool no_color = false;          // NO_COLOR set and not empty
  std::optional<int> colours;     // terminfo's count for TERM; nullopt: no entry was read
  bool has_dim = true;            // TERM can show the dim attribute
  bool truecolor = false;         // COLORTERM says 24-bit
  std::string colorfgbg;          // COLORFGBG, "fg;bg"
  std::optional<term::Rgb> background;  // the terminal's answer to OSC 11
};

// Whether the terminal's own background colour would change the choice, so
// that asking for it is worth the wait.
bool background_matters(const TerminalTraits& traits);

// The scheme for a terminal: none where colours are refused or unknown to it,
// else by its colour count and whether its background is light. Where TERM has
// no dim attribute, the scheme's dim is dropped.
Scheme choose_scheme(const TerminalTraits& traits);

// WCAG relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(term::Rgb colour);

}  // namespace tickvane::ui
