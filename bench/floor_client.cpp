// The least any client of this feed must do, for `make bench` to measure the program
// against. It shares none of the program's code: one thread, a plain socket, its own
// WebSocket handshake and frame parsing in place, a bare DOM parse of every message
// (no records), and one small write every 16 ms. It wakes once per 16 ms, takes
// everything the socket holds, parses it, and writes.
//
//   floor_client ws://HOST:PORT/PATH
#include <netdb.h>
#include <poll.h>
#include <simdjson.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// About what a frame of a busy market writes: a few changed cells.
const std::string FRAME = "\x1b[12;3H" + std::string(218, 'x');
constexpr long TICK_NS = 16'000'000;
constexpr std::size_t READ_SIZE = 1 << 20;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "floor_client: %s\n", what);
  std::exit(1);
}

struct Url {
  std::string host, port, path;
};

Url parse_url(std::string_view url) {
  constexpr std::string_view scheme = "ws://";
  if (url.substr(0, scheme.size()) != scheme) fail("only ws:// URLs");
  url.remove_prefix(scheme.size());
  const auto slash = url.find('/');
  const auto authority = url.substr(0, slash);
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) fail("the URL needs a port");
  return {std::string(authority.substr(0, colon)), std::string(authority.substr(colon + 1)),
          slash == std::string_view::npos ? "/" : std::string(url.substr(slash))};
}

int connect_to(const Url& url) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found) != 0) fail("no such host");
  const int fd = socket(found->ai_family, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, found->ai_addr, found->ai_addrlen) != 0) fail("cannot connect");
  freeaddrinfo(found);
  return fd;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The socket's bytes, with room past the end for simdjson's padding, so that a message
// is parsed where it lies.
class Inbox {
 public:
  Inbox() : bytes_(READ_SIZE + simdjson::SIMDJSON_PADDING) {}

  // Reads whatever the socket holds; false at its end.
  bool fill(int fd) {
    for (;;) {
      make_room();
      const auto n = ::recv(fd, bytes_.data() + end_, bytes_.size() - simdjson::SIMDJSON_PADDING - end_,
                            MSG_DONTWAIT);
      if (n > 0) {
        end_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      return false;
    }
  }
  std::uint8_t* data() { return bytes_.data() + begin_; }
  std::size_t size() const { return end_ - begin_; }
  void consume(std::size_t n) { begin_ += n; }

 private:
  // Keeps the unread tail at the front, and always leaves room for a read.
  void make_room() {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ + simdjson::SIMDJSON_PADDING + 4096 < bytes_.size()) return;
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (end_ + simdjson::SIMDJSON_PADDING + 4096 >= bytes_.size()) bytes_.resize(2 * bytes_.size());
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t begin_ = 0, end_ = 0;
};

class Floor {
 public:
  explicit Floor(int fd) : fd_(fd) {}

  // Every whole frame the inbox holds; false once the peer closed.
  bool take_frames(Inbox& in) {
    for (;;) {
      const std::uint8_t* p = in.data();
      const std::size_t have = in.size();
      if (have < 2) return true;
      std::size_t head = 2;
      std::uint64_t length = p[1] & 0x7f;
      if (length == 126) {
        head = 4;
        if (have < head) return true;
        length = (std::uint64_t{p[2]} << 8) | p[3];
      } else if (length == 127) {
        head = 10;
        if (have < head) return true;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | p[i];
      }
      if ((p[1] & 0x80) != 0) fail("a server frame was masked");
      if (have - head < length) return true;
      const bool fin = (p[0] & 0x80) != 0;
      const int opcode = p[0] & 0x0f;
      const std::string_view payload(reinterpret_cast<const char*>(p + head), length);
      if (!frame(fin, opcode, payload)) return false;
      in.consume(head + length);
    }
  }

 private:
  bool frame(bool fin, int opcode, std::string_view payload) {
    switch (opcode) {
      case 0x0:  // the rest of a fragmented message
      case 0x1:
        if (fin && opcode == 0x1) {
          parse(payload.data(), payload.size());  // the usual case: parsed where it lies
          return true;
        }
        pieces_.append(payload);
        if (fin) {
          pieces_.reserve(pieces_.size() + simdjson::SIMDJSON_PADDING);
          parse(pieces_.data(), pieces_.size());
          pieces_.clear();
        }
        return true;
      case 0x9:
        send_control(0xA, payload);
        return true;
      case 0x8:
        send_control(0x8, payload.substr(0, 2));
        return false;
      default:
        return true;
    }
  }

  void parse(const char* text, std::size_t size) {
    simdjson::dom::element root;
    [[maybe_unused]] const auto error = parser_.parse(text, size, false).get(root);
  }

  // A client's frames are masked; the key need not be secret here.
  void send_control(int opcode, std::string_view payload) {
    static constexpr std::uint8_t KEY[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string out;
    out += static_cast<char>(0x80 | opcode);
    out += static_cast<char>(0x80 | (payload.size() & 0x7f));
    out.append(reinterpret_cast<const char*>(KEY), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ KEY[i % 4]);
    write_all(fd_, out);
  }

  int fd_;
  simdjson::dom::parser parser_;
  std::string pieces_;
};

// The opening handshake; what came after the response stays in the inbox.
void handshake(int fd, const Url& url, Inbox& in) {
  write_all(fd, "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + ":" + url.port +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, -1);
    if (!in.fill(fd)) fail("the server closed during the handshake");
    const std::string_view got(reinterpret_cast<const char*>(in.data()), in.size());
    const auto end = got.find("\r\n\r\n");
    if (end == std::string_view::npos) continue;
    if (got.substr(0, 12) != "HTTP/1.1 101") fail("the server refused the upgrade");
    in.consume(end + 4);
    return;
  }
}

void next_tick(timespec& at) {
  at.tv_nsec += TICK_NS;
  if (at.tv_nsec >= 1'000'000'000) {
    at.tv_nsec -= 1'000'000'000;
    ++at.tv_sec;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_client ws://HOST:PORT/PATH\n");
    return 2;
  }
  const Url url = parse_url(argv[1]);
  const int fd = connect_to(url);
  Inbox in;
  handshake(fd, url, in);
  Floor floor(fd);
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  for (;;) {
    if (!floor.take_frames(in)) return 0;
    write_all(STDOUT_FILENO, FRAME);
    next_tick(at);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (!in.fill(fd)) return 0;
  }
}
