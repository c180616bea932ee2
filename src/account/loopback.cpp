#include "account/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "common/line_reader.hpp"
#include "common/text.hpp"

namespace kr::account {
namespace {

using Clock = std::chrono::steady_clock;

AccountError socket_error(const std::string& what) {
  return account_error(AccountError::Kind::LoopbackSocket, what);
}

AccountError system_error() {
  return socket_error(std::strerror(errno));
}

// Value of one hex digit in either case, or -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space, and '%' with two hex digits after it becomes that byte, so "a%20b+c" gives
// "a b c"; any other '%' is kept. The result goes through utf8_lossy.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return utf8_lossy(out);
}

std::string page(std::string_view text) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Korvane</title></head>"
         "<body style=\"font-family:sans-serif;text-align:center;margin-top:3em\"><p>" +
         std::string(text) + "</p></body></html>";
}

// Reads the accepted connection until the request's own deadline.
ByteSource bounded_source(int fd, Clock::time_point deadline) {
  // Poll is given the milliseconds left, so no wait runs past `deadline`. EINTR retries, a poll
  // timeout loops back to the deadline check, and a zero-byte read is returned as is.
  return [fd, deadline](char* into, std::size_t room) -> Result<std::size_t> {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fail("the browser's request did not arrive in time");
      pollfd wanted{fd, POLLIN, 0};
      int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(std::strerror(errno));
      if (ready == 0) continue;
      ssize_t got = ::read(fd, into, room);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(std::strerror(errno));
      return static_cast<std::size_t>(got);
    }
  };
}

// Splits on runs of whitespace, so "GET /callback?x=1 HTTP/1.1" gives three pieces, with the
// target second.
std::vector<std::string_view> pieces(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error rather than a SIGPIPE; partial sends loop until
    // every byte is out.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return fail(std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

}  // namespace

// Only the part after the first '?' counts. Pairs split on '&', names and values are form-decoded,
// and a repeated name keeps its last value. For "/callback?code=a%2Bb&state=s&state=t", code is
// "a+b" and state is "t"; a piece without '=' gets an empty value.
CallbackParams CallbackParams::from_redirect_url(std::string_view target) {
  auto mark = target.find('?');
  std::string_view query = mark == std::string_view::npos ? "" : target.substr(mark + 1);
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = form_decode(piece.substr(0, eq));
    pairs[name] = eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1));
  }
  auto take = [&pairs](const char* name) -> std::optional<std::string> {
    auto it = pairs.find(name);
    if (it == pairs.end()) return std::nullopt;
    return it->second;
  };
  return {take("code"), take("state"), take("error"), take("error_description")};
}

AccountResult<CallbackParams> read_redirect_request(BufferedReader& reader,
                                                    const LoopbackLimits& limits) {
  auto line = reader.read_line(limits.line_bytes, "the request line is too long");
  if (!line) return socket_error(line.error());
  if (!is_utf8(*line)) return socket_error("the request line is not valid UTF-8");
  auto words = pieces(*line);
  // A request line without a target is treated as a redirect without a code.
  if (words.size() < 2) return account_error(AccountError::Kind::MissingCode);
  auto params = CallbackParams::from_redirect_url(words[1]);

  for (std::size_t read = 0;;) {
    auto header = reader.read_line(limits.line_bytes, "a request header is too long");
    if (!header) return socket_error(header.error());
    // Headers are read only to find the blank line that ends them and to enforce `header_bytes`;
    // their contents are discarded.
    if (header->empty() || *header == "\n" || *header == "\r\n") break;
    read += header->size();
    if (read > limits.header_bytes) return socket_error("the request headers are too long");
  }
  return params;
}

std::string redirect_reply(const CallbackParams& params) {
  // The page shown depends only on whether the redirect carried an error.
  auto body = params.error
                  ? page("Sign-in was cancelled. You can close this window and return to Korvane.")
                  : page("Return to Korvane to finish signing in.");
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

AccountResult<LoopbackListener> LoopbackListener::bind(LoopbackLimits limits) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return system_error();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system pick a free port, which is read back with getsockname for the redirect
  // address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), 8) != 0) {
    return system_error();
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return system_error();
  }
  return LoopbackListener(std::move(socket), ntohs(address.sin_port), limits);
}

AccountResult<CallbackParams> LoopbackListener::accept_once() {
  // Moved into a local, so the listening socket closes on every return and this listener cannot
  // accept again.
  UniqueFd listener = std::move(socket_);
  int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return system_error();
  }
  auto deadline = Clock::now() + limits_.wait;
  UniqueFd connection;
  for (;;) {
    connection = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) break;
    // No connection yet means a 100 ms sleep, so TimedOut comes about 100 ms at most after `wait`
    // runs out.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return system_error();
    if (Clock::now() >= deadline) return account_error(AccountError::Kind::TimedOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Closed as soon as one connection is accepted, so no other connection is taken.
  listener.reset();

  // The connection is blocking again, each read bounded by the request's own deadline.
  flags = ::fcntl(connection.get(), F_GETFL);
  if (flags < 0 || ::fcntl(connection.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return system_error();
  }
  // The request deadline starts after the accept, separately from the wait for the browser.
  BufferedReader reader(bounded_source(connection.get(), Clock::now() + limits_.request));
  auto params = read_redirect_request(reader, limits_);
  if (!params.ok()) return params;
  if (auto sent = write_all(connection.get(), redirect_reply(*params)); !sent) {
    return socket_error(sent.error());
  }
  return params;
}

}  // namespace kr::account
