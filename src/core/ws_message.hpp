#pragma once
// Feed messages: decoding from JSON text and applying to App.
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "core/records.hpp"

namespace tickvane::core {

struct Snapshot { std::vector<SymbolRow> symbols; };
struct Update { std::vector<SymbolRow> symbols; };
struct AfterHoursGainers { std::vector<AhRow> symbols; };
struct Ping {};

using WsMessage = std::variant<Snapshot, Update, AfterHoursGainers, Ping>;

// A message at least this long (a whole market) leaves no grown buffers behind
// once decoded and applied.
inline constexpr std::size_t LARGE_MESSAGE = 1024 * 1024;

// What decoding keeps from one message to the next: the JSON parser's
// buffers, grown to the largest message below LARGE_MESSAGE seen, and the rows
// of the last small message. A feed owns one, so that its memory has one owner whichever thread
// runs the feed. Not for two threads at once.
class MessageDecoder {
 public:
  MessageDecoder();
  ~MessageDecoder();
  MessageDecoder(MessageDecoder&&) noexcept;
  MessageDecoder& operator=(MessageDecoder&&) noexcept;

  // One message; nullopt when any decoding rule rejects it.
  std::optional<WsMessage> decode(std::string_view text);
  // Decodes without the lock, then applies under one hold of it, noting when
  // data last came. Rejected messages and pings are dropped in silence.
  void apply(const AppHandle& app, std::string_view text);
  // Applies the decoded messages in order under one hold of the lock, notes
  // `received` (when the last of them came) as the time data last came, and
  // empties the batch (the replaced data is freed after the lock is released).
  // A batch holds data messages only: pings are not data.
  void apply_batch(const AppHandle& app, std::vector<WsMessage>& batch,
                   FeedClock::time_point received);

  // The calling thread's own, for the free functions below.
  static MessageDecoder& of_this_thread();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// decode and apply on the calling thread's decoder.
std::optional<WsMessage> decode_ws_message(std::string_view text);
void apply_ws_message(const AppHandle& app, std::string_view text);

// Moves a decoded message into App, as come at `now`. The caller holds the lock.
void apply_decoded(App& app, WsMessage&& message, FeedClock::time_point now);

}  // namespace tickvane::core
