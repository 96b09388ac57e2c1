/*
 * Checks how the environment is turned into the traits from which a colour scheme is chosen. The
 * variables come from a map through a lookup function, so the cases don't depend on the shell that
 * runs them. The terminal entries do come from the system's terminfo, and one test compiles an
 * entry of its own, for which it must change the real TERMINFO for a moment.
 */
#include "main/colours.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tickvane::program {
namespace {

// An environment of the given variables only.
GetEnv env_of(std::map<std::string, std::string> vars) {
  // The function owns the map, so the pointers it hands out hold only as long as it does. An unset
  // variable gives null, a set but empty one gives "".
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

ui::TerminalTraits traits_for(std::map<std::string, std::string> vars) {
  return environment_traits(ui::ThemeChoice::Auto, env_of(std::move(vars)));
}

// Debian's ncurses-base entries, as a terminal's TERM names them.
TEST(EnvironmentTraits, TheColourCountAndDimComeFromTermsEntry) {
  // In colours, -1 means an entry was found that names no colour count, and nullopt that no entry
  // was found; dim is then taken as present. A TERM with a path in it counts as not found, though
  // linux by itself has an entry.
  struct Case {
    const char* term;
    std::optional<int> colours;
    bool dim;
  };
  for (const Case& c : {Case{"xterm-256color", 256, true}, Case{"screen-256color", 256, true},
                        Case{"tmux-256color", 256, true}, Case{"xterm", 8, true},
                        Case{"linux", 8, true}, Case{"xterm-color", 8, false},
                        Case{"vt100", -1, false}, Case{"dumb", -1, false},
                        Case{"no-such-terminal", std::nullopt, true},
                        Case{"../l/linux", std::nullopt, true}, Case{"", std::nullopt, true}}) {
    const ui::TerminalTraits t = traits_for({{"TERM", c.term}});
    EXPECT_EQ(t.colours, c.colours) << c.term;
    EXPECT_EQ(t.has_dim, c.dim) << c.term;
  }
  EXPECT_EQ(traits_for({}).colours, std::nullopt) << "TERM unset";
}

// A 16-colour entry compiled by tic into a directory of our own, found through TERMINFO
// as ncurses finds any.
TEST(EnvironmentTraits, AnEntryOfSixteenColoursIsReadFromTerminfo) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tickvane-terminfo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path source = dir / "sixteen.src";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before tic
  // reads it. What stands before use=xterm wins over xterm's own values, hence 16 colours and not
  // 8.
  std::ofstream(source) << "tickvane-16color|a test terminal of sixteen colours,\n"
                           "\tcolors#16, pairs#256, dim=\\E[2m, use=xterm,\n";
  const std::string tic = "tic -x -o " + dir.string() + " " + source.string() + " 2>&1";
  ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  // The value is copied because setenv may invalidate the pointer; afterwards the pointer only
  // tells whether the variable was set at all.
  const char* before = ::getenv("TERMINFO");
  const std::string saved = before ? before : "";
  ::setenv("TERMINFO", dir.c_str(), 1);
  const ui::TerminalTraits t = traits_for({{"TERM", "tickvane-16color"}});
  // Restored before the checks, so that a failing one can't leave later tests with a changed
  // TERMINFO.
  before ? ::setenv("TERMINFO", saved.c_str(), 1) : ::unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(t.colours, 16);
  EXPECT_TRUE(t.has_dim);
  EXPECT_EQ(ui::choose_scheme(t).name, "dark-16");
}

TEST(EnvironmentTraits, NoColorColortermAndColorfgbg) {
  EXPECT_FALSE(traits_for({}).no_color);
  EXPECT_FALSE(traits_for({{"NO_COLOR", ""}}).no_color) << "set but empty";
  EXPECT_TRUE(traits_for({{"NO_COLOR", "1"}}).no_color);
  EXPECT_TRUE(traits_for({{"NO_COLOR", "0"}}).no_color) << "any text";
  for (const char* yes : {"truecolor", "24bit"}) EXPECT_TRUE(traits_for({{"COLORTERM", yes}}).truecolor);
  for (const char* no : {"", "yes", "256color"}) EXPECT_FALSE(traits_for({{"COLORTERM", no}}).truecolor);
  EXPECT_EQ(traits_for({{"COLORFGBG", "0;15"}}).colorfgbg, "0;15");
  EXPECT_FALSE(traits_for({}).background) << "only the terminal answers that";
  EXPECT_EQ(environment_traits(ui::ThemeChoice::Light, env_of({})).theme, ui::ThemeChoice::Light);
}

}  // namespace
}  // namespace tickvane::program
