/*
 * Checks the bytes Writer produces in two ways. Small fixed cases compare them with exact escape
 * strings, which pins down when a cursor move or a pen change is sent and how short it is. Random
 * edits are judged by their effect instead: the output is replayed through VirtualTerminal, or
 * written to a file for a pyte script, and the resulting screen must equal the buffer. Throughout,
 * a full draw comes before the diffs, since a diff builds on the screen, cursor and pen left by
 * earlier output.
 */
#include "ui/term/writer.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vt.hpp"
#include "ui/term/screen.hpp"

namespace tickvane::term {
namespace {

using testing::VirtualTerminal;

constexpr Rect SCREEN{0, 0, 20, 6};

// A writer that has drawn `shown` in full, so its pen and cursor are known.
struct Drawn {
  Writer writer;
  Buffer shown{SCREEN};
  std::string bytes;

  // The full draw of a blank buffer leaves the pen at its defaults, which is why the expected
  // strings of the move tests contain no SGR.
  Drawn() { writer.full(shown, bytes); }

  // The bytes that turn the screen into `next`.
  std::string change_to(const Buffer& next) {
    std::string out;
    writer.diff(shown, next, out);
    // Keeps shown equal to what the terminal now displays, so calls can be chained and each diff
    // starts from the last one.
    shown = next;
    return out;
  }
};

TEST(Writer, UnchangedFrameWritesNothing) {
  Drawn d;
  Buffer same = d.shown;
  EXPECT_EQ(d.change_to(same), "");
  same.set_string(0, 0, "x", 1, {});
  same.set_string(0, 0, " ", 1, {});  // changed and changed back
  EXPECT_EQ(d.change_to(same), "");
}

TEST(Writer, FullDrawAssumesNothingAboutTheTerminal) {
  Buffer back(SCREEN);
  back.set_string(2, 1, "héllo 日本", 20, Style{colors::Cyan, std::nullopt, ATTR_NONE});
  std::string out;
  Writer writer;
  writer.full(back, out);

  VirtualTerminal vt(SCREEN.width, SCREEN.height);
  // Leftover colours and attributes that back does not use: if full relied on the pen it found,
  // the blank cell (0,0) would already differ in style.
  vt.set_pen(colors::Red, colors::Green, ATTR_BOLD | ATTR_UNDERLINED);
  vt.feed(out);
  EXPECT_EQ(first_mismatch(vt, back), "");
  EXPECT_TRUE(vt.problems().empty()) << vt.problems().front();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("\x1b[1;1H\x1b[0m", 0), 0u) << "starts from a known place and pen";
}

// The cells in changed are 0-based (x, y), while the escapes in expected are 1-based with the row
// first: {9, 4} becomes ESC[5;10H.
struct MoveCase {
  const char* name;
  std::vector<std::pair<int, int>> changed;  // cells set to "x", in writing order
  std::string expected;
};

// GoogleTest finds this overload by argument type and shows the case name in failures instead of a
// dump of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class WriterMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(WriterMoves, MovesOnlyWhenNeeded) {
  Drawn d;
  Buffer next = d.shown;
  for (auto [x, y] : GetParam().changed) {
    next.set_string(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), "x", 1, {});
  }
  EXPECT_EQ(d.change_to(next), GetParam().expected);
}

