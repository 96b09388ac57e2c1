#include "core/ws_message.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <simdjson.h>

namespace tickvane::core {
namespace {

namespace dom = simdjson::dom;

// The message object is the first level; a container deeper than this
// rejects the message.
constexpr std::size_t MAX_LEVELS = 127;
// Grown by the parser on demand and kept for the life of its decoder, but for
// the growth a message of LARGE_MESSAGE bytes or more brings (a whole market's
// snapshot): that is given back once the message is decoded, since the parser's
// buffers hold several times the text and busy updates are a few kilobytes.
constexpr std::size_t INITIAL_CAPACITY = 64 * 1024;

// The parser's depth counts only containers that hold something (an empty
// one is read whole), and it refuses a document that reaches its limit. With
// the limit at MAX_LEVELS it accepts nothing too deep, but it also refuses
// MAX_LEVELS levels whose innermost container holds a value. Such a refusal
// is tried again with the limit one higher, which accepts those and also an
// empty container one level too deep, which within_levels then finds.
//
// One parser per decoder and depth, made when first needed: a feed keeps
// decoding into the same buffers instead of allocating them afresh for
// every message.
struct DepthParser {
  // Not an aggregate: DepthParser{} must default-construct the parser, whose
  // default constructor is explicit.
  DepthParser() = default;

  dom::parser parser;
  bool tried = false, ready = false;

