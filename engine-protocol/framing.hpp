#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/line_reader.hpp"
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

// Most lines the reader takes for one header, blank lines before it included; an engine that
// prints endless short lines is cut off instead of being read for ever.
inline constexpr std::size_t kMaxHeaderLines = 1000;

// One frame's body, or none at the end of the stream between frames.
using FrameRead = Result<std::optional<std::string>>;

FrameRead read_frame(BufferedReader& reader);

// Writes the header for the body's length and then the body to `fd`, together and unbuffered.
// The caller keeps other writers of the descriptor out for the whole call, so frames never
// interleave. On a non-blocking descriptor the write waits for room, and with `stall_limit`
// it fails with "the engine stopped reading its input for {} ms" once the reader has taken
// nothing for that long.
Status write_frame(int fd, std::string_view body,
                   std::optional<std::chrono::milliseconds> stall_limit = std::nullopt);

// Whether a failure of write_frame is its stall limit running out.
bool is_stalled_write(std::string_view failure);

// The exact header written before a body of `length` bytes.
std::string frame_header(std::size_t length);

}  // namespace kr::bep
