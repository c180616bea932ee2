/*
 * Reads and writes engine protocol frames. read_frame reads header lines from a BufferedReader up
 * to a blank line that follows a Content-Length, checks that length against kMaxBodyBytes, then
 * reads exactly that many body bytes. If the stream ends before any Content-Length, it returns an
 * empty optional, not an error. write_frame hands frame_header's text and the body together to
 * write_all, which loops on writev.
 */
#include "engine-protocol/framing.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include "common/text.hpp"

namespace kr::bep {
namespace {

// A plain unsigned decimal: an optional single '+', then digits only, within 64 bits.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit only if value*10+digit would pass UINT64_MAX; "18446744073709551616" fails
    // at its final digit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Writes every byte of the pieces in order, in as few system calls as the pipe allows.
Status write_all(int fd, std::string_view first, std::string_view second) {
  while (!first.empty() || !second.empty()) {
    iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()}};
    auto written = ::writev(fd, pieces, 2);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    // Handles a partial write across the two pieces. With 20 bytes left in `first` and 25 written,
    // `first` empties and 5 bytes come off `second`.
    auto done = static_cast<std::size_t>(written);
    auto from_first = std::min(done, first.size());
    first.remove_prefix(from_first);
    second.remove_prefix(done - from_first);
  }
  return {};
}

}  // namespace

FrameRead read_frame(BufferedReader& reader) {
  std::optional<std::uint64_t> length;
  for (;;) {
    auto read = reader.read_line(kMaxHeaderLineBytes, "frame header line too long");
    if (!read) return std::move(read).take_error();
    std::string& line = *read;
    // A non-empty read still ends in its line break, so an empty read means the stream has ended.
    if (line.empty()) {
      if (!length) return std::optional<std::string>();
      return fail("EOF inside frame header");
    }
    if (!is_utf8(line)) return fail("stream did not contain valid UTF-8");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A blank line ends the header only after a length was seen; blank lines before that are
    // skipped.
    if (line.empty()) {
      if (length) break;
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) return fail("malformed frame header");
    auto name = trimmed(std::string_view(line).substr(0, colon));
    // Header names are trimmed and compared ignoring case. Other headers are ignored, and a later
    // Content-Length replaces an earlier one.
    if (!equals_ignoring_ascii_case(name, "content-length")) continue;
    auto value = parse_length(trimmed(std::string_view(line).substr(colon + 1)));
    if (!value) return fail("bad Content-Length");
    if (*value > kMaxBodyBytes) return fail("frame too large");
    length = *value;
  }
  // The loop breaks only when a length is set, so `length` always holds a value here.
  std::string body(static_cast<std::size_t>(*length), '\0');
  if (auto filled =
          reader.read_exact(body.data(), body.size(), "end of stream inside a frame body");
      !filled) {
    return std::move(filled).take_error();
  }
  return std::optional<std::string>(std::move(body));
}

std::string frame_header(std::size_t length) {
  return "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

Status write_frame(int fd, std::string_view body) {
  // Header and body leave together, so the reader wakes once per frame.
  return write_all(fd, frame_header(body.size()), body);
}

}  // namespace kr::bep
