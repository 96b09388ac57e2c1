// The README's and the manual page's key tables name the keys of the table of
// bindings, no more and no fewer.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/bindings.hpp"

namespace tickvane::core {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(std::string(TICKVANE_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the line `start` to the next line that begins with `next`.
std::string section(const std::string& text, const std::string& start, const std::string& next) {
  const std::size_t from = text.find("\n" + start + "\n");
  if (from == std::string::npos) return "";
  const std::size_t to = text.find("\n" + next, from + start.size() + 2);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// "1 … 8" in a table stands for each digit between.
void add_range(std::set<std::string>& names, char first, char last) {
  for (char c = first; c <= last; ++c) names.insert(std::string(1, c));
}

std::set<std::string> table_names() {
  std::set<std::string> names;
  for (const Binding& b : bindings())
    if (!b.name.empty()) names.insert(std::string(b.name));
  return names;
}

// The keys named in a documentation section: on each line that starts with
// `lead`, within its part that `keys_of` picks, every match of `key` (its
// first group) and the digits of a match of `range`.
template <class Pick>
std::set<std::string> names_in(const std::string& text, std::string_view lead, Pick keys_of,
                               const std::regex& key, const std::regex& range) {
  std::set<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(lead, 0) != 0) continue;
    const std::string part = keys_of(line);
    std::smatch m;
    if (std::regex_search(part, m, range)) add_range(names, m[1].str()[0], m[2].str()[0]);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), key); it != std::sregex_iterator(); ++it) {
      std::string name = (*it)[1];
      if (name.rfind("\\&", 0) == 0) name.erase(0, 2);  // mdoc's escape that keeps ? a word
      names.insert(name);
    }
  }
  return names;
}

// The backquoted keys in the first cell of each row of the README's key table.
std::set<std::string> readme_names() {
  return names_in(
      section(read("README.md"), "## Keys", "## "), "| `",
      [](const std::string& row) { return row.substr(2, row.find(" |", 2) - 2); },
      std::regex("`([^`]+)`"), std::regex("`(\\d)` … `(\\d)`"));
}

// The Ic keys of each item of the manual page's KEYS list.
std::set<std::string> manual_names() {
  return names_in(
      section(read("man/tickvane.1.in"), ".Sh KEYS", ".Sh "), ".It ",
      [](const std::string& item) { return item; }, std::regex("Ic (\\S+)"),
      std::regex("^\\.It Ic (\\d) No to Ic (\\d)$"));
}

TEST(BindingsDocs, TheReadmeNamesEveryKeyOfTheTable) {
  const std::set<std::string> readme = readme_names();
  ASSERT_FALSE(readme.empty()) << "no key table in README.md";
  EXPECT_EQ(readme, table_names());
}

TEST(BindingsDocs, TheManualPageNamesEveryKeyOfTheTable) {
  const std::set<std::string> manual = manual_names();
  ASSERT_FALSE(manual.empty()) << "no KEYS list in the manual page";
  EXPECT_EQ(manual, table_names());
}

}  // namespace
}  // namespace tickvane::core
