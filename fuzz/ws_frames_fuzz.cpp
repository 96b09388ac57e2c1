// Server bytes read by the frame reader twice: whole, and in pieces of a size the first
// byte chooses, as reads of a connection would bring them. Both readings must agree, every
// text handed on must be UTF-8, and the reader must never ask for bytes it already holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "feed/ws_frames.hpp"

#include "fuzz_check.hpp"

namespace {
using namespace tickvane;
using namespace tickvane::feed;
using tickvane::fuzz::check;

// Small, so that the fuzzer reaches the limit.
constexpr std::uint64_t LIMIT = 4096;

struct Reading final : WsEvents {
  void text(std::string_view payload) override {
    check(is_valid_utf8(payload), "a text that is not UTF-8");
    texts.emplace_back(payload);
  }
  void ping(std::string_view payload) override {
    check(payload.size() <= 125, "a ping longer than a control frame");
    pings.emplace_back(payload);
  }
  std::vector<std::string> texts, pings;
  std::optional<WsEnd> end;
};

Reading read(std::string_view bytes, std::size_t step) {
  WsReceiver receiver(LIMIT);
  Reading r;
  std::string held;
  for (std::size_t at = 0; at < bytes.size() && !r.end;) {
    const std::size_t n = std::min(step, bytes.size() - at);
    held.append(bytes.substr(at, n));
    at += n;
    const auto taken = receiver.take(held, r);
    check(taken.consumed <= held.size(), "took more than it holds");
    held.erase(0, taken.consumed);
    r.end = taken.end;
    if (!r.end) {
      check(taken.wanted > held.size(), "asks for what it holds");
      check(taken.wanted <= LIMIT + 14, "asks for more than the limit allows");
    }
  }
  return r;
}

bool same_end(const std::optional<WsEnd>& a, const std::optional<WsEnd>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->code == b->code && a->echoed == b->echoed && a->failed == b->failed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Reading whole = read(bytes, bytes.size() + 1);
  const Reading pieces = read(bytes, std::size_t{data[0]} % 64 + 1);
  check(whole.texts == pieces.texts, "texts differ with the reads");
  check(whole.pings == pieces.pings, "pings differ with the reads");
  check(same_end(whole.end, pieces.end), "the end differs with the reads");
  return 0;
}