  dom::parser* get(std::size_t depth) {
    if (!tried) ready = parser.allocate(INITIAL_CAPACITY, depth) == simdjson::SUCCESS;
    tried = true;
    return ready ? &parser : nullptr;
  }
};

// Whether no container in `value`, which stands at `level`, lies deeper than MAX_LEVELS.
bool within_levels(dom::element value, std::size_t level) {
  dom::array array;
  dom::object object;
  if (!value.get_array().get(array)) {
    if (level > MAX_LEVELS) return false;
    for (dom::element item : array)
      if (!within_levels(item, level + 1)) return false;
  } else if (!value.get_object().get(object)) {
    if (level > MAX_LEVELS) return false;
    for (dom::key_value_pair member : object)
      if (!within_levels(member.value, level + 1)) return false;
  }
  return true;
}

// ---- value kinds: each reader returns false when the value is of the wrong kind

// A row decoded again, where the decoder's last message had a row, writes
// into the storage its texts already have.
bool read_value(dom::element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  // Within the capacity the text already has, a plain copy (assign first checks
  // whether the two overlap).
  out.clear();
  out.append(s.data(), s.size());
  return true;
}

// Integers of either sign convert to the nearest double; anything that is
// not a number is the wrong kind.
bool read_value(dom::element v, double& out) { return !v.get_double().get(out); }

// Values with a fraction or exponent are doubles here and fail, as do
// unsigned values above the signed range.
bool read_value(dom::element v, std::int64_t& out) { return !v.get_int64().get(out); }

bool read_value(dom::element v, std::uint32_t& out) {
  std::uint64_t n;
  if (v.get_uint64().get(n) || n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// null leaves the member none.
template <class T>
bool read_value(dom::element v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  return read_value(v, out ? *out : out.emplace());
}

// ---- record layouts

template <class Row>
struct Field {
  std::string_view name;
  bool required;
  bool (*read)(dom::element, Row&);
  void (*clear)(Row&);  // the member as a row without it has it
};

template <class T>
constexpr bool IS_OPTIONAL = false;
template <class T>
constexpr bool IS_OPTIONAL<std::optional<T>> = true;

template <class Member>
struct MemberOf;
template <class Row, class T>
struct MemberOf<T Row::*> {
  using RowType = Row;
  using Type = T;
};

// The JSON member `name` read into `Member`, required unless it may be none.
template <auto Member>
constexpr auto field(std::string_view name) {
  using Row = typename MemberOf<decltype(Member)>::RowType;
  using T = typename MemberOf<decltype(Member)>::Type;
  return Field<Row>{name, !IS_OPTIONAL<T>,
                    [](dom::element v, Row& r) { return read_value(v, r.*Member); },
                    [](Row& r) { r.*Member = T{}; }};
}

template <class Row, std::size_t N>
constexpr std::uint32_t required_mask(const std::array<Field<Row>, N>& fields) {
  static_assert(N <= 32, "one bit per member");
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required) mask |= 1u << i;
  }
  return mask;
}

template <class Row, std::size_t N>
struct Layout {
  std::array<Field<Row>, N> fields;
  std::uint32_t required = required_mask(fields);
};
// Spelled out: not every compiler deduces an aggregate's arguments by itself.
template <class Row, std::size_t N>
Layout(std::array<Field<Row>, N>) -> Layout<Row, N>;

constexpr Layout SYMBOL_LAYOUT{std::to_array({
    field<&SymbolRow::sym>("sym"),
    field<&SymbolRow::name>("name"),
    field<&SymbolRow::last>("last"),
    field<&SymbolRow::chg>("chg"),
    field<&SymbolRow::vol>("vol"),
    field<&SymbolRow::rvol>("rvol"),
    field<&SymbolRow::float_shares>("float"),
    field<&SymbolRow::gap>("gap"),
    field<&SymbolRow::hod>("hod"),
    field<&SymbolRow::hodc>("hodc"),
    field<&SymbolRow::dvol>("dvol"),
    field<&SymbolRow::mcap>("mcap"),
    field<&SymbolRow::sector>("sector"),
    field<&SymbolRow::tc>("tc"),
    field<&SymbolRow::vpm>("vpm"),
})};

constexpr Layout AH_LAYOUT{std::to_array({
    field<&AhRow::sym>("sym"),
    field<&AhRow::name>("name"),
    field<&AhRow::last>("last"),
    field<&AhRow::prev>("prev"),
    field<&AhRow::chg>("chg"),
    field<&AhRow::vol>("vol"),
    field<&AhRow::dvol>("dvol"),
})};

// Whether the first and the last sizeof(Word) bytes of a and b agree, which
// for n bytes of at most twice that size covers them all.
template <class Word>
bool ends_equal(const char* a, const char* b, std::size_t n) {
  Word a_head, b_head, a_tail, b_tail;
  std::memcpy(&a_head, a, sizeof(Word));
  std::memcpy(&b_head, b, sizeof(Word));
  std::memcpy(&a_tail, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b_tail, b + n - sizeof(Word), sizeof(Word));
  return a_head == b_head && a_tail == b_tail;
}

// Member names are a few bytes long: two overlapping loads each compare them
// without a loop or a call.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 8) return a == b;
  if (n >= 4) return ends_equal<std::uint32_t>(a.data(), b.data(), n);
  if (n >= 2) return ends_equal<std::uint16_t>(a.data(), b.data(), n);
  return n == 0 || a[0] == b[0];
}

// A feed writes its members in the same order row after row, so the search
// starts just after the previous match and usually succeeds at once.
template <class Row, std::size_t N>
std::size_t find_field(const std::array<Field<Row>, N>& fields, std::string_view key,
                       std::size_t from) {
  for (std::size_t n = 0; n < N; ++n) {
    const std::size_t i = from + n < N ? from + n : from + n - N;
    if (same_name(fields[i].name, key)) return i;
  }
  return N;
}

// Walks the members once: unknown names are skipped whatever they hold, a
// listed name seen twice rejects, required names are checked at the end.
template <class Row, std::size_t N>
bool decode_record(dom::element value, const Layout<Row, N>& layout, Row& row) {
  dom::object object;
  if (value.get_object().get(object)) return false;
  std::uint32_t seen = 0;
  std::size_t next = 0;
  for (dom::key_value_pair member : object) {
    const std::size_t i = find_field(layout.fields, member.key, next);
    if (i == N) continue;
    next = i + 1 < N ? i + 1 : 0;
    const std::uint32_t bit = 1u << i;
    if (seen & bit) return false;
    seen |= bit;
    if (!layout.fields[i].read(member.value, row)) return false;
  }
  if ((seen & layout.required) != layout.required) return false;
  // What the row held from an earlier message goes: only the members this
  // row left out, most often none or a few.
  constexpr std::uint32_t ALL = N == 32 ? ~0u : (1u << N) - 1;
  for (std::uint32_t missing = ~seen & ALL; missing != 0; missing &= missing - 1)
    layout.fields[std::countr_zero(missing)].clear(row);
  return true;
}

}  // namespace

// What one decoder keeps between messages. A message's rows, once applied,
// leave their vector behind; it waits here for the decoder's next message,
// which then decodes into storage it already has instead of asking the
// allocator for a large block every time.
struct MessageDecoder::State {
  DepthParser shallow, deep;
  std::vector<SymbolRow> spare_symbols;
  std::vector<AhRow> spare_ah;

  template <class Row>
  std::vector<Row>& spare_rows() {
    if constexpr (std::is_same_v<Row, SymbolRow>) {
      return spare_symbols;
    } else {
      return spare_ah;
    }
  }
};

