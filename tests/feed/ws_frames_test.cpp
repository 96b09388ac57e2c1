// The frame reader on bytes in memory: how it accounts for what it took and what it
// still needs, whatever way the bytes arrive, and the close frames it answers.
#include "feed/ws_frames.hpp"

#include <gtest/gtest.h>

#include "ws_server_frame.hpp"

#include <string>
#include <vector>

namespace tickvane::feed {
namespace {

constexpr auto frame = feed_test::server_frame;

struct Recorded final : WsEvents {
  void text(std::string_view payload) override { texts.emplace_back(payload); }
  void ping(std::string_view payload) override { pings.emplace_back(payload); }
  std::vector<std::string> texts, pings;
};

// Feeds `bytes` as a transport would: `step` more bytes at each read, taking whole frames
// from what is held and keeping the rest; checks that the reader never asks for bytes it
// was already given whole.
Recorded read_in_steps(WsReceiver& receiver, const std::string& bytes, std::size_t step,
                       std::optional<WsEnd>& end) {
  Recorded events;
  std::string held;
  for (std::size_t at = 0; at < bytes.size() && !end;) {
    const std::size_t n = std::min(step, bytes.size() - at);
    held.append(bytes, at, n);
    at += n;
    const auto taken = receiver.take(held, events);
    held.erase(0, taken.consumed);
    end = taken.end;
    if (!end) {
      EXPECT_GT(taken.wanted, held.size()) << "asks for what it holds";
    }
  }
  return events;
}

TEST(WsFrames, EveryMessageComesWholeAndInOrderHoweverTheBytesArrive) {
  const std::string big(70'000, 'b');
  const std::string bytes = frame(0x1, true, "first") + frame(0x2, true, "binary") +
                            frame(0x1, false, "pie") + frame(0x9, true, "ping") +
                            frame(0x0, false, "c") + frame(0x0, true, "es") +
                            frame(0x1, true, big) + frame(0xA, true, "") +
                            frame(0x2, true, "\xff\xfe") + frame(0x1, true, std::string(300, 'm')) +
                            frame(0x8, true, "\x03\xe8" "bye") + frame(0x1, true, "after the close");
  const std::vector<std::string> expected = {"first", "binary", "ping", "pieces", big, "",
                                             std::string(300, 'm'), "bye"};
  for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{125},
                                 std::size_t{4096}, bytes.size()}) {
    SCOPED_TRACE(step);
    WsReceiver receiver(1 << 20);
    std::optional<WsEnd> end;
    const Recorded got = read_in_steps(receiver, bytes, step, end);
    EXPECT_EQ(got.texts, expected);
    EXPECT_EQ(got.pings, std::vector<std::string>{"ping"});
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->failed);
    EXPECT_EQ(end->echoed, 1000);
  }
}

TEST(WsFrames, AMessageOverTheLimitFailsOnItsHeaderOrOnThePieceThatPassesIt) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t consumed;  // the pieces before the one that passes the limit
  } cases[] = {
      {"one frame, its payload not yet come", frame(0x1, true, std::string(101, 'x')).substr(0, 4), 0},
      {"pieces", frame(0x1, false, std::string(60, 'x')) + frame(0x0, true, std::string(41, 'x')), 62},
      {"a length that no memory holds", "\x81\x7f\x7f\xff\xff\xff\xff\xff\xff\xff", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsReceiver receiver(100);
    Recorded events;
    const auto taken = receiver.take(c.bytes, events);
    ASSERT_TRUE(taken.end.has_value());
    EXPECT_TRUE(taken.end->failed);
    EXPECT_EQ(taken.end->code, WsCloseCode::too_big);
    EXPECT_EQ(taken.consumed, c.consumed);
    EXPECT_TRUE(events.texts.empty());
  }
  WsReceiver receiver(100);
  Recorded events;
  EXPECT_FALSE(receiver.take(frame(0x1, true, std::string(100, 'x')), events).end) << "at the limit";
}

// The close frame the client sends back, unmasked again with its own key.
std::string payload_of(const std::string& client_frame) {
  EXPECT_EQ(static_cast<unsigned char>(client_frame[0]), 0x88);
  const std::size_t n = static_cast<unsigned char>(client_frame[1]) & 0x7f;
  EXPECT_NE(static_cast<unsigned char>(client_frame[1]) & 0x80, 0) << "a client frame is masked";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(client_frame[6 + i] ^ client_frame[2 + i % 4]);
  return out;
}

TEST(WsFrames, TheServersCloseIsAnsweredWithItsCodeAndAFailureWithItsOwn) {
  struct Case {
    const char* name;
    std::string payload;  // of the server's close frame
    std::string answer;   // of the client's
    bool failed;
    std::vector<std::string> texts;
  } cases[] = {
      {"no code", "", "", false, {""}},
      {"a code and a reason", "\x0f\xa0" "going", "\x0f\xa0", false, {"going"}},
      {"a lone byte", "\x03", "\x03\xea", true, {}},
      {"a code that is never sent", "\x03\xee", "\x03\xea", true, {}},  // 1006
      {"a reason that is not UTF-8", "\x03\xe8\xc3", "\x03\xef", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsReceiver receiver(1000);
    Recorded events;
    const auto taken = receiver.take(frame(0x8, true, c.payload), events);
    ASSERT_TRUE(taken.end.has_value());
    EXPECT_EQ(taken.end->failed, c.failed);
    EXPECT_EQ(events.texts, c.texts);
    EXPECT_EQ(payload_of(close_frame(*taken.end, {0x12, 0x34, 0x56, 0x78})), c.answer);
  }
}

}  // namespace
}  // namespace tickvane::feed
