#pragma once
// Errors that travel up to the loop that owns the operation.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tickvane {

// What kind of failure an error is, where the one who reads it acts on the kind: the feed
// picks its pause by it and the screen its words. Most errors are `other`.
enum class ErrorKind {
  other,
  key_refused,         // the server refused the credentials (HTTP 401 or 403, a failed login)
  refused,             // the server answered and said no for another reason
  rate_limited,        // the server said too many requests (HTTP 429)
  unavailable,         // the server said it cannot serve now (HTTP 503)
  not_tls,             // TLS was asked of a server that answered in plain text
  certificate,         // the server could not prove who it is
  client_certificate,  // the server asks for a client certificate, which this client has not
  tls_refused,         // the server's TLS will not talk with ours (handshake failure,
                       // protocol version, insufficient security)
  handshake_too_large, // a certificate chain or handshake message over the limit
  connection_refused,  // nothing listens at the address
  name_not_found,      // the name does not resolve
  lookup_failed,       // the name could not be looked up: no answer from DNS
  no_network,          // no route to any address (or to the name servers)
  unreachable,         // no way to the server: the network gave out
  timeout,             // a bound ran out before an answer came
  protocol,            // the peer answered in a way this client does not accept
  ended,               // an open connection ended
  lost_on_waking,      // an open connection found dead when the machine woke or the process
                       // went on after a stop: the server let it go meanwhile
};

struct Error {
  ErrorKind kind = ErrorKind::other;
  // For a kind other than `other`, a short detail that a person can act on.
  std::string message;
  std::shared_ptr<const Error> cause;
  // How long the other side asked us to stay away, when it said so.
  std::optional<std::chrono::seconds> retry_after{};

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error inner)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}
  Error(ErrorKind k, std::string msg, std::optional<std::chrono::seconds> wait = std::nullopt)
      : kind(k), message(std::move(msg)), retry_after(wait) {}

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