namespace {

using State = MessageDecoder::State;

// A snapshot's vector is not kept: it would hold a whole market's worth.
constexpr std::size_t MAX_SPARE_ROWS = 1024;

void keep_rows_for_next(State& state, WsMessage& message) {
  std::visit(
      [&state](auto& m) {
        if constexpr (requires { m.symbols; }) {
          using Row = typename std::remove_reference_t<decltype(m.symbols)>::value_type;
          if (m.symbols.capacity() <= MAX_SPARE_ROWS) state.spare_rows<Row>() = std::move(m.symbols);
        }
      },
      message);
}

template <class Row, std::size_t N>
std::optional<std::vector<Row>> decode_rows(State& state, dom::element symbols,
                                            const Layout<Row, N>& layout) {
  dom::array array;
  if (symbols.get_array().get(array)) return std::nullopt;
  // The rows of the decoder's last message are decoded into again: their
  // texts keep their storage, which storing an update handed them.
  std::vector<Row> rows = std::exchange(state.spare_rows<Row>(), {});
  rows.resize(array.size());
  auto row = rows.begin();
  for (dom::element item : array) {
    if (!decode_record(item, layout, *row++)) return std::nullopt;
  }
  return rows;
}

template <class Message, class Row, std::size_t N>
std::optional<WsMessage> decode_data(State& state, dom::element symbols,
                                     const Layout<Row, N>& layout) {
  auto rows = decode_rows(state, symbols, layout);
  if (!rows) return std::nullopt;
  return WsMessage{Message{std::move(*rows)}};
}

std::optional<WsMessage> decode_root(State& state, dom::element root) {
  dom::object object;
  if (root.get_object().get(object)) return std::nullopt;
  std::optional<std::string_view> type;
  dom::element symbols;
  int symbols_seen = 0;
  for (dom::key_value_pair member : object) {
    if (member.key == "type") {
      if (type || member.value.get_string().get(type.emplace())) return std::nullopt;
    } else if (member.key == "symbols") {
      // A ping does not list "symbols", so a repeat only counts for data tags.
      symbols = member.value;
      ++symbols_seen;
    }
  }
  if (!type) return std::nullopt;
  if (*type == "ping") return WsMessage{Ping{}};
  if (symbols_seen != 1) return std::nullopt;
  if (*type == "snapshot") return decode_data<Snapshot>(state, symbols, SYMBOL_LAYOUT);
  if (*type == "update") return decode_data<Update>(state, symbols, SYMBOL_LAYOUT);
  if (*type == "afterhours") return decode_data<AfterHoursGainers>(state, symbols, AH_LAYOUT);
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a literal is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) {
  std::size_t i = s.starts_with('-') ? 1 : 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < s.size() && s[i] == '.' && (++i, digits() == 0)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// An integer literal (no fraction or exponent) outside both the signed and
// the unsigned 64-bit range.
bool beyond_64_bits(std::string_view literal) {
  if (literal.find_first_of(".eE") != std::string_view::npos) return false;
  const bool negative = literal.front() == '-';
  const std::string_view digits = literal.substr(negative);
  std::uint64_t magnitude = 0;
  const auto ec = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec;
  return ec == std::errc::result_out_of_range || (negative && magnitude > std::uint64_t{1} << 63);
}

// The power of ten of a non-zero literal's leading digit, give or take one:
// enough to tell a value too large for a double from one too small for it.
long long decimal_magnitude(std::string_view literal) {
  const std::size_t start = literal.front() == '-' ? 1 : 0;
  const std::size_t e = std::min(literal.find_first_of("eE"), literal.size());
  long long exponent = 0;
  if (e < literal.size()) {
    std::string_view text = literal.substr(e + 1);
    const bool negative = text.front() == '-';
    if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
    // Beyond any double either way, and far enough from the integer's own limits
    // that adding the digits' count cannot overflow.
    constexpr long long BEYOND_ANY_DOUBLE = std::numeric_limits<long long>::max() / 2;
    if (std::from_chars(text.data(), text.data() + text.size(), exponent).ec != std::errc())
      exponent = BEYOND_ANY_DOUBLE;
    exponent = std::min(exponent, BEYOND_ANY_DOUBLE);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(literal.find('.'), e);
  const std::string_view integer = literal.substr(start, point - start);
  if (integer != "0") return static_cast<long long>(integer.size()) + exponent;
  const std::string_view fraction = literal.substr(std::min(point + 1, e), e - std::min(point + 1, e));
  return exponent - static_cast<long long>(fraction.find_first_not_of('0'));
}

// A number too large in magnitude for a double. The parser refuses these, and
// also reads values too small for a double as zero, which is right.
bool beyond_double(std::string_view literal) {
  double value = 0;
  const auto ec = std::from_chars(literal.data(), literal.data() + literal.size(), value).ec;
  return ec == std::errc::result_out_of_range && decimal_magnitude(literal) > 0;
}

// The parser refuses some number literals that JSON allows. Rewritten, the
// message decodes as the rules say:
// - a number beyond the range of a double becomes true, which an unlisted
//   member skips and every listed member rejects, as it must such a number;
// - an integer beyond 64 bits gets a ".0" suffix, which keeps its value but
//   makes it a floating-point literal: a number member then reads the
//   nearest double, while integer and count members still reject it.
// Returns nullopt when the text holds no such literal, that is when the
// number error is genuine.
std::optional<std::string> rewrite_out_of_range_numbers(std::string_view text) {
  constexpr std::string_view NUMBER_CHARS = "0123456789+-.eE";
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {  // skip the string, escapes included
      for (++i; i < text.size() && text[i] != '"'; ++i) i += text[i] == '\\';
      continue;
    }
    if (text[i] != '-' && !is_digit(text[i])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && NUMBER_CHARS.find(text[end]) != std::string_view::npos) ++end;
    const std::string_view literal = text.substr(i, end - i);
    if (is_json_number(literal)) {
      if (beyond_double(literal)) {
        out.append(text.substr(copied, i - copied)).append("true");
        copied = end;
      } else if (beyond_64_bits(literal)) {
        out.append(text.substr(copied, end - copied)).append(".0");
        copied = end;
      }
    }
    i = end - 1;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// Parses the whole text into root, taking the detours above for numbers out
// of range and for the deepest documents allowed. `storage` keeps a rewritten
// text alive.
bool parse_message(State& state, std::string_view text, std::string& storage,
                   dom::element& root) {
  dom::parser* parser = state.shallow.get(MAX_LEVELS);
  bool rewritten = false, deep = false;
  for (;;) {
    if (!parser) return false;
    const auto error = parser->parse(text.data(), text.size()).get(root);
    if (error == simdjson::NUMBER_ERROR && !rewritten) {
      auto again = rewrite_out_of_range_numbers(text);
      if (!again) return false;
      storage = std::move(*again);
      text = storage;
      rewritten = true;
    } else if (error == simdjson::DEPTH_ERROR && !deep) {
      parser = state.deep.get(MAX_LEVELS + 1);
      deep = true;
    } else {
      return !error && (!deep || within_levels(root, 1));
    }
  }
}

}  // namespace

MessageDecoder::MessageDecoder() : state_(std::make_unique<State>()) {}
MessageDecoder::~MessageDecoder() = default;
MessageDecoder::MessageDecoder(MessageDecoder&&) noexcept = default;
MessageDecoder& MessageDecoder::operator=(MessageDecoder&&) noexcept = default;

std::optional<WsMessage> MessageDecoder::decode(std::string_view text) {
  if (text.empty()) return std::nullopt;  // not JSON; its data() may also be null
  std::string storage;
  dom::element root;
  std::optional<WsMessage> message;
  if (parse_message(*state_, text, storage, root)) message = decode_root(*state_, root);
  if (text.size() >= LARGE_MESSAGE) {
    // The decoded rows own their texts: nothing refers to the parser's buffers.
    state_->shallow = DepthParser{};
    state_->deep = DepthParser{};
  }
  return message;
}

void MessageDecoder::apply(const AppHandle& app, std::string_view text) {
  auto message = decode(text);
  if (!message || std::holds_alternative<Ping>(*message)) return;
  const auto received = FeedClock::now();
  app->with_lock([&](App& a) {
    apply_decoded(a, std::move(*message), received);
    a.connection.data(received);
  });
  keep_rows_for_next(*state_, *message);
}

void MessageDecoder::apply_batch(const AppHandle& app, std::vector<WsMessage>& batch,
                                 FeedClock::time_point received) {
  if (batch.empty()) return;
  app->with_lock([&](App& a) {
    for (WsMessage& message : batch) apply_decoded(a, std::move(message), received);
    a.connection.data(received);
  });
  keep_rows_for_next(*state_, batch.back());
  batch.clear();
}

MessageDecoder& MessageDecoder::of_this_thread() {
  thread_local MessageDecoder decoder;
  return decoder;
}

std::optional<WsMessage> decode_ws_message(std::string_view text) {
  return MessageDecoder::of_this_thread().decode(text);
}

void apply_decoded(App& app, WsMessage&& message, FeedClock::time_point now) {
  // The map and the after-hours list note their own changes: a refill of
  // equal records still counts as one, since telling it apart would cost a
  // lookup per record for a message that comes once per connection.
  struct Apply {
    App& app;
    FeedClock::time_point now;
    void operator()(Snapshot& m) const {
      app.symbol_map.clear();  // keeps its storage for the next snapshot
      (*this)(m.symbols);
    }
    void operator()(Update& m) const { (*this)(m.symbols); }
    void operator()(std::vector<SymbolRow>& rows) const {
      app.symbol_map.insert_or_assign_all(rows, now);
    }
    // The old list goes back into the message, so it is freed by whoever
    // drops the message, outside the lock.
    void operator()(AfterHoursGainers& m) const { app.ah_rows.replace(m.symbols); }
    void operator()(Ping&) const {}
  };
  std::visit(Apply{app, now}, message);
}

void apply_ws_message(const AppHandle& app, std::string_view text) {
  MessageDecoder::of_this_thread().apply(app, text);
}

}  // namespace tickvane::core
