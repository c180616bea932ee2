#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/line_reader.hpp"

namespace kr::fuzz {

// The fuzz input as a stream that hands its bytes out in uneven pieces, as a pipe or socket
// does, so that lines and bodies split across reads are exercised as well as whole ones. The
// piece sizes follow from the input's length alone: the same input always reads the same way.
inline ByteSource byte_stream(const std::uint8_t* data, std::size_t size) {
  struct State {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint32_t mix;
  };
  auto state = std::make_shared<State>(State{data, size, 0, static_cast<std::uint32_t>(size)});
  return [state](char* into, std::size_t room) -> Result<std::size_t> {
    state->mix = state->mix * 1664525u + 1013904223u;
    std::size_t piece = 1 + (state->mix >> 8) % 4096;
    std::size_t take = std::min({room, piece, state->size - state->at});
    std::memcpy(into, state->data + state->at, take);
    state->at += take;
    return take;
  };
}

}  // namespace kr::fuzz
