// The peer line reader over any bytes the other side may send: it never crashes, and every
// line it delivers is non-empty UTF-8 without its line end, short enough to have been sent.
#include <cstdlib>

#include "byte_stream.hpp"
#include "common/text.hpp"
#include "peer/lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::peer::LineReceiver receiver(kr::fuzz::byte_stream(data, size));
  for (;;) {
    auto line = receiver.next();
    if (!line) break;
    if (line->empty() || line->size() >= kr::peer::kLongestReceivedLine) std::abort();
    if (line->find('\n') != std::string::npos || line->back() == '\r') std::abort();
    if (!kr::is_utf8(*line)) std::abort();
  }
  return 0;
}
