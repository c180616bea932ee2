/*
 * Frames the link's lines in both directions. Outgoing text is checked before it is sent, and
 * incoming bytes pass through a BufferedReader that caps each line. Each incoming line is checked
 * as UTF-8 and stripped of its line end before it is handed on.
 */
#include "peer/lines.hpp"

#include <nlohmann/json.hpp>

#include "common/text.hpp"

namespace kr::peer {

Status check_outgoing(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) {
    return fail("a message must not contain a newline; the link frames on one");
  }
  // The sender adds a line feed, so the longest allowed line, 65,535 bytes, becomes 65,536 bytes
  // on the wire, exactly the receiving limit.
  if (line.size() >= kLongestReceivedLine) return fail("a message must be under 65536 bytes");
  return {};
}

std::string goodbye_line(std::string_view reason) {
  return nlohmann::json{{"kind", "bye"}, {"reason", reason}}.dump();
}

LineReceiver::LineReceiver(ByteSource source)
    // A failing read already carries the reason the link ends, so that the reader's own
    // failure can only be the over-long line.
    : reader_([source = std::move(source)](char* into, std::size_t room) -> Result<std::size_t> {
        // Read failures get the "the connection failed" prefix here, so they read differently from
        // the reader's own over-long-line failure.
        auto got = source(into, room);
        if (!got) return fail("the connection failed: " + got.error());
        return got;
      }) {}

Result<std::string> LineReceiver::next() {
  for (;;) {
    auto read = reader_.read_line(kLongestReceivedLine,
                                  "the other player sent a line longer than 65536 bytes");
    if (!read) return std::move(read).take_error();
    std::string line = std::move(*read);
    // A line read keeps its line feed, so only the end of the stream gives an empty result.
    if (line.empty()) return fail("the other player closed the connection");
    if (!is_utf8(line)) return fail("the connection failed: stream did not contain valid UTF-8");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) return line;
  }
}

}  // namespace kr::peer
