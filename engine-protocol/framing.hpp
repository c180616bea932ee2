#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

// Frames of the engine process protocol: a "Content-Length" header, an empty line, and the
// body. The writer writes exactly one header line; the reader is lenient about what an engine
// may send around it.
namespace kr::bep {

// Largest body the reader accepts.
inline constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;
// Longest header line the reader accepts; far above any real header, it keeps an engine that
// prints endless text without a line break from filling the memory.
inline constexpr std::size_t kMaxHeaderLineBytes = 64 * 1024;
// Size of the read buffer in front of an engine's output.
inline constexpr std::size_t kReadBufferBytes = 8192;

// Fills `into` with up to `room` bytes: the count read, 0 at the end of the stream, or the
// system's error text.
using ByteSource = std::function<Result<std::size_t>(char* into, std::size_t room)>;

// Reads a file descriptor, retrying reads interrupted by a signal. Does not own the descriptor.
ByteSource fd_source(int fd);

// A read buffer in front of a byte source.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource source, std::size_t capacity = kReadBufferBytes);

  // Bytes up to and including the next LF, or up to the end of the stream when it ends first;
  // empty only at the end of the stream. A line longer than `limit` bytes fails.
  Result<std::string> read_line(std::size_t limit);
  // Exactly `size` bytes, or a failure when the stream ends first.
  Status read_exact(char* into, std::size_t size);

 private:
  Status fill();

  ByteSource source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// One frame's body, or none at the end of the stream between frames.
using FrameRead = Result<std::optional<std::string>>;

FrameRead read_frame(BufferedReader& reader);

// Writes the header for the body's length and then the body to `fd`, together and unbuffered.
// The caller keeps other
// writers of the descriptor out for the whole call, so frames never interleave.
Status write_frame(int fd, std::string_view body);

// The exact header written before a body of `length` bytes.
std::string frame_header(std::size_t length);

}  // namespace kr::bep
