/*
 * Checks that JSON messages decode into typed variants and that applying them changes the shared
 * App's market data as intended. Message texts are assembled from lists of raw JSON members, so a
 * test can alter, drop or corrupt one member of an otherwise valid record. One table of bad
 * messages is used twice: the decoder must return nothing for each, and applying them must leave
 * the stored rows unchanged. Accepted rows are compared as whole records against a hand-written
 * twin of the source list, so those two have to be changed together. Later tests send several
 * messages in a row, because leftovers from an earlier one must not reach the next.
 */
#include "core/ws_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tickvane::core {
namespace {

// ---- building messages

using Members = std::vector<std::pair<std::string, std::string>>;  // name, JSON value

// Values are raw JSON text, so strings carry their own quotes. symbol_row() repeats these values
// by hand and must follow any change here.
const Members SYMBOL = {
    {"sym", R"("AAPL")"}, {"name", R"("Apple Inc.")"}, {"last", "189.5"},
    {"chg", "1.25"},      {"vol", "52000000"},         {"rvol", "1.4"},
    {"float", "15500000000"}, {"gap", "0.3"},          {"hod", "190.1"},
    {"hodc", "3"},        {"dvol", "9854000000.0"},    {"mcap", "2950000000000.0"},
    {"sector", R"("Technology")"}, {"tc", "412345"},   {"vpm", "130000"},
};

// Unlike SYMBOL this list has "prev", and it lacks members such as "hod" and "tc". That is why a
// SYMBOL record inside an after-hours message is rejected.
const Members AH = {
    {"sym", R"("NVDA")"}, {"name", R"("NVIDIA Corp")"}, {"last", "481.2"}, {"prev", "470.0"},
    {"chg", "2.38"},      {"vol", "1200000"},           {"dvol", "577440000.0"},
};

// Joins the members in list order without escaping or checking them, so malformed values reach the
// decoder exactly as written.
std::string object(const Members& members) {
  std::string out = "{";
  for (const auto& [name, value] : members) {
    // Before the first member the text is only the opening brace, so a length of 1 means no comma;
    // an empty list gives {}.
    if (out.size() > 1) out += ',';
    out += '"' + name + "\":" + value;
  }
  return out + '}';
}

// Replaces the member's value in place, or appends the member.
Members with(Members m, const std::string& name, const std::string& value) {
  for (auto& member : m) {
    if (member.first == name) {
      // The value is pasted in as it stands, so it can smuggle in a second member: "vol" with the
      // value 1,"vol":1 renders as "vol":1,"vol":1. The tables repeat a name this way, since the
      // list itself is searched by name and would only be overwritten.
      member.second = value;
      return m;
    }
  }
  m.emplace_back(name, value);
  return m;
}

// Takes the list by value, so the shared constants stay intact; a name that is not in the list
// changes nothing.
Members without(Members m, const std::string& name) {
  std::erase_if(m, [&](const auto& member) { return member.first == name; });
  return m;
}

// `rows` is the inside of the array, already joined with commas; an empty string gives
// "symbols":[], which is a valid message.
std::string message(const std::string& type, const std::string& rows) {
  return R"({"type":")" + type + R"(","symbols":[)" + rows + "]}";
}
std::string snapshot(const std::string& rows) { return message("snapshot", rows); }
std::string afterhours(const std::string& rows) { return message("afterhours", rows); }

// The record SYMBOL decodes to.
SymbolRow symbol_row() {
  SymbolRow r;
  r.sym = "AAPL";
  r.name = "Apple Inc.";
  r.last = 189.5;
  r.chg = 1.25;
  r.vol = 52000000;
  r.rvol = 1.4;
  r.float_shares = 15500000000;
  r.gap = 0.3;
  r.hod = 190.1;
  r.hodc = 3;
  r.dvol = 9854000000.0;
  r.mcap = 2950000000000.0;
  r.sector = "Technology";
  r.tc = 412345;
  r.vpm = 130000;
  return r;
}

// Fields of the only row of a decoded snapshot.
SymbolRow only_snapshot_row(const std::string& text) {
  auto decoded = decode_ws_message(text);
  EXPECT_TRUE(decoded.has_value()) << text;
  // EXPECT_TRUE records a failure but does not stop, so this return keeps the code from reading an
  // absent value. A variant other than Snapshot is not reported here; it shows when the caller
  // compares the default row with a filled one.
  if (!decoded || !std::holds_alternative<Snapshot>(*decoded)) return {};
  const auto& rows = std::get<Snapshot>(*decoded).symbols;
  EXPECT_EQ(rows.size(), 1u) << text;
  // Returns a copy, because `rows` refers into `decoded`, which ends with this function.
  return rows.empty() ? SymbolRow{} : rows.front();
}

// `levels` containers one inside the other, arrays or objects; the innermost
// holds `inner`, or nothing when it is empty.
std::string nested(int levels, bool objects, const std::string& inner) {
  std::string open, close;
  // Counts from 1 because the return statement adds the innermost container itself: nested(3,
  // false, "1") opens two brackets here and gives [[[1]]]. With objects the same call gives
  // {"a":{"a":{"a":1}}}.
  for (int i = 1; i < levels; ++i) {
    open += objects ? R"({"a":)" : "[";
    close += objects ? "}" : "]";
  }
  if (objects) return open + "{" + (inner.empty() ? "" : R"("a":)" + inner) + "}" + close;
  return open + "[" + inner + "]" + close;
}

// ---- rejection

struct Rejected {
  // Printed when a case fails. It points at string literals, which outlive the table.
  const char* why;
  std::string text;
};

std::vector<Rejected> rejected_messages() {
  const std::string row = object(SYMBOL);
  // Where a record is at fault, it starts from a complete one and breaks a single thing, so only
  // the named rule can reject it. For the name-case rows the correct member is removed first: the
  // misspelt one counts as unknown and is skipped, which leaves a required member missing. Integer
  // members are judged by how they are written as well as by value, so 5.0 and 1e3 are refused
  // although both are whole. The range cases sit one past the limit, such as 4294967296 for a
  // 32-bit count.
  std::vector<Rejected> cases = {
      {"not JSON", "snapshot"},
      {"empty text", ""},
      {"white space only", " \n"},
      {"truncated", snapshot(row).substr(0, 40)},
      {"array at the top", "[" + snapshot(row) + "]"},
      {"string at the top", R"("ping")"},
      {"two objects", R"({"type":"ping"}{"type":"ping"})"},
      {"two objects with space", R"({"type":"ping"} {"type":"ping"})"},
      {"trailing character", R"({"type":"ping"} x)"},
      {"missing type", R"({"symbols":[]})"},
      {"type twice, same value", R"({"type":"ping","type":"ping"})"},
      {"type twice, different values", R"({"type":"update","symbols":[],"type":"snapshot"})"},
      {"type not a string", R"({"type":1,"symbols":[]})"},
      {"type null", R"({"type":null})"},
      {"capitalised tag", R"({"type":"Snapshot","symbols":[]})"},
      {"unknown tag", R"({"type":"trade","symbols":[]})"},
      {"symbols missing", R"({"type":"snapshot"})"},
      {"symbols null", R"({"type":"update","symbols":null})"},
      {"symbols an object", R"({"type":"snapshot","symbols":{}})"},
      {"symbols twice", R"({"type":"snapshot","symbols":[],"symbols":[]})"},
      {"Symbols capitalised", R"({"type":"snapshot","Symbols":[]})"},
      {"row not an object", snapshot(row + ",1")},
      {"row null", snapshot("null")},
      {"row as an array", snapshot(R"(["AAPL"])")},
      {"one bad row among good ones", snapshot(row + "," + object(with(SYMBOL, "vol", "1.5")))},
      {"member name case", snapshot(object(with(without(SYMBOL, "sym"), "Sym", R"("A")")))},
      {"member name case inside", snapshot(object(with(without(SYMBOL, "hodc"), "hoDc", "3")))},
      {"member name case at the end", snapshot(object(with(without(SYMBOL, "dvol"), "dvoL", "1")))},
      {"two-byte member name case", snapshot(object(with(without(SYMBOL, "tc"), "tC", "1")))},
      {"listed member twice", snapshot(object(with(SYMBOL, "vol", "1,\"vol\":1")))},
      {"optional member twice", snapshot(object(with(SYMBOL, "name", "null,\"name\":null")))},
      {"integer with fraction", snapshot(object(with(SYMBOL, "vol", "5.0")))},
      {"integer with exponent", snapshot(object(with(SYMBOL, "tc", "1e3")))},
      {"integer above int64", snapshot(object(with(SYMBOL, "vpm", "9223372036854775808")))},
      {"integer below int64", snapshot(object(with(SYMBOL, "vol", "-9223372036854775809")))},
      {"integer beyond 64 bits", snapshot(object(with(SYMBOL, "vol", "123456789012345678901")))},
      {"integer as string", snapshot(object(with(SYMBOL, "vol", R"("5")")))},
      {"optional integer with fraction", snapshot(object(with(SYMBOL, "float", "1000000.0")))},
      {"count negative", snapshot(object(with(SYMBOL, "hodc", "-1")))},
      {"count above 32 bits", snapshot(object(with(SYMBOL, "hodc", "4294967296")))},
      {"count with fraction", snapshot(object(with(SYMBOL, "hodc", "1.0")))},
      {"number too large", snapshot(object(with(SYMBOL, "last", "1e400")))},
      {"number too small", snapshot(object(with(SYMBOL, "chg", "-1e400")))},
      {"number as string", snapshot(object(with(SYMBOL, "last", R"("1.5")")))},
      {"number as boolean", snapshot(object(with(SYMBOL, "dvol", "true")))},
      {"number as object", snapshot(object(with(SYMBOL, "hod", "{}")))},
      {"text as boolean", snapshot(object(with(SYMBOL, "sym", "true")))},
      {"optional text as number", snapshot(object(with(SYMBOL, "sector", "5")))},
      {"required member null", snapshot(object(with(SYMBOL, "last", "null")))},
      {"invalid UTF-8 in a name", snapshot(object(with(SYMBOL, "name", "\"\xff\"")))},
      {"after-hours change missing", afterhours(object(without(AH, "chg")))},
      {"after-hours change null", afterhours(object(with(AH, "chg", "null")))},
      {"after-hours row with a bad member", afterhours(object(with(AH, "prev", R"("x")")))},
      {"symbol row in an after-hours message", afterhours(row)},
      {"integer out of range in a listed member", snapshot(object(with(SYMBOL, "vol", "1e400")))},
      {"count out of range", snapshot(object(with(SYMBOL, "hodc", "1e400")))},
      {"huge number for text", snapshot(object(with(SYMBOL, "sym", "1e400")))},
      {"huge number for optional text", snapshot(object(with(SYMBOL, "name", "-1e400")))},
      {"huge number for an after-hours member", afterhours(object(with(AH, "prev", "2e308")))},
      {"huge integer for a number", snapshot(object(with(SYMBOL, "dvol", "1" + std::string(400, '0'))))},
      {"huge number as the type", R"({"type":1e400})"},
      {"huge number as symbols", R"({"type":"update","symbols":1e400})"},
      {"huge number at the top", "1e400"},
      {"not a JSON number, unknown member", snapshot(object(with(SYMBOL, "x", "1.e400")))},
      {"leading zero, unknown member", snapshot(object(with(SYMBOL, "x", "01e400")))},
  };
  // The required members of a symbol row. The other seven may be missing or null, which
  // OptionalMembersMissingOrNullAreNone covers, so adding one of them here would make the test
  // fail.
  for (const char* name : {"sym", "last", "vol", "hod", "hodc", "dvol", "tc", "vpm"}) {
    cases.push_back({name, snapshot(object(without(SYMBOL, name)))});
  }
  // "chg" is required here although it is optional in a symbol row; the table above already has
  // its cases. "name" is left out because an after-hours row may go without it.
  for (const char* name : {"sym", "last", "prev", "vol", "dvol"}) {
    cases.push_back({name, afterhours(object(without(AH, name)))});
  }
  return cases;
}

TEST(DecodeWsMessage, RejectsEveryMessageThatBreaksARule) {
  for (const auto& c : rejected_messages()) {
    EXPECT_FALSE(decode_ws_message(c.text).has_value()) << c.why << ": " << c.text;
  }
}

// Both lists are filled first, so a rejected message that cleared or replaced either of them would
// show.
TEST(ApplyWsMessage, RejectedMessagesLeaveTheAppUntouched) {
  auto app = make_shared_app(100);
  apply_ws_message(app, snapshot(object(SYMBOL) + "," + object(with(SYMBOL, "sym", R"("MSFT")"))));
  apply_ws_message(app, afterhours(object(AH)));
  // Copies both containers while the lock is held; the comparisons below need a state that later
  // messages cannot alter.
  const auto before = app->with_lock([](App& a) { return std::pair(a.symbol_map, a.ah_rows); });
  // Without this check a setup that stored nothing would compare empty with empty and pass.
  ASSERT_EQ(before.first.size(), 2u);

  for (const auto& c : rejected_messages()) {
    // The App is not reset between cases, so one message that slips through can make the cases
    // after it fail too; the first failure reported is the one to follow.
    apply_ws_message(app, c.text);
    app->with_lock([&](App& a) {
      EXPECT_EQ(a.symbol_map, before.first) << c.why;
      EXPECT_EQ(a.ah_rows, before.second) << c.why;
    });
  }
}

// ---- acceptance and values

TEST(DecodeWsMessage, ReadsEveryMemberOfAFullRow) {
  EXPECT_EQ(only_snapshot_row(snapshot(object(SYMBOL))), symbol_row());
}

TEST(DecodeWsMessage, ValueKindsAtTheirLimits) {
  struct Case {
    const char* member;
    std::string value;
    SymbolRow expected;
  };
  // Starts from the full record and changes one field, so each case also checks that the
  // neighbouring members are still read correctly.
  auto expect = [](auto set) {
    SymbolRow r = symbol_row();
    set(r);
    return r;
  };
  const std::vector<Case> cases = {
      {"last", "5", expect([](SymbolRow& r) { r.last = 5.0; })},
      {"last", "-3", expect([](SymbolRow& r) { r.last = -3.0; })},
      {"last", "1e-400", expect([](SymbolRow& r) { r.last = 0.0; })},
      {"last", "18446744073709551615", expect([](SymbolRow& r) { r.last = 18446744073709551615.0; })},
      {"last", "18446744073709551616", expect([](SymbolRow& r) { r.last = 18446744073709551616.0; })},
      {"chg", "-123456789012345678901234567890",
       expect([](SymbolRow& r) { r.chg = -123456789012345678901234567890.0; })},
      {"vol", "9223372036854775807", expect([](SymbolRow& r) { r.vol = INT64_MAX; })},
      {"vol", "-9223372036854775808", expect([](SymbolRow& r) { r.vol = INT64_MIN; })},
      {"tc", "-0", expect([](SymbolRow& r) { r.tc = 0; })},
      {"hodc", "0", expect([](SymbolRow& r) { r.hodc = 0; })},
      {"hodc", "4294967295", expect([](SymbolRow& r) { r.hodc = 4294967295u; })},
      {"float", "-7", expect([](SymbolRow& r) { r.float_shares = -7; })},
      {"name", R"("Caf\u00e9 \"Z\"")", expect([](SymbolRow& r) { r.name = "Caf\xc3\xa9 \"Z\""; })},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(only_snapshot_row(snapshot(object(with(SYMBOL, c.member, c.value)))), c.expected)
        << c.member << ": " << c.value;
  }
}

