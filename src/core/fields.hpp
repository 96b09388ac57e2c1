#pragma once
// The fields of the market records as the view names them: the columns a
// table shows, what a tab can be ordered by and what a filter can compare.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/records.hpp"
#include "core/sym_key.hpp"

namespace tickvane::core {

enum class Field : std::uint8_t {
  Sym, Last, Chg, Vol, RVol, Gap, Hod, Hodc, Dvol, Vpm, Prev, Sector, Name,
  Tc, Mcap, Float,  // no column shows them
  HodAt,  // the time since the latest new high the client saw: beside the record, not in it
};

// The columns of each table, left to right; the drawn tables follow them.
inline constexpr std::array SYMBOL_COLUMNS = {
    Field::Sym,  Field::Last,  Field::Chg,  Field::Vol, Field::RVol,   Field::Gap, Field::Hod,
    Field::Hodc, Field::HodAt, Field::Dvol, Field::Vpm, Field::Sector, Field::Name};
inline constexpr std::array AFTER_HOURS_COLUMNS = {Field::Sym, Field::Last, Field::Chg, Field::Prev,
                                                   Field::Vol, Field::Dvol, Field::Name};

namespace fields_detail {
constexpr std::uint64_t SIGN_BIT = std::uint64_t{1} << 63;

// Unsigned order of the results is the numeric order of the values.
inline std::uint64_t ordered(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ SIGN_BIT; }
inline std::uint64_t ordered(double value) {
  // Adding zero turns -0 into +0: equal values must get equal keys.
  const auto bits = std::bit_cast<std::uint64_t>(value + 0.0);
  return (bits & SIGN_BIT) != 0 ? ~bits : bits | SIGN_BIT;
}
inline std::optional<std::uint64_t> percent_key(const std::optional<double>& value, bool by_magnitude) {
  if (!value) return std::nullopt;
  return ordered(by_magnitude ? std::fabs(*value) : *value);
}
template <class T>
std::optional<std::uint64_t> optional_key(const std::optional<T>& value) {
  return value ? std::optional(ordered(*value)) : std::nullopt;
}
}  // namespace fields_detail

// A number as such a key.
inline std::uint64_t ordered_key(double value) { return fields_detail::ordered(value); }

// A record's value of a field as one number whose unsigned order is the
// field's ascending order (the symbol by its first eight bytes); none where
// the record has no value for it, or the field is text or not of this record.
// With by_magnitude, a signed percentage counts by its size. Inline: storing a
// record files its key under every tab, each with a field known when compiled.
[[gnu::always_inline]] inline std::optional<std::uint64_t> field_key(const SymbolRow& row, Field field,
                                                                     bool by_magnitude = false) {
  using namespace fields_detail;
  switch (field) {
    case Field::Sym: return sym_head(row.sym);
    case Field::Last: return ordered(row.last);
    case Field::Chg: return percent_key(row.chg, by_magnitude);
    case Field::Vol: return ordered(row.vol);
    case Field::RVol: return optional_key(row.rvol);
    case Field::Gap: return percent_key(row.gap, by_magnitude);
    case Field::Hod: return ordered(row.hod);
    case Field::Hodc: return row.hodc;
    case Field::Dvol: return ordered(row.dvol);
    case Field::Vpm: return ordered(row.vpm);
    case Field::Tc: return ordered(row.tc);
    case Field::Mcap: return optional_key(row.mcap);
    case Field::Float: return optional_key(row.float_shares);
    case Field::Prev:
    case Field::Sector:
    case Field::Name:
    case Field::HodAt:
      return std::nullopt;
  }
  return std::nullopt;
}
std::optional<std::uint64_t> field_key(const AhRow& row, Field field, bool by_magnitude = false);

// A record's numeric value of a field, as a filter compares it; none where it
// has none (an absent value, the symbol, a text).
std::optional<double> field_value(const SymbolRow& row, Field field);
std::optional<double> field_value(const AhRow& row, Field field);

// Whether a table can be ordered by the field (a number or the symbol of the record).
constexpr bool orders(Field field) {
  return field != Field::Sector && field != Field::Name && field != Field::HodAt;
}

}  // namespace tickvane::core
