#pragma once
// Which colours this terminal gets: what its environment and its terminfo entry
// say, and, where it decides the scheme, the terminal's answer about its background.
#include <chrono>
#include <functional>

#include "base/error.hpp"
#include "ui/term/terminal.hpp"
#include "ui/theme.hpp"

namespace tickvane::program {

// Reads a variable of the environment; nullptr when it is not set.
using GetEnv = std::function<const char*(const char*)>;

// NO_COLOR, COLORTERM, COLORFGBG and TERM's terminfo entry, with the --theme setting.
ui::TerminalTraits environment_traits(ui::ThemeChoice theme, const GetEnv& env);

// The first frame waits no longer than this for a terminal that never answers.
inline constexpr std::chrono::milliseconds BACKGROUND_WAIT{50};

// The scheme for the entered terminal, asking it for its background where that matters.
Result<ui::Scheme> terminal_scheme(term::Terminal& terminal, ui::TerminalTraits traits);

}  // namespace tickvane::program
