/*
 * Checks how raw terminal bytes become key and mouse events. The tables of cases go through
 * decode(), which feeds each chunk as one read, takes out the events that are ready and, if the
 * case asks for it, tells the decoder that no more bytes will come. The later tests hold a decoder
 * themselves, because answers from the terminal are not events and are collected by separate take
 * calls. The same rule runs through all of it: where a read ends must not change the result, and
 * bytes of a sequence must not show up as typed keys.
 */
#include "ui/term/input.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tickvane::term {
namespace {

// Used for failure messages and to compare lists as text. Codes and kinds appear as their numbers.
std::string describe(const Event& e) {
  if (const auto* k = std::get_if<KeyEvent>(&e)) {
    return "key(code " + std::to_string(static_cast<int>(k->code)) + ", ch " +
           std::to_string(static_cast<std::uint32_t>(k->ch)) + ", fn " + std::to_string(k->fn) +
           ", mods " + std::to_string(k->mods) + ")";
  }
  if (const auto* m = std::get_if<MouseEvent>(&e)) {
    return "mouse(kind " + std::to_string(static_cast<int>(m->kind)) + ", button " +
           std::to_string(static_cast<int>(m->button)) + ", at " + std::to_string(m->column) + "," +
           std::to_string(m->row) + ", mods " + std::to_string(m->mods) + ")";
  }
  if (std::holds_alternative<RepaintEvent>(e)) return "repaint";
  const auto& r = std::get<ResizeEvent>(e);
  return "resize(" + std::to_string(r.cols) + "x" + std::to_string(r.rows) + ")";
}

std::string describe(const std::vector<Event>& events) {
  std::string out;
  for (const auto& e : events) out += describe(e) + " ";
  return out;
}

KeyEvent fkey(std::uint8_t n, std::uint8_t mods = MOD_NONE) {
  KeyEvent k = code_key(KeyCode::F, mods);
  k.fn = n;
  return k;
}

// Columns and rows count from 0, while the terminal's own reports start at 1.
MouseEvent mouse(MouseKind kind, MouseButton button, std::uint16_t col, std::uint16_t row,
                 std::uint8_t mods = MOD_NONE) {
  return MouseEvent{kind, button, col, row, mods};
}

// One input and the events it must give. Without expire, a sequence that is still open at the end
// gives nothing yet.
struct DecodeCase {
  const char* name;
  std::vector<std::string> chunks;  // as separate reads
  bool expire;                      // no more bytes come after the last chunk
  std::vector<Event> events;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Events are drained after each chunk, so an unfinished sequence has to survive inside the decoder
// until the next one. At the end expire() gives at most one event, so of two Esc bytes the first
// must already have come from next(). Afterwards nothing may be pending, whatever the input was.
std::vector<Event> decode(const DecodeCase& c) {
  InputDecoder decoder;
  std::vector<Event> got;
  for (const auto& chunk : c.chunks) {
    decoder.feed(chunk);
    while (auto e = decoder.next()) got.push_back(*e);
  }
  if (c.expire) {
    if (auto e = decoder.expire()) got.push_back(*e);
    EXPECT_FALSE(decoder.pending());
  }
  return got;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, Events) {
  const auto got = decode(GetParam());
  EXPECT_EQ(got, GetParam().events) << "got " << describe(got) << "\nwant " << describe(GetParam().events);
}

const auto C = MOD_CONTROL;
const auto A = MOD_ALT;
const auto S = MOD_SHIFT;
using K = KeyCode;

// A character may be spread over three reads and still comes out once. A bad byte is dropped
// alone: after \xe6 the z is no continuation byte, so \xe6 goes and z is kept. The bytes \xc0\xaf
// are an overlong form of the slash and must not be read as one.
INSTANTIATE_TEST_SUITE_P(
    Characters, Decode,
    ::testing::Values(
        DecodeCase{"ascii", {"aZ/1 "}, false,
                   {char_key('a'), char_key('Z'), char_key('/'), char_key('1'), char_key(' ')}},
        DecodeCase{"utf8", {"é日😀"}, false, {char_key(U'é'), char_key(U'日'), char_key(U'😀')}},
        DecodeCase{"utf8_split_across_reads", {"\xe6", "\x97", "\xa5x"}, false,
                   {char_key(U'日'), char_key('x')}},
        DecodeCase{"utf8_incomplete_waits", {"\xf0\x9f\x98"}, false, {}},
        DecodeCase{"utf8_cut_off_is_dropped", {"\xf0\x9f\x98"}, true, {}},
        DecodeCase{"invalid_bytes_dropped", {"\xff" "a\x80" "b\xe6z"}, false,
                   {char_key('a'), char_key('b'), char_key('z')}},
        DecodeCase{"overlong_dropped", {"\xc0\xafq"}, false, {char_key('q')}}),
    [](const auto& info) { return std::string(info.param.name); });

// A control byte is the letter's code with its upper bits cleared, so \x01 is Ctrl+a and \x11 is
// Ctrl+q. Tab, Enter and Backspace have bytes in the same range and are read as those keys
// instead. The string that starts with a zero byte is given its length of 3, since it would
// otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Controls, Decode,
    ::testing::Values(
        DecodeCase{"ctrl_letters", {"\x01\x03\x11\x1a"}, false,
                   {char_key('a', C), char_key('c', C), char_key('q', C), char_key('z', C)}},
        DecodeCase{"tab_enter_backspace", {"\t\r\n\x08\x7f"}, false,
                   {code_key(K::Tab), code_key(K::Enter), code_key(K::Enter), code_key(K::Backspace),
                    code_key(K::Backspace)}},
        DecodeCase{"ctrl_space_and_symbols", {std::string("\0\x1c\x1f", 3)}, false,
                   {char_key(' ', C), char_key('\\', C), char_key('_', C)}}),
    [](const auto& info) { return std::string(info.param.name); });

// An ESC may be the key itself, the Alt prefix of the next character or the start of a sequence,
// so alone it waits until more bytes come or expire() settles it. On expiry a bare ESC [ is Alt+[,
// but once parameters have followed the whole is dropped. An ESC inside a sequence starts a new
// one, which is why broken_csi_reads_on still gives Up. A hundred digits without an end are
// dropped as well, and the x after them is read normally.
INSTANTIATE_TEST_SUITE_P(
    Escape, Decode,
    ::testing::Values(
        DecodeCase{"lone_esc_waits", {"\x1b"}, false, {}},
        DecodeCase{"lone_esc_on_expiry", {"\x1b"}, true, {code_key(K::Esc)}},
        DecodeCase{"double_esc", {"\x1b\x1b"}, true, {code_key(K::Esc), code_key(K::Esc)}},
        DecodeCase{"alt_letter", {"\x1bx"}, false, {char_key('x', A)}},
        DecodeCase{"alt_utf8", {"\x1b\xc3", "\xa9"}, false, {char_key(U'é', A)}},
        DecodeCase{"alt_ctrl_letter", {"\x1b\x03"}, false, {char_key('c', A | C)}},
        DecodeCase{"alt_backspace", {"\x1b\x7f"}, false, {code_key(K::Backspace, A)}},
        DecodeCase{"alt_bracket_on_expiry", {"\x1b["}, true, {char_key('[', A)}},
        DecodeCase{"alt_o_on_expiry", {"\x1bO"}, true, {char_key('O', A)}},
        DecodeCase{"cut_off_csi_is_dropped", {"\x1b[1;5"}, true, {}},
        DecodeCase{"unknown_csi_swallowed", {"\x1b[?1;2c", "\x1b[200~x", "\x1b[I"}, false, {char_key('x')}},
        DecodeCase{"broken_csi_reads_on", {"\x1b[12\x1b[A"}, false, {code_key(K::Up)}},
        DecodeCase{"runaway_csi_dropped", {"\x1b[" + std::string(100, '1'), "x"}, false, {char_key('x')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The modifier parameter is 1 plus the sum of Shift 1, Alt 2 and Ctrl 4, so 5 means Ctrl and 8
// means all three. The numbers for F5 to F12 have gaps: 15 is F5 and 17 is F6, so 16 belongs to no
// key and is swallowed.
INSTANTIATE_TEST_SUITE_P(
    Keys, Decode,
    ::testing::Values(
        DecodeCase{"arrows_csi", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, false,
                   {code_key(K::Up), code_key(K::Down), code_key(K::Right), code_key(K::Left)}},
        DecodeCase{"arrows_ss3", {"\x1bOA\x1bOD\x1bOH\x1bOF"}, false,
                   {code_key(K::Up), code_key(K::Left), code_key(K::Home), code_key(K::End)}},
        DecodeCase{"arrow_split_across_reads", {"\x1b", "[", "B"}, false, {code_key(K::Down)}},
        DecodeCase{"modified_arrows", {"\x1b[1;5A\x1b[1;2D\x1b[1;3H\x1b[1;8F"}, false,
                   {code_key(K::Up, C), code_key(K::Left, S), code_key(K::Home, A),
                    code_key(K::End, S | A | C)}},
        DecodeCase{"home_end_tilde", {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~"}, false,
                   {code_key(K::Home), code_key(K::Home), code_key(K::End), code_key(K::End)}},
        DecodeCase{"page_insert_delete", {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~\x1b[3;2~\x1b[6;5~"}, false,
                   {code_key(K::PageUp), code_key(K::PageDown), code_key(K::Insert), code_key(K::Delete),
                    code_key(K::Delete, S), code_key(K::PageDown, C)}},
        DecodeCase{"f1_to_f4", {"\x1bOP\x1bOS\x1b[1;5P\x1bO2Q"}, false,
                   {fkey(1), fkey(4), fkey(1, C), fkey(2, S)}},
        DecodeCase{"f5_to_f12", {"\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24;2~"}, false,
                   {fkey(5), fkey(6), fkey(10), fkey(11), fkey(12, S)}},
        DecodeCase{"unknown_tilde_swallowed", {"\x1b[16~\x1b[99~k"}, false, {char_key('k')}},
        DecodeCase{"backtab", {"\x1b[Z"}, false, {code_key(K::BackTab, S)}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a terminal sends in reply to a query, or for keys of its own: never typed.
INSTANTIATE_TEST_SUITE_P(
    Replies, Decode,
    ::testing::Values(
        DecodeCase{"osc_colour_st", {"\x1b]11;rgb:0000/0000/0000\x1b\\j"}, false, {char_key('j')}},
        DecodeCase{"osc_bel", {"\x1b]10;rgb:ffff/ffff/ffff\ak"}, false, {char_key('k')}},
        DecodeCase{"dcs_decrqss", {"\x1bP1$r0m\x1b\\q"}, false, {char_key('q')}},
        DecodeCase{"apc_pm_sos", {"\x1b_Gi=1;OK\x1b\\\x1b^note\a\x1bXany/thing\x1b\\1"}, false,
                   {char_key('1')}},
        DecodeCase{"osc_split_across_reads", {"\x1b]11;rgb:00", "00/0000/", "0000\x1b", "\\/"}, false,
                   {char_key('/')}},
        DecodeCase{"osc_waits_for_its_end", {"\x1b]11;rgb:0000/0000/0000"}, false, {}},
        DecodeCase{"osc_cut_off_is_dropped", {"\x1b]11;rgb:0000/00"}, true, {}},
        DecodeCase{"osc_ended_by_another_escape", {"\x1b]2;title\x1b[A"}, false, {code_key(K::Up)}},
        DecodeCase{"osc_with_utf8_and_controls", {"\x1b]2;日\x01\r\x1b\\x"}, false, {char_key('x')}},
        DecodeCase{"alt_p_on_expiry", {"\x1bP"}, true, {char_key('P', A)}},
        DecodeCase{"alt_bracket_close_on_expiry", {"\x1b]"}, true, {char_key(']', A)}},
        DecodeCase{"linux_console_f1_to_f5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, false,
                   {fkey(1), fkey(2), fkey(3), fkey(4), fkey(5)}},
        DecodeCase{"linux_console_split", {"\x1b[", "[", "Aj"}, false, {fkey(1), char_key('j')}},
        DecodeCase{"linux_console_unknown_dropped", {"\x1b[[Zk"}, false, {char_key('k')}},
        // Cursor reports and status answers are replies, not keys; only the first row's
        // columns 2 to 16 read as F3 with modifiers, as xterm sends those.
        DecodeCase{"replies_give_no_key",
                   {"\x1b[12;40R\x1b[1;40R\x1b[0n\x1b[?62;22c\x1b[>1;95;0cj"}, false, {char_key('j')}},
        DecodeCase{"modified_f3_is_still_a_key", {"\x1b[1;5R\x1b[1;2R"}, false,
                   {fkey(3, C), fkey(3, S)}},
        DecodeCase{"status_answer_split", {"\x1b[", "0", "nk"}, false, {char_key('k')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The button number is a sum: 18 is the right button 2 plus 16 for Ctrl, 32 marks motion, and 64
// and 65 are the wheel. In the SGR form a small m at the end means release; the two older forms
// send button 3 for it and cannot say which button it was. The urxvt form adds 32 to the button,
// so 96 is 64. X10 sends three raw bytes, each raised by 32, so the digit 1, byte 49, is column 49
// - 33 = 16 and must not be typed.
INSTANTIATE_TEST_SUITE_P(
    Mouse, Decode,
    ::testing::Values(
        DecodeCase{"sgr_press_release", {"\x1b[<0;10;5M\x1b[<0;10;5m"}, false,
                   {mouse(MouseKind::Down, MouseButton::Left, 9, 4),
                    mouse(MouseKind::Up, MouseButton::Left, 9, 4)}},
        DecodeCase{"sgr_right_with_ctrl", {"\x1b[<18;1;1M"}, false,
                   {mouse(MouseKind::Down, MouseButton::Right, 0, 0, C)}},
        DecodeCase{"sgr_drag_and_move", {"\x1b[<32;3;4M\x1b[<35;200;60M"}, false,
                   {mouse(MouseKind::Drag, MouseButton::Left, 2, 3),
                    mouse(MouseKind::Moved, MouseButton::None, 199, 59)}},
        DecodeCase{"sgr_wheel", {"\x1b[<64;5;5M\x1b[<65;5;5M"}, false,
                   {mouse(MouseKind::ScrollUp, MouseButton::None, 4, 4),
                    mouse(MouseKind::ScrollDown, MouseButton::None, 4, 4)}},
        DecodeCase{"sgr_split_is_not_typed", {"\x1b[<0;1", "2;7", "M"}, false,
                   {mouse(MouseKind::Down, MouseButton::Left, 11, 6)}},
        DecodeCase{"sgr_cut_off_is_not_typed", {"\x1b[<35;12;"}, true, {}},
        DecodeCase{"urxvt", {"\x1b[32;10;5M\x1b[35;10;5M\x1b[96;300;2M"}, false,
                   {mouse(MouseKind::Down, MouseButton::Left, 9, 4),
                    mouse(MouseKind::Up, MouseButton::None, 9, 4),
                    mouse(MouseKind::ScrollUp, MouseButton::None, 299, 1)}},
        DecodeCase{"x10", {"\x1b[M !!\x1b[M#*+"}, false,
                   {mouse(MouseKind::Down, MouseButton::Left, 0, 0),
                    mouse(MouseKind::Up, MouseButton::None, 9, 10)}},
        DecodeCase{"x10_split_and_high_bytes", {"\x1b[M", "@\xff", "\xa0q"}, false,
                   {mouse(MouseKind::Drag, MouseButton::Left, 222, 127), char_key('q')}},
        DecodeCase{"x10_digit_coordinates_not_typed", {"\x1b[M 12"}, false,
                   {mouse(MouseKind::Down, MouseButton::Left, 16, 17)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputDecoder, CountsStatusAnswersAndNothingElse) {
  InputDecoder decoder;
  // Of the three sequences that end in n, the two with 0 count as answers; the one with 3 and the
  // cursor report do not. The last two bytes stay open for the feed further down.
  decoder.feed("\x1b[0na\x1b[3n\x1b[12;40R\x1b[0n\x1b[");
  std::vector<Event> got;
  while (auto e = decoder.next()) got.push_back(*e);
  EXPECT_EQ(describe(got), describe(std::vector<Event>{char_key('a')}));
  EXPECT_EQ(decoder.take_answers(), 2u);
  EXPECT_EQ(decoder.take_answers(), 0u);  // taken once
  decoder.feed("0n");  // the rest of one split across reads
  EXPECT_FALSE(decoder.next());
  EXPECT_EQ(decoder.take_answers(), 1u);
}

TEST(InputDecoder, RepliesAboutColoursAreTakenAndNeverKeys) {
  InputDecoder decoder;
  // The background answer ended by ST and by BEL, an answer to another OSC
  // question, and device attributes: none of them is typed.
  decoder.feed("\x1b]11;rgb:0000/0000/0000\x1b\\x\x1b[?62;22c\x1b]10;rgb:ffff/ffff/ffff\a"
               "\x1b]11;rgb:ffff/ffff/ffff\ay\x1b[?1;2c");
  std::vector<Event> got;
  while (auto e = decoder.next()) got.push_back(*e);
  EXPECT_EQ(describe(got), describe(std::vector<Event>{char_key('x'), char_key('y')}));
  // Two background answers came in and the later one wins. The white between them starts with 10,
  // a different question, and is ignored.
  EXPECT_EQ(decoder.take_background(), (Rgb{255, 255, 255})) << "the last answer";
  EXPECT_FALSE(decoder.take_background()) << "taken once";
  // The two sequences that end in c are counted apart from the status answers.
  EXPECT_EQ(decoder.take_attributes(), 2u);
  EXPECT_EQ(decoder.take_answers(), 0u) << "not status answers";
  // The same answer split across reads.
  decoder.feed("\x1b]11;rgb:80");
  EXPECT_FALSE(decoder.next());
  // The first channel is cut in two by the read and must be joined to 8080 before it is scaled to
  // 128.
  decoder.feed("80/8080/8080\x1b\\");
  EXPECT_FALSE(decoder.next());
  EXPECT_EQ(decoder.take_background(), (Rgb{128, 128, 128}));
}

TEST(BackgroundAnswer, ReadsTheFormsTerminalsSend) {
  struct Case {
    std::string_view body;
    std::optional<Rgb> want;
  };
  // A channel has one to four hex digits and is scaled by the largest value of its length: f is
  // 255 of 255, 8 is 8/15 of 255 = 136, and 7ff is 2047/4095 of 255, cut to 127. A fourth channel
  // is accepted after rgba, where it is ignored, but not after rgb. Five digits, empty channels
  // and numbers other than 11 give nothing.
  for (const Case& c : {Case{"11;rgb:ffff/ffff/ffff", Rgb{255, 255, 255}},
                        Case{"11;rgb:0000/0000/0000", Rgb{0, 0, 0}},
                        Case{"11;rgb:1c1c/1e1e/2828", Rgb{28, 30, 40}},
                        Case{"11;rgb:ff/80/00", Rgb{255, 128, 0}},
                        Case{"11;rgb:f/8/0", Rgb{255, 136, 0}},
                        Case{"11;rgb:fff/000/7ff", Rgb{255, 0, 127}},
                        Case{"11;rgba:ffff/ffff/ffff/0000", Rgb{255, 255, 255}},
                        Case{"11;rgb:ffff/ffff", std::nullopt},
                        Case{"11;rgb:ffff/ffff/ffff/ffff", std::nullopt},
                        Case{"11;rgb:fffff/0/0", std::nullopt},
                        Case{"11;rgb:gg/00/00", std::nullopt},
                        Case{"11;rgb://", std::nullopt},
                        Case{"11;?", std::nullopt},
                        Case{"11;#ffffff", std::nullopt},
                        Case{"10;rgb:ffff/ffff/ffff", std::nullopt},
                        Case{"", std::nullopt}}) {
    EXPECT_EQ(parse_background_answer(c.body), c.want) << c.body;
  }
}

TEST(InputDecoder, PendingOnlyWhileASequenceIsOpen) {
  InputDecoder d;
  // The a is complete and comes out at once; the two bytes after it could still become many
  // things, so next() gives nothing while pending() is true.
  d.feed("a\x1b[");
  ASSERT_TRUE(d.next());
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.pending());
  d.feed("5~");
  EXPECT_EQ(d.next(), Event{code_key(KeyCode::PageUp)});
  EXPECT_FALSE(d.pending());
  // With nothing open there is nothing to settle, so expiry must not make up a key.
  EXPECT_FALSE(d.expire());
}

// Reads may end anywhere: every split of a mixed input gives the same events.
TEST(InputDecoder, SplitsAnywhereGiveTheSameEvents) {
  // Holds each kind of sequence next to plain and multi-byte characters. The two terminal replies
  // near the end give no event, which leaves 14.
  const std::string input =
      "a\x1b[<0;10;5M日\x1b[1;5A\x1bOP\x1b[M !!\x1b[32;3;4M\x1bx\x1b[15~\x03\x1b[Z\xc3\xa9\x1b[<64;1;1m"
      "\x1b]11;rgb:0000/0000/0000\x1b\\\x1bP1$r0m\x1b\\\x1b[[A";
  const auto whole = decode(DecodeCase{"whole", {input}, true, {}});
  // Checked first, because the comparisons below would also pass if the whole input were misread
  // in the same way each time.
  ASSERT_EQ(whole.size(), 14u) << describe(whole);
  for (std::size_t cut = 1; cut < input.size(); ++cut) {
    // The second cut may equal the first, which gives an empty read in the middle. It moves in
    // steps of 7 to keep the number of pairs small, while the first cut tries each position.
    for (std::size_t cut2 = cut; cut2 < input.size(); cut2 += 7) {
      const auto parts = decode(DecodeCase{
          "split", {input.substr(0, cut), input.substr(cut, cut2 - cut), input.substr(cut2)}, true, {}});
      ASSERT_EQ(parts, whole) << "cut at " << cut << " and " << cut2 << ": " << describe(parts);
    }
  }
}

TEST(InputDecoder, RandomBytesNeverLeaveItStuck) {
  // A fixed seed, so the generator starts from the same state in each run and a failure can be
  // repeated.
  std::mt19937 rng(7);
  InputDecoder d;
  for (int round = 0; round < 2000; ++round) {
    std::string chunk;
    for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n > 0; --n) {
      // Mostly bytes that start or continue sequences.
      static constexpr char BYTES[] = "\x1b[O<;M0159~mAZ\xc3\xa9\xe6\x97\xff\x03 ]P\\\a";
      // Both ends of the distribution are included, and sizeof counts the terminating zero, so the
      // last real byte is at sizeof - 2.
      chunk += BYTES[std::uniform_int_distribution<std::size_t>(0, sizeof BYTES - 2)(rng)];
    }
    d.feed(chunk);
    // The loop ends when next() has nothing more to give; a decoder that returned events without
    // using up bytes would hang here.
    while (d.next()) {
    }
    // Expiry comes in one round of three, so in the others an unfinished sequence runs into the
    // random bytes of the next chunk.
    if (round % 3 == 0) {
      d.expire();
      ASSERT_FALSE(d.pending());
    }
  }
  // Closes whatever the last rounds left open; otherwise the k could end a sequence or be read as
  // Alt+k.
  d.expire();
  d.feed("k");
  EXPECT_EQ(d.next(), Event{char_key('k')});
}

}  // namespace
}  // namespace tickvane::term
