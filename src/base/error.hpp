#pragma once
// Errors that travel up to the loop that owns the operation.
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tickvane {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;

  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error inner)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}

  // The message, then each cause on a line of its own.
  std::string describe() const {
    std::string out = message;
    for (auto c = cause; c; c = c->cause) out += "\n  caused by: " + c->message;
    return out;
  }
};

// A value or an error; a deliberately small stand-in for std::expected (C++23).
// Dropping one unread would drop its error unseen, hence [[nodiscard]].
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(E error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tickvane