TEST(DecodeWsMessage, IntegersBeyond64BitsLeaveTextsAlone) {
  // Digits inside a string, even after an escaped quote, are not a number.
  const Members m = with(with(SYMBOL, "name", R"("q\"12345678901234567890123 \\")"), "big",
                         "-123456789012345678901234");
  SymbolRow expected = symbol_row();
  // The text ends in an escaped backslash, so the quote after it closes the string. Code that took
  // that quote for an escaped one would lose track of where the strings begin and end. "big" is
  // unlisted and leaves no trace in the row.
  expected.name = R"(q"12345678901234567890123 \)";
  EXPECT_EQ(only_snapshot_row(snapshot(object(m))), expected);
}

TEST(DecodeWsMessage, OptionalMembersMissingOrNullAreNone) {
  for (const char* name : {"name", "chg", "rvol", "float", "gap", "mcap", "sector"}) {
    // Leaving a member out and sending null must give the same record, so both forms are compared
    // with one expectation.
    for (const auto& members : {without(SYMBOL, name), with(SYMBOL, name, "null")}) {
      const SymbolRow row = only_snapshot_row(snapshot(object(members)));
      SymbolRow expected = symbol_row();
      // A std::string makes the comparisons below compare characters; on the bare pointer, ==
      // would compare addresses.
      const std::string n = name;
      if (n == "name") expected.name.reset();
      if (n == "chg") expected.chg.reset();
      if (n == "rvol") expected.rvol.reset();
      if (n == "float") expected.float_shares.reset();
      if (n == "gap") expected.gap.reset();
      if (n == "mcap") expected.mcap.reset();
      if (n == "sector") expected.sector.reset();
      EXPECT_EQ(row, expected) << object(members);
    }
  }
}

