/*
 * Gathers the colour hints of the environment into one set of traits, then adds the terminal's own
 * background answer, if it matters, before choosing the scheme.
 */
#include "main/colours.hpp"

#include <string_view>

#include "ui/term/terminfo.hpp"

namespace tickvane::program {

ui::TerminalTraits environment_traits(ui::ThemeChoice theme, const GetEnv& env) {
  auto value = [&](const char* name) -> std::string_view {
    const char* v = env(name);
    // A string_view must not be built from a null pointer, so unset reads as empty.
    return v ? v : "";
  };
  ui::TerminalTraits out;
  out.theme = theme;
  out.no_color = !value("NO_COLOR").empty();  // no-color.org: set and not empty
  const std::string_view colorterm = value("COLORTERM");
  out.truecolor = colorterm == "truecolor" || colorterm == "24bit";
  out.colorfgbg = value("COLORFGBG");
  // With nothing declared for TERM, both fields keep their defaults.
  if (const auto declared = term::declared_colours(std::string(value("TERM")))) {
    out.colours = declared->colours;
    out.has_dim = declared->dim;
  }
  return out;
}

Result<ui::Scheme> terminal_scheme(term::Terminal& terminal, ui::TerminalTraits traits) {
  if (ui::background_matters(traits)) {
    Result<std::optional<term::Rgb>> answer = terminal.ask_background(BACKGROUND_WAIT);
    // Only a failed ask stops here; a successful one without a colour still reaches the choice.
    if (!answer) return answer.error();
    traits.background = *answer;
  }
  return ui::choose_scheme(traits);
}

}  // namespace tickvane::program
