#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/text_stream.hpp"

namespace kr::call_parts {

// Long texts cross the bridge in parts: one message of tens of megabytes holds both ends of
// it for seconds (the page copies it whole, the window's thread converts it whole), where a
// part of a megabyte costs a few milliseconds and the page draws between parts.

// A call's long arguments sent ahead of the call in numbered parts as the page writes them (or
// hands over what it wrote already), their number known only when the call itself comes. The
// first part names the command, so that one which reads its arguments as they come begins at
// once and reads each part as it arrives; any other is given the whole text when the call comes.
// A part out of its place, or a call made before all its parts came, is refused and the call's
// text given up: the arguments are never run half-arrived.
class ArgumentStreams {
 public:
  // Streams whose call has not come; a page that went away in the middle of one leaves it
  // behind, and the oldest is given up when a further one begins.
  static constexpr std::size_t kPendingCalls = 4;

  // Begins the command `name` on the stream when it reads its arguments as they come; false
  // when it does not, and the text is then only collected.
  using Begin = std::function<bool(const std::string& name, std::shared_ptr<TextStream> text)>;

  // Part `index` of the call's arguments; the first names the command and may begin it. A part
  // out of its place is refused and gives the call up.
  Status add(std::uint64_t call, std::size_t index, std::string text, const std::string& name,
             const Begin& begin);

  struct Finished {
    // Whether the command was begun at the first part (its answer comes from that start).
    bool begun = false;
    std::shared_ptr<TextStream> text;
  };
  // The call itself, named `name`, after its `count` parts: the stream ends. A refusal when
  // they did not all come (or none did), or named another command.
  Result<Finished> finish(std::uint64_t call, std::size_t count, const std::string& name);

  // Every unfinished stream is given up: the page that wrote them went away.
  void abandon_all(const std::string& reason);

 private:
  struct Pending {
    std::string name;
    std::size_t received = 0;
    bool begun = false;
    std::shared_ptr<TextStream> text;
  };
  std::map<std::uint64_t, Pending> pending_;
};

// Replies written as pieces (common/reply_pieces.hpp), kept until the page has read them one at a
// time, in order. The last piece read lets the reply go; a page that never comes back for its reply
// (it reloaded) holds at most a few, the oldest going first.
class ReplyParts {
 public:
  static constexpr std::size_t kKeptReplies = 4;

  std::uint64_t keep(std::vector<std::string> pieces);
  Result<std::string> take(std::uint64_t reply, std::size_t index);

 private:
  struct Kept {
    std::vector<std::string> pieces;
    std::size_t next = 0;
  };
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, Kept> kept_;
};

}  // namespace kr::call_parts