TEST(DecodeWsMessage, AcceptsLayoutsTheRulesAllow) {
  const std::string row = object(SYMBOL);
  // Holds a nested "sym" with a number as its value. Taken for the record's own member it would
  // reject the row, so this shows that names count only at the record's own level.
  const std::string deep_unknown =
      R"({"x":[1,{"y":null,"z":[true,"s",{"sym":5}]}],"extra":123456789012345678901234})";
  // All of these must decode to the same row. With "type" last, the rows come before the tag that
  // says what they are, so the decoder cannot depend on member order. An unknown member may appear
  // twice, although a listed one may not.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"type last", R"({"symbols":[)" + row + R"(],"type":"snapshot"})"},
      {"line feed after", snapshot(row) + "\n"},
      {"carriage return and line feed after", snapshot(row) + "\r\n"},
      {"white space around", " \t\n" + snapshot(row) + " \t\r\n"},
      {"members reversed", snapshot(object(Members(SYMBOL.rbegin(), SYMBOL.rend())))},
      {"unknown member in a row", snapshot(object(with(SYMBOL, "news", deep_unknown)))},
      {"unknown member twice in a row",
       snapshot(object(with(with(SYMBOL, "x", "1,\"x\":2"), "y", "[]")))},
      {"unknown members in the message",
       R"({"seq":1,"type":"snapshot","meta":)" + deep_unknown + R"(,"symbols":[)" + row + "]}"},
  };
  for (const auto& [why, text] : cases) {
    EXPECT_EQ(only_snapshot_row(text), symbol_row()) << why << ": " << text;
  }
}

