/*
 * Feeds the authentication line, the line reader and the length-prefixed message reader from
 * strings in memory, with no socket. MemorySource plays the stream, and run() carries a reader's
 * coroutine to its end on an io_context of its own. The reader cases check the count of bytes
 * taken as well as the result, so a reader that goes past its line or message fails even if its
 * text is right.
 */
#include "feed/quic_framing.hpp"

#include "auth_cases.hpp"
#include "quic_test_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace tickvane::feed {
namespace {
using testing_quic::framed;

// A stream held in memory that ends after its bytes, counting the bytes taken from it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  boost::asio::awaitable<Status> read_exact(std::span<char> out) override {
    // Noted before the length check, so an ask that fails counts too.
    largest_ask_ = std::max(largest_ask_, out.size());
    // pos_ never passes the size, so the subtraction cannot wrap. A short read uses up what is
    // left before it fails: a body of 5 bytes announced as 10 leaves 4 + 5 = 9 taken.
    if (bytes_.size() - pos_ < out.size()) {
      pos_ = bytes_.size();
      co_return Error("stream ended");
    }
    std::copy_n(bytes_.data() + pos_, out.size(), out.data());
    pos_ += out.size();
    co_return ok_status();
  }
  std::size_t taken() const { return pos_; }
  std::size_t largest_ask() const { return largest_ask_; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t largest_ask_ = 0;
};

template <class T>
T run(boost::asio::awaitable<T> op) {
  boost::asio::io_context io;
  // The optional spares T a default constructor; the coroutine fills it while io.run() runs.
  std::optional<T> out;
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); };
  boost::asio::co_spawn(io, body, boost::asio::detached);
  io.run();
  return std::move(*out);
}

TEST(QuicAuth, RequestLineIsByteExact) {
  EXPECT_EQ(auth_request(""), "{\"action\":\"auth\",\"api_key\":\"\"}\n");
  // 30 characters of JSON and the line feed.
  EXPECT_EQ(auth_request("").size(), 31u);
  for (const auto& c : testing_quic::auth_cases())
    EXPECT_EQ(auth_request(c.key), testing_quic::auth_line(c.body)) << c.body;
}

TEST(QuicAuth, ReplyAcceptedOnlyWithQuotedLowerOk) {
  EXPECT_TRUE(auth_accepted(R"({"status":"ok"})"));
  // The quoted word counts wherever it stands: the reply is not parsed as JSON.
  EXPECT_TRUE(auth_accepted("x\"ok\"y\r"));
  for (const char* no : {"", "ok", "{\"status\":\"OK\"}", "'ok'", "\"ok", "ok\""})
    EXPECT_FALSE(auth_accepted(no)) << no;
}

TEST(QuicReadLine, ReadsUpToTheLineFeedAndNoFurther) {
  struct Case {
    std::string input;
    std::string result;     // the text, or the error message
    bool ok;
    std::size_t taken;      // bytes taken from the stream
  };
  // The longest line let through. The line feed is not part of the 4096 but is taken, hence 4097;
  // a 4097th byte of any other kind ends the read at that same count.
  const std::string max(4096, 'a');
  const Case cases[] = {
      {"{\"ok\"}\nrest", "{\"ok\"}", true, 7},
      {"\n", "", true, 1},
      {"abc\r\n", "abc\r", true, 5},
      {max + "\n", max, true, 4097},
      {max + "a\n", "Response too large", false, 4097},  // stops at once, line feed unread
      {"no line feed", "read_line failed: stream ended", false, 12},
      {"", "read_line failed: stream ended", false, 0},
      {"\xff\xfe\n", "reply is not valid UTF-8", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    MemorySource src(c.input);
    auto r = run(quic_read_line(src));
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.ok() ? *r : r.error().message, c.result);
    EXPECT_EQ(src.taken(), c.taken);
  }
}

TEST(QuicFraming, ReadsExactlyOneMessage) {
  struct Case {
    std::string input;
    // nullopt stands for no message, whatever the cause; an empty message is a result of its own.
    std::optional<std::string> message;
    std::size_t taken;
  };
  const std::string big(MAX_MESSAGE_BYTES, 'x');
  const Case cases[] = {
      {framed(5, "hello") + "trailing", "hello", 9},
      {framed(0, ""), "", 4},
      {framed(MAX_MESSAGE_BYTES, big), big, 4 + MAX_MESSAGE_BYTES},
      {framed(MAX_MESSAGE_BYTES + 1, big + "x"), std::nullopt, 4},  // dropped unread
      {framed(0xffffffff, ""), std::nullopt, 4},
      {std::string("\0\0", 2), std::nullopt, 2},                   // length cut short
      {framed(10, "short"), std::nullopt, 9},                       // body cut short
      {framed(2, "\xc3\x28"), std::nullopt, 6},                     // not UTF-8
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Only the size is traced, as an input can be as long as the largest message or hold bytes
    // that are not text.
    SCOPED_TRACE(testing::Message() << "input size " << c.input.size());
    MemorySource src(c.input);
    auto m = run(read_framed_message(src));
    EXPECT_EQ(m, c.message);
    EXPECT_EQ(src.taken(), c.taken);
  }
}

// A peer may announce the largest message and send a few bytes of it: what the reader
// holds follows the bytes that came, not the length announced.
TEST(QuicFramedMessage, AnAnnouncedLengthIsNotAllocatedBeforeItsBytesCome) {
  MemorySource src(framed(MAX_MESSAGE_BYTES, "only a little"));
  EXPECT_EQ(run(read_framed_message(src)), std::nullopt);
  // A reader that asked for the whole announced length in one go would show that length here; the
  // bound is 1 MiB.
  EXPECT_LE(src.largest_ask(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace tickvane::feed
