/*
 * Reads one field out of a record in two forms: an unsigned key that sorts in the field's order,
 * and a plain double that a filter compares with a typed number.
 */
#include "core/fields.hpp"

namespace tickvane::core {

using fields_detail::ordered;
using fields_detail::percent_key;

// With by_magnitude a change of -5 gets the key of 5 and so sorts above 3; without it, it sorts
// below.
std::optional<std::uint64_t> field_key(const AhRow& row, Field field, bool by_magnitude) {
  switch (field) {
    case Field::Sym: return sym_head(row.sym);
    case Field::Last: return ordered(row.last);
    case Field::Chg: return percent_key(row.chg, by_magnitude);
    case Field::Prev: return ordered(row.prev);
    case Field::Vol: return ordered(row.vol);
    case Field::Dvol: return ordered(row.dvol);
    default: return std::nullopt;
  }
}

std::optional<double> field_value(const SymbolRow& row, Field field) {
  switch (field) {
    case Field::Last: return row.last;
    case Field::Chg: return row.chg;
    case Field::Vol: return static_cast<double>(row.vol);
    case Field::RVol: return row.rvol;
    case Field::Gap: return row.gap;
    case Field::Hod: return row.hod;
    case Field::Hodc: return static_cast<double>(row.hodc);
    case Field::Dvol: return row.dvol;
    case Field::Vpm: return static_cast<double>(row.vpm);
    case Field::Tc: return static_cast<double>(row.tc);
    case Field::Mcap: return row.mcap;
    // A missing share count stays none instead of turning into 0, which would let the record pass
    // a condition like "float<10M".
    case Field::Float:
      return row.float_shares ? std::optional(static_cast<double>(*row.float_shares)) : std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<double> field_value(const AhRow& row, Field field) {
  switch (field) {
    case Field::Last: return row.last;
    case Field::Chg: return row.chg;
    case Field::Prev: return row.prev;
    case Field::Vol: return static_cast<double>(row.vol);
    case Field::Dvol: return row.dvol;
    default: return std::nullopt;
  }
}

}  // namespace tickvane::core