// The message object is level 1; nesting to level 127 is accepted whatever
// the innermost container holds, and one level more is rejected.
TEST(DecodeWsMessage, NestingUpTo127Levels) {
  const std::string row = object(SYMBOL);
  struct Form {
    const char* what;
    bool objects;
    std::string inner;
  };
  // The innermost content varies because the limit counts containers only: a number or text inside
  // the deepest one must not add a level, and an empty one must not save a level.
  const Form forms[] = {{"empty arrays", false, ""},
                        {"arrays holding a number", false, "1"},
                        {"arrays holding a text and literals", false, R"("s",true,null)"},
                        {"empty objects", true, ""},
                        {"objects holding a number", true, "1"},
                        {"objects holding a text", true, R"("s")"}};
  for (const Form& f : forms) {
    // Two depths on each side of the limit, so that a limit off by one in either direction fails.
    for (const int levels : {126, 127, 128, 129}) {
      // Message (level 1) > member; message > symbols array > record > member.
      const std::string in_message = R"({"type":"snapshot","deep":)" +
                                     nested(levels - 1, f.objects, f.inner) +
                                     R"(,"symbols":[)" + row + "]}";
      // The message, its array and the record already take three levels. For 127 levels that
      // leaves 124 containers here, against 126 for the value placed directly in the message.
      const std::string in_record =
          snapshot(object(with(SYMBOL, "deep", nested(levels - 3, f.objects, f.inner))));
      for (const std::string& text : {in_message, in_record}) {
        const auto decoded = decode_ws_message(text);
        EXPECT_EQ(decoded.has_value(), levels <= 127) << f.what << ", " << levels << " levels";
        if (decoded) {
          // Accepting the depth is not enough: the row beside the skipped value must still be read
          // in full.
          EXPECT_EQ(std::get<Snapshot>(*decoded).symbols, std::vector{symbol_row()});
        }
      }
    }
  }
}

