#include "ui/term/terminfo.hpp"

// term.h defines a macro for every capability name: it stays in this file.
#include <term.h>

namespace tickvane::term {

std::optional<DeclaredColours> declared_colours(const std::string& name) {
  if (name.empty()) return std::nullopt;
  int error = 0;
  // No descriptor: only the entry is read, the terminal itself is not looked at.
  if (setupterm(name.c_str(), -1, &error) != 0) return std::nullopt;
  const char* dim = tigetstr("dim");
  DeclaredColours out{tigetnum("colors"), dim != nullptr && dim != reinterpret_cast<char*>(-1)};
  del_curterm(cur_term);
  return out;
}

}  // namespace tickvane::term
