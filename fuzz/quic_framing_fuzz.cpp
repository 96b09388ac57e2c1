// The reply line, then framed messages, read from one stream of arbitrary bytes. The
// stream counts what is taken from it, so a reader that takes too much is caught.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "feed/quic_framing.hpp"

#include "fuzz_check.hpp"

namespace {
using namespace tickvane;
using namespace tickvane::feed;

using tickvane::fuzz::check;

// Ends after its bytes; a read it cannot fill takes what is left and fails.
class CountingSource final : public ByteSource {
 public:
  // Keeps a view only, so the bytes must outlive the source.
  explicit CountingSource(std::string_view bytes) : bytes_(bytes) {}
  boost::asio::awaitable<Status> read_exact(std::span<char> out) override {
    // pos_ never passes the end, so this subtraction cannot wrap.
    if (bytes_.size() - pos_ < out.size()) {
      pos_ = bytes_.size();
      co_return Error("stream ended");
    }
    std::memcpy(out.data(), bytes_.data() + pos_, out.size());
    pos_ += out.size();
    co_return ok_status();
  }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return bytes_.size() - pos_; }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

template <class T>
T run(boost::asio::awaitable<T> op) {
  static boost::asio::io_context io;
  std::optional<T> out;
  // The coroutine refers to this lambda and to locals of run(), which is sound because io.run()
  // below finishes the work before they go.
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); };
  boost::asio::co_spawn(io, body, boost::asio::detached);
  // The previous call left the context stopped for lack of work; without a restart, run() would
  // return at once and the check below would fail.
  io.restart();
  io.run();
  check(out.has_value(), "a read did not finish");
  return std::move(*out);
}

// Works out the expected outcome from the whole stream and holds each result of the reader against
// it. For "ok\nxyz" the line feed is at 2, so the position must be 3.
void check_line(CountingSource& src) {
  const auto line = run(quic_read_line(src));
  const std::string_view all = src.bytes();
  const std::size_t lf = all.find('\n');
  if (line) {
    check(lf != std::string_view::npos && src.pos() == lf + 1, "line read past its line feed");
    check(*line == all.substr(0, lf), "line text differs from the stream");
    check(line->size() <= MAX_REPLY_BYTES, "line longer than the bound");
  } else if (line.error().message == "Response too large") {
    check(lf == std::string_view::npos || lf > MAX_REPLY_BYTES, "too large with a short line");
    // A line of exactly the bound still fits with its line feed, so the reader may take one byte
    // more before refusing.
    check(src.pos() == MAX_REPLY_BYTES + 1, "read on past the bound");
  } else if (line.error().message.starts_with("read_line failed: ")) {
    check(lf == std::string_view::npos && all.size() <= MAX_REPLY_BYTES, "ended with a line there");
  } else {
    check(lf != std::string_view::npos && src.pos() == lf + 1, "bad line not taken to its end");
    check(!is_valid_utf8(all.substr(0, lf)), "a UTF-8 line refused");
  }
}

std::uint32_t big_endian(std::string_view four) {
  std::uint32_t n = 0;
  // unsigned char keeps bytes from 0x80 up from being sign-extended. The bytes 0, 0, 1, 2 give
  // 258.
  for (unsigned char c : four) n = n << 8 | c;
  return n;
}

void check_frames(CountingSource& src) {
  // Each pass takes at least one byte, so the loop ends. After an overlong length the next four
  // bytes are read as a new length.
  while (src.left() > 0) {
    const std::size_t start = src.pos();
    const std::size_t left = src.left();
    const auto message = run(read_framed_message(src));
    if (left < 4) {
      check(!message && src.left() == 0, "a short length was read as one");
      return;
    }
    const std::uint32_t length = big_endian(src.bytes().substr(start, 4));
    // Tested before the cut-off case, because an overlong length is refused with its body unread,
    // however few bytes follow.
    if (length > MAX_MESSAGE_BYTES) {
      check(!message && src.pos() == start + 4, "an overlong body was read");
    } else if (length > left - 4) {
      check(!message && src.left() == 0, "a cut-off body was accepted");
    } else {
      const std::string_view body = src.bytes().substr(start + 4, length);
      check(src.pos() == start + 4 + length, "read past the body");
      check(message ? *message == body : !is_valid_utf8(body), "body differs from the stream");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no reader to choose, and size - 1 would wrap.
  if (size == 0) return 0;
  // The first byte chooses the reader, so each sees the whole rest of the stream.
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  CountingSource src(stream);
  if (data[0] & 1)
    check_line(src);
  else
    check_frames(src);
  return 0;
}
