/*
 * Handles long texts that cross the bridge in pieces. ArgumentStreams keys argument parts by call
 * id and appends each, in strict index order, to a TextStream. At part 0 it begins the command
 * through Begin, and on finish it checks the part count and command name before ending the stream.
 * ReplyParts stores reply pieces under increasing ids and hands them out one at a time in order.
 * Both are maps ordered by id, so erasing begin() drops the lowest id when a cap is reached.
 */
#include "shell/call_parts.hpp"

#include <utility>

namespace kr::call_parts {
namespace {

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

}  // namespace

Status ArgumentStreams::add(std::uint64_t call, std::size_t index, std::string text,
                            const std::string& name, const Begin& begin) {
  auto found = pending_.find(call);
  // A call not seen yet expects part 0, so a first message with index 1 is refused with no stream
  // to give up.
  const std::size_t expected = found == pending_.end() ? 0 : found->second.received;
  if (index != expected) {
    const std::string refusal = "part " + number(index) + " of the arguments of call " +
                                number(call) + " arrived out of order: part " + number(expected) +
                                " was next";
    if (found != pending_.end()) {
      found->second.text->abandon(refusal);
      pending_.erase(found);
    }
    return fail(refusal);
  }
  const bool first = found == pending_.end();
  if (first) {
    // Room is made before inserting, which keeps at most kPendingCalls streams. The reader of a
    // dropped stream sees its abandon reason.
    while (pending_.size() >= kPendingCalls) {
      pending_.begin()->second.text->abandon("the call's arguments were given up for newer ones");
      pending_.erase(pending_.begin());
    }
    found = pending_.emplace(call, Pending{name, 0, false, std::make_shared<TextStream>()}).first;
  }
  found->second.text->append(std::move(text));
  found->second.received += 1;
  // Begin runs after the first part is appended, so a command reading as it comes finds text at
  // once. Its result records whether the answer will come from that start.
  if (first) found->second.begun = begin(name, found->second.text);
  return {};
}

Result<ArgumentStreams::Finished> ArgumentStreams::finish(std::uint64_t call, std::size_t count,
                                                          const std::string& name) {
  auto found = pending_.find(call);
  if (found == pending_.end()) {
    return fail("the arguments of call " + number(call) + " arrived incomplete: 0 of " +
                number(count) + " parts");
  }
  // The entry is removed before any check, so every finish, refused or not, ends the call's
  // bookkeeping. A repeated finish finds nothing and is refused as 0 parts.
  Pending pending = std::move(found->second);
  pending_.erase(found);
  std::string refusal;
  if (pending.received != count) {
    refusal = "the arguments of call " + number(call) +
              " arrived incomplete: " + number(pending.received) + " of " + number(count) +
              " parts";
  } else if (pending.name != name) {
    refusal = "the arguments of call " + number(call) + " were sent for " + pending.name +
              ", not for " + name;
  }
  if (!refusal.empty()) {
    pending.text->abandon(refusal);
    return fail(refusal);
  }
  pending.text->finish();
  return Finished{pending.begun, std::move(pending.text)};
}

void ArgumentStreams::abandon_all(const std::string& reason) {
  for (auto& [call, pending] : pending_) pending.text->abandon(reason);
  pending_.clear();
}

std::uint64_t ReplyParts::keep(std::vector<std::string> pieces) {
  while (kept_.size() >= kKeptReplies) kept_.erase(kept_.begin());
  // Pre-incrementing from 0 makes ids start at 1, and they increase, so the lowest id is the
  // oldest reply.
  kept_[++last_id_] = Kept{std::move(pieces), 0};
  return last_id_;
}

Result<std::string> ReplyParts::take(std::uint64_t reply, std::size_t index) {
  auto found = kept_.find(reply);
  if (found == kept_.end()) {
    return fail("reply " + number(reply) + " is not held (it was read, or given up)");
  }
  Kept& kept = found->second;
  // An out-of-order request drops the whole reply. For example, asking for piece 2 when piece 1 is
  // next fails, and later requests find the reply not held.
  if (index != kept.next) {
    const std::size_t next = kept.next;
    kept_.erase(found);
    return fail("part " + number(index) + " of reply " + number(reply) +
                " was asked for out of order: part " + number(next) + " was next");
  }
  std::string piece = std::move(kept.pieces[index]);
  // Reading the last piece erases the entry, so asking for it again reports the reply as not held.
  if (++kept.next == kept.pieces.size()) kept_.erase(found);
  return piece;
}

}  // namespace kr::call_parts
