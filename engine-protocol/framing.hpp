#pragma once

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