// Printing moves the cursor one column right, so a neighbour needs no escape. A gap on the same
// row needs just the column: x = 7 is ESC[8G. The lambda at the end turns each case name into a
// test name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterMoves,
    ::testing::Values(MoveCase{"one_cell", {{9, 4}}, "\x1b[5;10Hx"},
                      MoveCase{"neighbours_need_no_move", {{3, 2}, {4, 2}, {5, 2}}, "\x1b[3;4Hxxx"},
                      MoveCase{"gap_on_a_row_uses_cha", {{3, 2}, {7, 2}}, "\x1b[3;4Hx\x1b[8Gx"},
                      MoveCase{"next_row_uses_cup", {{3, 2}, {0, 3}}, "\x1b[3;4Hx\x1b[4;1Hx"},
                      // After the last column the cursor waits to wrap: place the next cell absolutely.
                      MoveCase{"after_last_column", {{19, 1}, {0, 2}}, "\x1b[2;20Hx\x1b[3;1Hx"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PenCase {
  const char* name;
  Style before;  // the style of the whole screen first
  Style after;   // then one cell gets this
  std::string sgr;
};

void PrintTo(const PenCase& c, std::ostream* os) { *os << c.name; }

class WriterPen : public ::testing::TestWithParam<PenCase> {};

TEST_P(WriterPen, EmitsOnlyTheFieldsThatChange) {
  const auto& c = GetParam();
  Writer writer;
  Buffer first(SCREEN);
  // Gives every cell the same style, so the full draw ends with the pen in before and the diff has
  // to send only the step from before to after.
  first.set_style(SCREEN, c.before);
  std::string out;
  writer.full(first, out);

  Buffer next = first;
  // The fields are set directly so that whatever after leaves out falls back to the default
  // colour, and attributes are replaced, not added to. That lets a case switch things off.
  next.at(5, 5).fg = c.after.fg.value_or(Color{});
  next.at(5, 5).bg = c.after.bg.value_or(Color{});
  next.at(5, 5).attrs = c.after.add;
  out.clear();
  writer.diff(first, next, out);
  // Cell (5,5) is row 6, column 6 in the escape. Its glyph is still a space, so one space follows
  // the SGR even though only the style changed.
  EXPECT_EQ(out, "\x1b[6;6H" + c.sgr + " ");
}

const Style PLAIN{};
// Enough styling that undoing it piece by piece costs more than a reset. Going to a black
// background, "0;48;5;0" takes 8 characters against 18 for "22;24;27;39;48;5;0".
const Style EVERYTHING{colors::Red, colors::Stripe, ATTR_BOLD | ATTR_UNDERLINED | ATTR_REVERSED};

// Within one sequence the order is attributes, foreground, background, as in "1;4;38;5;6". Ansi
// colours 0 to 7 add to 30 or 40, and 8 to 15 use 90 or 100 plus the index less 8, so background
// 15 is 107.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterPen,
    ::testing::Values(
        PenCase{"fg_palette", PLAIN, {colors::Red, {}, ATTR_NONE}, "\x1b[38;5;1m"},
        PenCase{"fg_white", PLAIN, {colors::White, {}, ATTR_NONE}, "\x1b[38;5;15m"},
        PenCase{"bg_palette", PLAIN, {{}, colors::DarkGray, ATTR_NONE}, "\x1b[48;5;8m"},
        PenCase{"bg_stripe", PLAIN, {{}, colors::Stripe, ATTR_NONE}, "\x1b[48;2;20;20;28m"},
        PenCase{"bold", PLAIN, {{}, {}, ATTR_BOLD}, "\x1b[1m"},
        PenCase{"fg_and_attrs_in_one", PLAIN, {colors::Cyan, {}, ATTR_BOLD | ATTR_UNDERLINED},
                "\x1b[1;4;38;5;6m"},
        PenCase{"fg_back_to_default", {colors::Yellow, colors::Black, ATTR_NONE},
                {{}, colors::Black, ATTR_NONE}, "\x1b[39m"},
        PenCase{"bg_back_to_default", {colors::Green, colors::Stripe, ATTR_NONE},
                {colors::Green, {}, ATTR_NONE}, "\x1b[49m"},
        PenCase{"bg_only_keeps_fg", {colors::Green, colors::Black, ATTR_NONE},
                {colors::Green, colors::Stripe, ATTR_NONE}, "\x1b[48;2;20;20;28m"},
        PenCase{"bold_off", {colors::Green, {}, ATTR_BOLD}, {colors::Green, {}, ATTR_NONE}, "\x1b[22m"},
        PenCase{"underline_off", {colors::Red, {}, ATTR_UNDERLINED}, {colors::Red, {}, ATTR_NONE},
                "\x1b[24m"},
        PenCase{"reversed", {colors::White, {}, ATTR_BOLD}, {colors::White, {}, ATTR_BOLD | ATTR_REVERSED},
                "\x1b[7m"},
        PenCase{"reversed_off", {colors::White, {}, ATTR_BOLD | ATTR_REVERSED}, {colors::White, {}, ATTR_BOLD},
                "\x1b[27m"},
        PenCase{"reset_when_shorter", EVERYTHING, PLAIN, "\x1b[0m"},
        PenCase{"reset_then_reemit", EVERYTHING, {{}, colors::Black, ATTR_NONE}, "\x1b[0;48;5;0m"},
        // The 16-colour forms, for terminals that know no other.
        PenCase{"fg_ansi_low", PLAIN, {Color::ansi(1), {}, ATTR_NONE}, "\x1b[31m"},
        PenCase{"fg_ansi_bright", PLAIN, {Color::ansi(8), {}, ATTR_NONE}, "\x1b[90m"},
        PenCase{"bg_ansi_low_and_bright", {Color::ansi(15), {}, ATTR_NONE},
                {Color::ansi(0), Color::ansi(15), ATTR_NONE}, "\x1b[30;107m"},
        PenCase{"bg_ansi_cyan", PLAIN, {{}, Color::ansi(6), ATTR_NONE}, "\x1b[46m"},
        // 22 ends bold and dim together: the one that stays is set again.
        PenCase{"dim", PLAIN, {{}, {}, ATTR_DIM}, "\x1b[2m"},
        PenCase{"dim_off_keeps_bold", {Color::ansi(3), {}, ATTR_BOLD | ATTR_DIM},
                {Color::ansi(3), {}, ATTR_BOLD}, "\x1b[22;1m"},
        PenCase{"bold_off_keeps_dim", {Color::ansi(3), {}, ATTR_BOLD | ATTR_DIM},
                {Color::ansi(3), {}, ATTR_DIM}, "\x1b[22;2m"},
        PenCase{"dim_to_bold", {Color::ansi(3), {}, ATTR_DIM}, {Color::ansi(3), {}, ATTR_BOLD}, "\x1b[22;1m"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, OneChangedCellStaysWithinBudget) {
  Writer writer;
  Buffer first(Rect{0, 0, 250, 80});
  first.set_style(first.area(), Style{colors::White, colors::Stripe, ATTR_NONE});
  std::string out;
  writer.full(first, out);
  Buffer next = first;
  next.set_string(200, 70, "日", 2, Style{colors::Red, colors::Black, ATTR_BOLD});
  out.clear();
  writer.diff(first, next, out);
  // The shortest forms used above add up to 30 bytes: 9 for ESC[71;201H, 18 for
  // ESC[1;38;5;1;48;5;0m and 3 for the character. The limit leaves a little room but not enough
  // for redrawing neighbouring cells.
  EXPECT_LE(out.size(), 40u) << out;
}

// Random edits of the kinds the widgets make, with styles from the palette in use.
class RandomEdits {
 public:
  // Mixes narrow and wide characters, and has é both as one code point and as e plus a combining
  // accent, so edits can split wide characters and build cells of several code points.
  static inline const std::vector<std::string> ALL_PIECES{"a", "b", "Z", " ", "7", "日",
                                                          "本", "é", "e\xcc\x81", "─"};
  explicit RandomEdits(unsigned seed, std::vector<std::string> pieces = ALL_PIECES)
      : rng_(seed), pieces_(std::move(pieces)) {}

  void apply(Buffer& buf) {
    const auto& a = buf.area();
    const int edits = pick(1, 6);
    for (int i = 0; i < edits; ++i) {
      const int kind = pick(0, 9);
      if (kind == 0) {
        // The rectangle may be empty or reach past the right and bottom edges, so clipping in
        // set_style is exercised too.
        buf.set_style(Rect{coord(a.width), coord(a.height), coord(a.width), coord(4)}, style());
      } else if (kind == 1 && pick(0, 10) == 0) {
        // Rare on purpose, about 1 edit in 110 (1/10 times 1/11), so that content has time to
        // build up between resets.
        buf.reset();
      } else {
        std::string text;
        for (int n = pick(1, 8); n > 0; --n) text += pieces_[pick(0, static_cast<int>(pieces_.size()) - 1)];
        // The width limit runs from 0 to the row width plus 1, so text may be cut to nothing, cut
        // inside a wide character, or run up to the edge.
        buf.set_string(coord(a.width), coord(a.height), text, coord(a.width + 2), style());
      }
    }
  }

 private:
  // Both ends are included, hence the - 1 wherever a size is turned into an index.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::uint16_t coord(int limit) { return static_cast<std::uint16_t>(pick(0, limit - 1)); }
  std::optional<Color> color() {
    static const Color palette[] = {colors::Default, colors::Black,    colors::Red,   colors::Green,
                                    colors::Yellow,  colors::Cyan,     colors::DarkGray,
                                    colors::White,   colors::Stripe};
    // One time in three the colour is left unset, which is distinct from picking colors::Default
    // out of the palette.
    if (pick(0, 2) == 0) return std::nullopt;
    return palette[pick(0, std::size(palette) - 1)];
  }
  Style style() { return Style{color(), color(), static_cast<std::uint8_t>(pick(0, 3))}; }

  std::mt19937 rng_;
  std::vector<std::string> pieces_;
};

TEST(Writer, IncrementalOutputMatchesAFullRedraw) {
  constexpr Rect AREA{0, 0, 23, 7};
  RandomEdits edits(20261215);
  Writer writer;
  VirtualTerminal vt(AREA.width, AREA.height);
  vt.set_pen(colors::Yellow, colors::Cyan, ATTR_UNDERLINED);  // whatever was left before us
  Buffer front(AREA);
  edits.apply(front);
  std::string out;
  writer.full(front, out);
  vt.feed(out);
  ASSERT_EQ(first_mismatch(vt, front), "");

  // vt receives every diff in turn and is never redrawn, so an error in one frame stays visible in
  // later ones. The fresh terminal is checked first: if it matches and vt does not, the difference
  // lies in the incremental path.
  for (int frame = 0; frame < 2000; ++frame) {
    Buffer back = front;
    edits.apply(back);
    out.clear();
    writer.diff(front, back, out);
    vt.feed(out);
    if (back == front) {
      ASSERT_EQ(out, "") << "frame " << frame;
    }

    VirtualTerminal fresh(AREA.width, AREA.height);
    Writer fresh_writer;
    std::string full;
    fresh_writer.full(back, full);
    fresh.feed(full);
    ASSERT_EQ(first_mismatch(fresh, back), "") << "full redraw, frame " << frame;
    ASSERT_EQ(first_mismatch(vt, back), "") << "frame " << frame;
    ASSERT_TRUE(vt.problems().empty()) << vt.problems().front() << ", frame " << frame;
    front = std::move(back);
  }
}

std::string color_code(const Color& c) {
  switch (c.kind) {
    case ColorKind::Default: return "d";
    case ColorKind::Indexed: return "i:" + std::to_string(c.r);
    case ColorKind::Ansi: return "a:" + std::to_string(c.r);
    case ColorKind::Rgb:
      return "r:" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  }
  return "?";
}

// Hex keeps spaces out of the space-separated lines. Reading bytes as unsigned char matters for
// UTF-8: 0xe6 must give "e6", and a negative value would index outside DIGITS.
std::string hex(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}

// What every cell of buf should show, one line each, for the pyte check script.
void write_expected(std::ostream& os, const Buffer& buf) {
  os << "E " << buf.cells().size() << "\n";
  const Rect& a = buf.area();
  for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
    for (std::uint16_t x = a.x; x < a.right(); ++x) {
      const Cell& c = buf.at(x, y);
      // A blank default cell at the origin reads "0 0 20 d d 0 0": x, y, glyph in hex, foreground,
      // background, bold, underlined. A covered cell has "-" for its glyph.
      os << x << ' ' << y << ' ' << (c.width == 0 ? "-" : hex(c.symbol())) << ' ' << color_code(c.fg)
         << ' ' << color_code(c.bg) << ' ' << ((c.attrs & ATTR_BOLD) ? 1 : 0) << ' '
         << ((c.attrs & ATTR_UNDERLINED) ? 1 : 0) << "\n";
    }
  }
}

// The same property against pyte, an independent terminal emulator. pyte
// joins combining marks differently (NFC), so the text here has none.
TEST(Writer, IndependentEmulatorShowsEveryFrame) {
  constexpr Rect AREA{0, 0, 31, 9};
  RandomEdits edits(4242, {"a", "b", "Z", " ", "7", "日", "本", "é", "─"});
  char path[] = "/tmp/tickvane-term-frames-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is needed just for a unique name; the stream below opens the path itself.
  close(fd);
  {
    // Lives in its own block so that the file is flushed and closed before the script reads it.
    std::ofstream file(path, std::ios::binary);
    Screen screen;
    Buffer model(AREA);
    for (int frame = 0; frame < 300; ++frame) {
      edits.apply(model);
      screen.begin_frame(AREA) = model;
      std::string out;
      screen.render(out);
      // The byte count comes first because the output is raw and cannot be delimited by its
      // content.
      file << "F " << out.size() << "\n" << out << "\n";
      write_expected(file, model);
    }
  }
  const std::string command = "/usr/bin/python3 " TICKVANE_SOURCE_DIR "/tests/ui/term/pyte_check.py " +
                              std::to_string(AREA.width) + " " + std::to_string(AREA.height) + " " + path;
  const int status = std::system(command.c_str());
  std::remove(path);
  EXPECT_EQ(status, 0) << command;
}

TEST(Writer, ForgetMakesTheNextOutputSelfContained) {
  Drawn d;
  d.writer.forget();
  Buffer next = d.shown;
  next.set_string(4, 1, "ab", 2, {});
  // Without forget, the same edit would need no ESC[0m, as the pen is already at its defaults.
  // Just the changed cells are sent, not the whole screen.
  EXPECT_EQ(d.change_to(next), "\x1b[2;5H\x1b[0mab");
}

}  // namespace
}  // namespace tickvane::term
