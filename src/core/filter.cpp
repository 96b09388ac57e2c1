/*
 * Turns a typed search line into conditions and free text, and tests records against the
 * conditions. read_filter has words_of cut the line, sends each word with an operator through
 * condition_of, and gathers the rest as text. read_search puts a cache of one line in front of
 * that, held by the caller. Both passes overloads run the same template over field_value; the free
 * text plays no part in them.
 */
#include "core/filter.hpp"

#include "core/text.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace tickvane::core {

namespace {

struct Named {
  std::string_view name;
  Field field;
};

// Names must be in lower case here, because column_named lowers the typed word before it compares.
constexpr std::array COLUMN_NAMES = {
    Named{"last", Field::Last}, Named{"chg%", Field::Chg},  Named{"chg", Field::Chg},
    Named{"vol", Field::Vol},   Named{"rvol", Field::RVol}, Named{"gap%", Field::Gap},
    Named{"gap", Field::Gap},   Named{"hod", Field::Hod},   Named{"hod#", Field::Hodc},
    Named{"$vol", Field::Dvol}, Named{"vpm", Field::Vpm},   Named{"prev", Field::Prev},
    Named{"mcap", Field::Mcap}, Named{"float", Field::Float},
};

// condition_of compares the whole run of operator characters, so ">" cannot match the start of
// ">=", and a run like "=>" matches nothing.
constexpr std::array OPERATORS = {
    std::pair{std::string_view(">="), Compare::AtLeast}, std::pair{std::string_view("<="), Compare::AtMost},
    std::pair{std::string_view(">"), Compare::Above},    std::pair{std::string_view("<"), Compare::Below},
    std::pair{std::string_view("="), Compare::Equal},
};

bool is_operator_char(char c) { return c == '<' || c == '>' || c == '='; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_percent(Field f) { return f == Field::Chg || f == Field::Gap; }

std::optional<Field> column_named(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = ascii_lower(c);
  for (const Named& n : COLUMN_NAMES)
    if (n.name == lower) return n.field;
  return std::nullopt;
}

// "1.5", "-5", "2M", "10%": the number, scaled by its unit; a percentage
// only where the column holds one.
std::optional<double> number_of(std::string_view text, Field field) {
  // The sign is dropped without dividing: "chg<-5%" compares with -5, not -0.05. On a column that
  // holds no percentage it makes the number unreadable.
  if (!text.empty() && text.back() == '%') {
    if (!is_percent(field)) return std::nullopt;
    text.remove_suffix(1);
  }
  double scale = 1;
  if (!text.empty()) {
    switch (ascii_lower(text.back())) {
      case 'k': scale = 1e3; break;
      case 'm': scale = 1e6; break;
      case 'b': scale = 1e9; break;
      default: break;
    }
    // For "2.5M" the scale is 1e6 and "2.5" is left to parse, which gives 2500000.
    if (scale != 1) text.remove_suffix(1);
  }
  // std::from_chars accepts a leading minus but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::fixed);
  // The parse has to use up the text: "1.5x" stops at the x and is refused, and so is "1e3", as
  // the fixed format takes no exponent.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value * scale;
}

// A word with an operator in it: column, operator, number, or nothing.
std::optional<Condition> condition_of(std::string_view word) {
  // In "vol>=2M" op_at is 3 and number_at is 5, so the column is "vol", the operator ">=" and the
  // number "2M".
  std::size_t op_at = 0;
  while (op_at < word.size() && !is_operator_char(word[op_at])) ++op_at;
  std::size_t number_at = op_at;
  while (number_at < word.size() && is_operator_char(word[number_at])) ++number_at;
  const std::string_view op = word.substr(op_at, number_at - op_at);
  const std::optional<Field> field = column_named(word.substr(0, op_at));
  if (!field) return std::nullopt;
  for (const auto& [text, compare] : OPERATORS) {
    if (text != op) continue;
    const std::optional<double> number = number_of(word.substr(number_at), *field);
    if (!number) return std::nullopt;
    return Condition{*field, compare, *number};
  }
  return std::nullopt;
}

// The words of a line, with the blanks around an operator taken out so that
// "vol >= 2M" is one word.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  bool joining = false;  // the last word ended in an operator
  for (std::size_t i = 0; i < line.size();) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    // For "vol >= 2M", ">=" is appended because it starts with an operator, then "2M" because
    // joining is set. An operator that opens the line has no word before it and starts its own.
    if (!words.empty() && (joining || is_operator_char(word.front())))
      words.back() += word;
    else
      words.emplace_back(word);
    joining = is_operator_char(words.back().back());
    i = end;
  }
  return words;
}

bool holds(Compare compare, double value, double number) {
  switch (compare) {
    case Compare::Above: return value > number;
    case Compare::AtLeast: return value >= number;
    case Compare::Below: return value < number;
    case Compare::AtMost: return value <= number;
    case Compare::Equal: return value == number;
  }
  return false;
}

template <class Row>
bool passes_all(const std::vector<Condition>& conditions, const Row& row) {
  for (const Condition& c : conditions) {
    const std::optional<double> value = field_value(row, c.field);
    // A record without the value fails the condition whichever way it compares. With no conditions
    // at all, every record passes.
    if (!value || !holds(c.compare, *value, c.number)) return false;
  }
  return true;
}

}  // namespace

// The result is a reference to kept itself, so its contents change at the next call with a
// different line. Words that were not understood are not carried over.
const SearchFilter& read_search(std::string_view line, SearchFilter& kept) {
  if (kept.line == line) return kept;
  FilterLine filter = read_filter(line);
  kept = {std::string(line), to_upper_full(filter.text), std::move(filter.conditions)};
  return kept;
}

FilterLine read_filter(std::string_view line) {
  FilterLine out;
  for (std::string& word : words_of(line)) {
    bool has_operator = false;
    for (char c : word) has_operator = has_operator || is_operator_char(c);
    if (!has_operator) {
      if (!out.text.empty()) out.text += ' ';
      out.text += word;
    } else if (const std::optional<Condition> c = condition_of(word)) {
      out.conditions.push_back(*c);
    } else {
      out.not_understood.push_back(std::move(word));
    }
  }
  return out;
}

bool passes(const std::vector<Condition>& conditions, const SymbolRow& row) {
  return passes_all(conditions, row);
}
bool passes(const std::vector<Condition>& conditions, const AhRow& row) {
  return passes_all(conditions, row);
}

}  // namespace tickvane::core
