#pragma once
// The fields of the market records as the view names them: the columns a
// table shows, what a tab can be ordered by and what a filter can compare.
#include <array>
#include <cstdint>
#include <optional>

#include "core/records.hpp"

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

// A record's value of a field as one number whose unsigned order is the
// field's ascending order (the symbol by its first eight bytes); none where
// the record has no value for it, or the field is text or not of this record.
// With by_magnitude, a signed percentage counts by its size.
std::optional<std::uint64_t> field_key(const SymbolRow& row, Field field, bool by_magnitude = false);
std::optional<std::uint64_t> field_key(const AhRow& row, Field field, bool by_magnitude = false);

// A record's numeric value of a field, as a filter compares it; none where it
// has none (an absent value, the symbol, a text).
std::optional<double> field_value(const SymbolRow& row, Field field);
std::optional<double> field_value(const AhRow& row, Field field);

// A number as such a key.
std::uint64_t ordered_key(double value);

// Whether a table can be ordered by the field (a number or the symbol of the record).
constexpr bool orders(Field field) {
  return field != Field::Sector && field != Field::Name && field != Field::HodAt;
}

}  // namespace tickvane::core
