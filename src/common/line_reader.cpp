/*
 * Buffers a byte source so that line-based headers and counted bodies can be read from one stream.
 * Both readers consume the window start_..end_ of buffer_, and fill refills it only when it is
 * empty. Bytes read ahead by one call are therefore served to the next call.
 */
#include "common/line_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kr {

ByteSource fd_source(int fd) {
  return [fd](char* into, std::size_t room) -> Result<std::size_t> {
    for (;;) {
      auto got = ::read(fd, into, room);
      // A result of 0 is passed through unchanged and means the end of the stream.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(std::strerror(errno));
    }
  };
}

BufferedReader::BufferedReader(ByteSource source, std::size_t capacity)
    : source_(std::move(source)), buffer_(capacity) {}

Status BufferedReader::fill() {
  auto got = source_(buffer_.data(), buffer_.size());
  if (!got) return std::move(got).take_error();
  start_ = 0;
  // An end_ of 0 after a fill marks the end of the stream, which the callers check.
  end_ = *got;
  return {};
}

Result<std::string> BufferedReader::read_line(std::size_t limit, std::string_view too_long) {
  std::string line;
  for (;;) {
    if (start_ == end_) {
      if (auto filled = fill(); !filled) return std::move(filled).take_error();
      // At the end, whatever was gathered so far is returned: a last line without LF, or an empty
      // string.
      if (end_ == 0) return line;
    }
    const char* from = buffer_.data() + start_;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
    std::size_t take = lf ? static_cast<std::size_t>(lf - from) + 1 : end_ - start_;
    // The limit counts the LF: with limit 10, "abcdefghi\n" (take 10) passes, while one more byte
    // fails. The check comes before anything is consumed.
    if (line.size() + take > limit) return fail(std::string(too_long));
    line.append(from, take);
    start_ += take;
    if (lf) return line;
  }
}

Status BufferedReader::read_exact(char* into, std::size_t size, std::string_view cut_short) {
  while (size > 0) {
    if (start_ == end_) {
      // Large remainders go straight into the destination, past the buffer.
      if (size >= buffer_.size()) {
        auto got = source_(into, size);
        if (!got) return std::move(got).take_error();
        // A zero read in the middle of a body means the stream ended early.
        if (*got == 0) return fail(std::string(cut_short));
        into += *got;
        size -= *got;
        continue;
      }
      if (auto filled = fill(); !filled) return filled;
      if (end_ == 0) return fail(std::string(cut_short));
    }
    std::size_t take = std::min(size, end_ - start_);
    std::memcpy(into, buffer_.data() + start_, take);
    start_ += take;
    into += take;
    size -= take;
  }
  return {};
}

}  // namespace kr
