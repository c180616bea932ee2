#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/result.hpp"
#include "shell/call_parts.hpp"
#include "shell/page_replies.hpp"

// The page's calls as the bridge's messages carry them, read from WebKit's script values.
namespace kr::page_bridge {

// The text at `index` of a list the page sent, or none when it is not a text.
std::optional<std::string> text_at(JSCValue* value, unsigned index);

// A count or a number given by the page: a whole number a double holds exactly.
std::optional<std::uint64_t> count_at(JSCValue* value, unsigned index);

// A call from the page: its name and its arguments as one JSON text, or its name, the number
// of the call whose arguments were streamed ahead in parts, and how many parts they are.
struct Call {
  std::string name;
  std::string args;
};

// A call that carries its name and its arguments as text, and nothing streamed.
Result<Call> whole_call_of(JSCValue* value);

// A call whose arguments came as a stream and which began at their first part.
struct BegunCall {
  std::string name;
  std::uint64_t id = 0;
};

// The call, or the one begun at its arguments' first part, now answered through this call.
using PageCall = std::variant<Call, BegunCall>;

// The call a message of the command handler carries; streamed arguments are taken from
// `streams`.
Result<PageCall> call_of(JSCValue* value, call_parts::ArgumentStreams& streams);

// The answer of a call begun at its arguments' first part, and the page's call it goes to,
// whichever comes first waiting for the other.
struct EarlyAnswer {
  std::shared_ptr<PendingReply> call;
  std::function<void(PendingReply&)> answer;

  // Gives the answer to the call once both are here; true then, and the entry is done with.
  bool meet() {
    if (!call || !answer) return false;
    answer(*call);
    return true;
  }
};

}  // namespace kr::page_bridge
