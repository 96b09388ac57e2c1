#pragma once
// The search line read as a filter: conditions on a column's value
// ("last>1", "vol >= 2.5M", "chg%<-5%") and the text that is searched for in
// the symbol or the name. A word that looks like a condition but cannot be
// read is kept aside, to be shown as such, and filters nothing.
#include <string>
#include <string_view>
#include <vector>

#include "core/fields.hpp"
#include "core/records.hpp"

namespace tickvane::core {

enum class Compare : std::uint8_t { Above, AtLeast, Below, AtMost, Equal };

struct Condition {
  Field field;
  Compare compare;
  double number;
  bool operator==(const Condition&) const = default;
};

struct FilterLine {
  std::vector<Condition> conditions;
  std::string text;                         // the other words, one space apart
  std::vector<std::string> not_understood;  // as typed, spaces around the operator dropped
  bool operator==(const FilterLine&) const = default;

  // Whether it keeps every record.
  bool keeps_all() const { return conditions.empty() && text.empty(); }
};

// Reads a search line. Words are split at blanks; blanks around an operator
// join it to its column and its number. A column is named by its header in
// any case ("last", "chg%" or "chg", "vol", "rvol", "gap%" or "gap", "hod",
// "hod#", "$vol", "vpm", "prev") or as "mcap" or "float"; a number may end in
// K, M or B (thousands, millions, billions), and a percentage in "%".
FilterLine read_filter(std::string_view line);

// A search line as the walks use it: the text searched for, upper-cased for
// the search rule, and its conditions.
struct SearchFilter {
  std::string line;  // the line it was read from
  std::string query;
  std::vector<Condition> conditions;
  bool keeps_all() const { return query.empty() && conditions.empty(); }
};

// `kept` when it was read from `line`; else `kept`, read anew from `line`.
const SearchFilter& read_search(std::string_view line, SearchFilter& kept);

// Whether a record has a value for every condition's column and it holds.
bool passes(const std::vector<Condition>& conditions, const SymbolRow& row);
bool passes(const std::vector<Condition>& conditions, const AhRow& row);

}  // namespace tickvane::core
