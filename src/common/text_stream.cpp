/*
 * Keeps the parts, a read index and the end state under one mutex. Each writer call changes the
 * state under the lock and wakes the reader after releasing it. next and whole both wait through
 * wait_for, which also gives the text up when no part comes within the part timeout.
 */
#include "common/text_stream.hpp"

#include <utility>

namespace kr {

void TextStream::append(std::string part) {
  {
    std::lock_guard lock(mutex_);
    if (finished_ || abandoned_) return;
    parts_.push_back(std::move(part));
  }
  changed_.notify_all();
}

void TextStream::finish() {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    finished_ = true;
  }
  changed_.notify_all();
}

void TextStream::abandon(std::string reason) {
  {
    std::lock_guard lock(mutex_);
    if (finished_ || abandoned_) return;
    abandoned_ = std::move(reason);
  }
  changed_.notify_all();
}

bool TextStream::closed() const {
  std::lock_guard lock(mutex_);
  return finished_ || abandoned_.has_value();
}

template <class Ready>
Status TextStream::wait_for(std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!ready() && !finished_ && !abandoned_) {
    // A wait that times out with nothing new gives the text up with a fixed reason, which ends the
    // loop and fails the reader; a spurious wakeup only loops again.
    if (changed_.wait_for(lock, part_timeout_) == std::cv_status::timeout && !ready() &&
        !finished_ && !abandoned_) {
      abandoned_ = "the rest of the call's arguments did not come";
    }
  }
  // Parts that came before the text was given up are still handed out; only a wait with nothing
  // left to read fails.
  if (abandoned_ && !ready()) return fail(*abandoned_);
  return {};
}

Result<std::optional<std::string_view>> TextStream::next() {
  std::unique_lock lock(mutex_);
  if (auto waited = wait_for(lock, [this] { return read_ < parts_.size(); }); !waited) {
    return std::move(waited).take_error();
  }
  if (read_ == parts_.size()) return std::optional<std::string_view>();
  return std::optional<std::string_view>(parts_[read_++]);
}

Result<std::string> TextStream::whole() {
  std::unique_lock lock(mutex_);
  if (auto waited = wait_for(lock, [] { return false; }); !waited) {
    return std::move(waited).take_error();
  }
  std::size_t size = 0;
  for (const auto& part : parts_) size += part.size();
  std::string text;
  text.reserve(size);
  for (const auto& part : parts_) text += part;
  return text;
}

}  // namespace kr
