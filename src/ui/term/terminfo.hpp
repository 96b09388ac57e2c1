#pragma once
// What a terminal type's terminfo entry declares of its colours.
#include <optional>
#include <string>

namespace tickvane::term {

struct DeclaredColours {
  int colours = -1;  // the "colors" capability; -1 where the entry has none
  bool dim = false;  // the entry can show the dim attribute
  bool operator==(const DeclaredColours&) const = default;
};

// The entry of `term` as ncurses finds it (TERMINFO, ~/.terminfo, the system's
// directories); nullopt when there is none.
std::optional<DeclaredColours> declared_colours(const std::string& term);

}  // namespace tickvane::term