// An unlisted member is skipped whatever its value, numbers beyond the range
// of a double included; in a listed member such a number still rejects.
TEST(DecodeWsMessage, HugeNumbersInUnlistedMembersAreSkipped) {
  const std::string row = object(SYMBOL);
  // The numbers in "x" and "y" are valid JSON that a double or a 64-bit integer cannot hold. The
  // exponent cases go wrong if the decimal point is shifted carelessly: 12e9223372036854775807 is
  // 1.2 with an exponent of 9223372036854775808, one more than a signed 64-bit integer holds, and
  // 0.01 moves the negative exponent two below its start. The nested case uses 124 containers,
  // which puts the number at level 127.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"in the message", R"({"x":1e400,"type":"snapshot","symbols":[)" + row + "]}"},
      {"negative, after symbols", R"({"type":"snapshot","symbols":[)" + row + R"(],"x":-1E+400})"},
      {"in a row", snapshot(object(with(SYMBOL, "x", "1e400")))},
      {"deep in a row", snapshot(object(with(SYMBOL, "x", R"([1,{"y":[2e308,"1e400"]},-9e999])")))},
      {"huge integer in a row", snapshot(object(with(SYMBOL, "x", "1" + std::string(400, '0'))))},
      {"beside a 64-bit overflow", snapshot(object(with(with(SYMBOL, "x", "1e400"), "y",
                                                        "123456789012345678901234")))},
      {"at the deepest level", snapshot(object(with(SYMBOL, "x", nested(124, false, "1e400"))))},
      // Exponents at the edge of a 64-bit integer, and beyond it.
      {"largest 64-bit exponent", snapshot(object(with(SYMBOL, "x", "12e9223372036854775807")))},
      {"most negative 64-bit exponent",
       snapshot(object(with(SYMBOL, "x", "-0.01e-9223372036854775807")))},
      {"exponent beyond 64 bits", snapshot(object(with(SYMBOL, "x", "1e99999999999999999999")))},
  };
  for (const auto& [why, text] : cases) {
    EXPECT_EQ(only_snapshot_row(text), symbol_row()) << why << ": " << text;
  }
  // The skipping must hold for a message without rows as well.
  const auto ping = decode_ws_message(R"({"type":"ping","x":1e400})");
  ASSERT_TRUE(ping.has_value());
  EXPECT_TRUE(std::holds_alternative<Ping>(*ping));
}

