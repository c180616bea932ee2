// The engine frame reader over any bytes an engine may print: it never crashes, answers only
// bodies within the size limit, and every body it answers reads back from its own frame.
#include <cstdlib>

#include "byte_stream.hpp"
#include "engine-protocol/framing.hpp"

namespace {

std::optional<std::string> read_back(const std::string& frame) {
  kr::BufferedReader reader(
      kr::fuzz::byte_stream(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
  auto read = kr::bep::read_frame(reader);
  if (!read || !*read) return std::nullopt;
  return **read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::BufferedReader reader(kr::fuzz::byte_stream(data, size));
  for (;;) {
    auto frame = kr::bep::read_frame(reader);
    if (!frame || !*frame) break;
    const std::string& body = **frame;
    if (body.size() > kr::bep::kMaxBodyBytes) std::abort();
    if (read_back(kr::bep::frame_header(body.size()) + body) != body) std::abort();
  }
  return 0;
}
