#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kr {

// Size of the read buffer in front of a stream.
inline constexpr std::size_t kReadBufferBytes = 8192;

// Fills `into` with up to `room` bytes: the count read, 0 at the end of the stream, or the
// system's error text.
using ByteSource = std::function<Result<std::size_t>(char* into, std::size_t room)>;

// Reads a file descriptor, retrying reads interrupted by a signal. Does not own the descriptor.
ByteSource fd_source(int fd);

// A read buffer in front of a byte source, for protocols made of lines and counted bodies.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource source, std::size_t capacity = kReadBufferBytes);

  // Bytes up to and including the next LF, or up to the end of the stream when it ends first;
  // empty only at the end of the stream. A line longer than `limit` bytes fails with
  // `too_long`.
  Result<std::string> read_line(std::size_t limit, std::string_view too_long = "line too long");
  // Exactly `size` bytes, or a failure with `cut_short` when the stream ends first.
  Status read_exact(char* into, std::size_t size,
                    std::string_view cut_short = "end of stream before the expected bytes");

 private:
  Status fill();

  ByteSource source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kr