TEST(DecodeWsMessage, PingWithOrWithoutOtherMembers) {
  // A ping makes no use of "symbols", so null, a number or a repeated member is accepted there,
  // though each of these rejects a snapshot or an update.
  for (const std::string text : {R"({"type":"ping"})", R"({"ts":1,"type":"ping","x":{}})",
                                 R"({"type":"ping","symbols":null,"symbols":5})"}) {
    auto decoded = decode_ws_message(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_TRUE(std::holds_alternative<Ping>(*decoded)) << text;
  }
}

TEST(DecodeWsMessage, EachTagGivesItsVariant) {
  const std::string sym = object(SYMBOL);
  auto update = decode_ws_message(message("update", sym + "," + sym));
  ASSERT_TRUE(update.has_value());
  ASSERT_TRUE(std::holds_alternative<Update>(*update));
  // The decoder keeps both rows of the same symbol; duplicates are settled only when the message
  // is applied.
  EXPECT_EQ(std::get<Update>(*update).symbols, (std::vector{symbol_row(), symbol_row()}));

  // After-hours rows skip members of the other record, such as "hodc".
  const Members extra = with(with(AH, "hodc", "-1"), "name", "null");
  // The second row carries "hodc" as -1, which would reject a symbol row, so its acceptance shows
  // that the value is not even checked here.
  auto ah = decode_ws_message(afterhours(object(AH) + "," + object(extra)));
  ASSERT_TRUE(ah.has_value());
  ASSERT_TRUE(std::holds_alternative<AfterHoursGainers>(*ah));
  // Filled by position, so reordering the fields of AhRow would change what this row means.
  const AhRow nvda{"NVDA", "NVIDIA Corp", 481.2, 470.0, 2.38, 1200000, 577440000.0};
  AhRow unnamed = nvda;
  unnamed.name.reset();
  EXPECT_EQ(std::get<AfterHoursGainers>(*ah).symbols, (std::vector{nvda, unnamed}));

  // An empty array is a valid message with no rows, unlike a missing or null "symbols".
  auto empty = decode_ws_message(snapshot(""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(std::get<Snapshot>(*empty).symbols.empty());
}

// A default string_view has a null data pointer, which the empty std::string in the rejection
// table does not have, so this is a separate case.
TEST(DecodeWsMessage, RejectsAnEmptyView) {
  EXPECT_FALSE(decode_ws_message(std::string_view()).has_value());
}

// The text breaks off inside the array, so the parse fails midway, after the tag has been read.
TEST(DecodeWsMessage, DecodesAfreshAfterARejection) {
  // A failed parse must leave the reused parser fit for the next message.
  EXPECT_FALSE(decode_ws_message(R"({"type":"snapshot","symbols":[)").has_value());
  EXPECT_EQ(only_snapshot_row(snapshot(object(SYMBOL))), symbol_row());
}

TEST(DecodeWsMessage, DecodesAfreshAfterAWholeMarket) {
  // A message this long leaves the parser's grown buffers behind it; the next one, small
  // or long, accepted or not, decodes as ever.
  std::string rows;
  // Adds rows until they alone reach LARGE_MESSAGE, so the complete text is longer still.
  // Numbering the symbols S0, S1 and so on keeps them distinct.
  for (int i = 0; rows.size() < LARGE_MESSAGE; ++i)
    rows += (i ? "," : "") + object(with(SYMBOL, "sym", "\"S" + std::to_string(i) + '"'));
  const std::string whole = snapshot(rows);
  // The second round meets the large message again after small and failed ones, so the way back up
  // is tested too.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto market = decode_ws_message(whole);
    ASSERT_TRUE(market.has_value());
    const auto& symbols = std::get<Snapshot>(*market).symbols;
    // Rows are about as long as object(SYMBOL), so the count is near LARGE_MESSAGE divided by that
    // length; half of it leaves room for symbol names of other lengths.
    EXPECT_GT(symbols.size(), LARGE_MESSAGE / object(SYMBOL).size() / 2);
    EXPECT_EQ(symbols.front().sym, "S0");
    EXPECT_EQ(only_snapshot_row(snapshot(object(SYMBOL))), symbol_row());
    // Dropping only the final brace makes the parse fail at the very end, after the whole market
    // has been read.
    EXPECT_FALSE(decode_ws_message(whole.substr(0, whole.size() - 1)).has_value());
    EXPECT_EQ(only_snapshot_row(snapshot(object(SYMBOL))), symbol_row());
  }
}

// ---- applying to the shared App

std::string symbol(const std::string& sym, const std::string& last) {
  // `sym` gets its quotes here, while `last` is pasted in as a JSON number.
  return object(with(with(SYMBOL, "sym", '"' + sym + '"'), "last", last));
}

// Copies symbols and prices out under the lock, so the result stays valid once the lock is
// released.
std::vector<std::pair<std::string, double>> prices(const AppHandle& app) {
  return app->with_lock([](App& a) {
    std::vector<std::pair<std::string, double>> out;
    for (const SymbolRow& row : a.symbol_map) {
      // Looking a row up by its symbol must lead to that same row in storage, not an equal copy;
      // this catches a lookup that has come apart from the rows after a replacement.
      EXPECT_EQ(a.symbol_map.find(row.sym), &row);
      out.emplace_back(row.sym, row.last);
    }
    // Sorted so that the tests do not depend on the order in which the map stores its rows.
    std::sort(out.begin(), out.end());
    return out;
  });
}

using Prices = std::vector<std::pair<std::string, double>>;

TEST(ApplyWsMessage, SnapshotReplacesAllSymbolsAndLaterDuplicateWins) {
  auto app = make_shared_app(100);
  apply_ws_message(app, snapshot(symbol("OLD", "1") + "," + symbol("KEEP", "2")));
  apply_ws_message(app, snapshot(symbol("A", "1") + "," + symbol("KEEP", "3") + "," +
                                 symbol("A", "4")));
  // OLD is gone because the second snapshot lacks it, KEEP has its new price, and the second A, 4,
  // beats the first, 1.
  EXPECT_EQ(prices(app), (Prices{{"A", 4.0}, {"KEEP", 3.0}}));

  apply_ws_message(app, snapshot(""));
  EXPECT_TRUE(prices(app).empty());
}

TEST(ApplyWsMessage, SnapshotKeepsTheMapsStorage) {
  auto app = make_shared_app(100);
  std::string rows;
  for (int i = 0; i < 500; ++i) rows += (i ? "," : "") + symbol("S" + std::to_string(i), "1");
  apply_ws_message(app, snapshot(rows));
  const auto capacity = app->with_lock([](App& a) { return a.symbol_map.capacity(); });
  // Going from 500 symbols to one must reuse the storage, so the capacity read before has to be
  // unchanged afterwards.
  apply_ws_message(app, snapshot(symbol("ONE", "1")));
  app->with_lock([&](App& a) {
    EXPECT_EQ(a.symbol_map.size(), 1u);
    EXPECT_EQ(a.symbol_map.capacity(), capacity);
  });
}

TEST(ApplyWsMessage, UpdateReplacesWholeRecordsAndKeepsOthers) {
  auto app = make_shared_app(100);
  apply_ws_message(app, snapshot(symbol("AAPL", "1") + "," + symbol("MSFT", "2")));
  // AAPL had an rvol of 1.4 from the snapshot and this update omits it. The stored record must
  // lose it, since an update replaces a record rather than merging into it. NEW comes twice and
  // the later price, 6, stays.
  apply_ws_message(app, message("update", object(without(with(SYMBOL, "last", "7"), "rvol")) +
                                              "," + symbol("NEW", "5") + "," + symbol("NEW", "6")));
  EXPECT_EQ(prices(app), (Prices{{"AAPL", 7.0}, {"MSFT", 2.0}, {"NEW", 6.0}}));
  app->with_lock([](App& a) {
    // Guards the dereference of find() below. A failing ASSERT leaves only the lambda, so the test
    // goes on after it.
    ASSERT_TRUE(a.symbol_map.contains("AAPL"));
    EXPECT_FALSE(a.symbol_map.find("AAPL")->rvol.has_value());
  });

  // An empty update changes nothing, whereas an empty snapshot removes all symbols.
  apply_ws_message(app, message("update", ""));
  EXPECT_EQ(prices(app).size(), 3u);
}

// A thread decodes each message into the rows its last one left: nothing of
// an earlier row may show through, whichever members come, go or turn null.
TEST(ApplyWsMessage, EachUpdateStoresOnlyWhatItSays) {
  struct Step {
    const char* what;
    Members members;
    SymbolRow want;
  };
  SymbolRow bare = symbol_row();
  bare.name.reset();
  bare.chg.reset();
  bare.rvol.reset();
  bare.float_shares.reset();
  bare.gap.reset();
  bare.mcap.reset();
  bare.sector.reset();
  Members nulls = SYMBOL;
  for (const char* name : {"name", "chg", "rvol", "float", "gap", "mcap", "sector"})
    nulls = with(nulls, name, "null");
  Members short_texts = with(with(SYMBOL, "name", R"("A")"), "sector", R"("T")");
  SymbolRow short_row = symbol_row();
  short_row.name = "A";
  short_row.sector = "T";
  Members bare_members = SYMBOL;
  for (const char* name : {"name", "chg", "rvol", "float", "gap", "mcap", "sector"})
    bare_members = without(bare_members, name);
  // The order matters. Both steps without optional values follow a full one, so anything left in a
  // reused row would show, and the last step goes from one-letter texts back to longer ones.
  const Step steps[] = {
      {"every member", SYMBOL, symbol_row()},
      {"only the required members", bare_members, bare},
      {"every member again", SYMBOL, symbol_row()},
      {"every optional member null", nulls, bare},
      {"shorter texts", short_texts, short_row},
      {"longer texts again", SYMBOL, symbol_row()},
  };
  auto app = make_shared_app(100);
  apply_ws_message(app, snapshot(object(SYMBOL)));
  for (const Step& step : steps) {
    // Two rows a message, so that the thread's rows are reused by another symbol too.
    const Members other = with(step.members, "sym", R"("MSFT")");
    apply_ws_message(app, message("update", object(step.members) + "," + object(other)));
    // The second row differs from the first only in its symbol, so its expectation is the same
    // record with that one field changed.
    SymbolRow other_want = step.want;
    other_want.sym = "MSFT";
    app->with_lock([&](App& a) {
      ASSERT_TRUE(a.symbol_map.contains("AAPL") && a.symbol_map.contains("MSFT")) << step.what;
      EXPECT_EQ(*a.symbol_map.find("AAPL"), step.want) << step.what;
      EXPECT_EQ(*a.symbol_map.find("MSFT"), other_want) << step.what;
    });
  }
}

TEST(ApplyWsMessage, AfterHoursReplacesTheListInOrder) {
  auto app = make_shared_app(100);
  const std::string a = object(with(AH, "sym", R"("A")"));
  const std::string b = object(with(AH, "sym", R"("B")"));
  // Reads the list in stored order without sorting, because the order is part of what is tested.
  auto syms = [&] {
    return app->with_lock([](App& s) {
      std::vector<std::string> out;
      for (const auto& r : s.ah_rows) out.push_back(r.sym);
      return out;
    });
  };
  apply_ws_message(app, afterhours(a + "," + b));
  apply_ws_message(app, afterhours(b + "," + a + "," + b));
  // Unlike the symbol map, this list is not keyed by symbol: B was sent twice and stays twice, in
  // the order of the message.
  EXPECT_EQ(syms(), (std::vector<std::string>{"B", "A", "B"}));
  apply_ws_message(app, afterhours(""));
  EXPECT_TRUE(syms().empty());
}

TEST(ApplyWsMessage, TouchesOnlyTheMarketData) {
  auto app = make_shared_app(25);
  app->with_lock([](App& a) {
    a.tab = 3;
    a.scroll = 40;
    a.search_query = "ap";
    a.search_mode = true;
    a.connection.opened(FeedClock::time_point{});
  });
  // One message of each kind. The snapshot has to come before the update, because it would
  // otherwise remove B and the count below would be 1.
  for (const std::string& text : {snapshot(symbol("A", "1")), message("update", symbol("B", "1")),
                                  afterhours(object(AH)), std::string(R"({"type":"ping"})")}) {
    apply_ws_message(app, text);
  }
  app->with_lock([](App& a) {
    EXPECT_EQ(a.tab, 3u);
    EXPECT_EQ(a.scroll, 40u);
    EXPECT_EQ(a.search_query, "ap");
    EXPECT_TRUE(a.search_mode);
    EXPECT_TRUE(a.connected());
    EXPECT_EQ(a.max_rows, 25u);
    // A from the snapshot and B from the update, plus one after-hours row: this proves the
    // messages were applied, so the unchanged fields above mean something.
    EXPECT_EQ(a.symbol_map.size(), 2u);
    EXPECT_EQ(a.ah_rows.size(), 1u);
  });
}

}  // namespace
}  // namespace tickvane::core
