#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/line_reader.hpp"
#include "common/result.hpp"

// The line rules of the link: one message per line, ended by a line feed.
namespace kr::peer {

// Longest line accepted from the other side, its line feed included.
inline constexpr std::size_t kLongestReceivedLine = 65536;

// Why a line cannot be sent: it holds a line feed, or it is 65,536 bytes or longer.
Status check_outgoing(std::string_view line);

// The interface's goodbye as its own leaving writes it, for the core to send when the page that
// held the link went without one: one line of compact JSON, {"kind":"bye","reason":…}.
std::string goodbye_line(std::string_view reason);

// Reads the other side's lines and decides what each one is.
class LineReceiver {
 public:
  explicit LineReceiver(ByteSource source);

  // The next line to deliver, without its line end; empty lines are passed over. The failure
  // is the reason the link ends: the other side closed, a read failed, or a line was too long
  // or not UTF-8.
  Result<std::string> next();

 private:
  BufferedReader reader_;
};

}  // namespace kr::peer
