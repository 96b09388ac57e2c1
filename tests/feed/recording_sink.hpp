#pragma once
// A feed sink that writes down what a transport reports, for tests to read from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_sink.hpp"

namespace tickvane::feed::feed_test {

class RecordingSink final : public FeedSink {
 public:
  // keep_texts false: count messages without keeping them (for runs of many thousands).
  // Each report is also passed on to `next`, when given.
  explicit RecordingSink(bool keep_texts = true, std::shared_ptr<FeedSink> next = nullptr)
      : keep_texts_(keep_texts), next_(std::move(next)) {}

  void connecting() override {
    if (next_) next_->connecting();
    std::lock_guard hold(mutex_);
    ++attempts_;
  }
  void opened() override {
    if (next_) next_->opened();
    std::lock_guard hold(mutex_);
    ++opened_;
    open_ = true;
  }
  void message(std::string_view text) override {
    if (next_) next_->message(text);
    std::lock_guard hold(mutex_);
    ++count_;
    if (keep_texts_) texts_.emplace_back(text);
  }
  void caught_up() override {
    if (next_) next_->caught_up();
    std::lock_guard hold(mutex_);
    caught_up_with_ = count_;
  }
  void ended(const Error& why, std::optional<FeedClock::time_point> next_attempt) override {
    if (next_) next_->ended(why, next_attempt);
    std::lock_guard hold(mutex_);
    open_ = false;
    ends_.push_back({why, next_attempt});
  }

  struct End {
    Error why;
    std::optional<FeedClock::time_point> next_attempt;
  };
  int attempt_count() const {
    std::lock_guard hold(mutex_);
    return attempts_;
  }
  std::vector<End> ends() const {
    std::lock_guard hold(mutex_);
    return ends_;
  }

  // Whether the last word was "opened" rather than "ended".
  bool connected() const {
    std::lock_guard hold(mutex_);
    return open_;
  }
  int opened_count() const {
    std::lock_guard hold(mutex_);
    return opened_;
  }
  std::size_t message_count() const {
    std::lock_guard hold(mutex_);
    return count_;
  }
  // How many messages had been handed on when the transport last caught up.
  std::size_t caught_up_with() const {
    std::lock_guard hold(mutex_);
    return caught_up_with_;
  }
  std::vector<std::string> messages() const {
    std::lock_guard hold(mutex_);
    return texts_;
  }
  // Whether any message so far names `needle`.
  bool saw(std::string_view needle) const {
    std::lock_guard hold(mutex_);
    for (const auto& t : texts_)
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  const bool keep_texts_;
  const std::shared_ptr<FeedSink> next_;
  bool open_ = false;
  int opened_ = 0;
  int attempts_ = 0;
  std::vector<End> ends_;
  std::size_t count_ = 0;
  std::size_t caught_up_with_ = 0;
  std::vector<std::string> texts_;
};

}  // namespace tickvane::feed::feed_test
