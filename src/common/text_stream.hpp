#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kr {

// A text that arrives in parts while it is read, from one writer thread to one reader thread:
// the writer appends the parts in order and then ends the text, or gives it up; the reader
// takes each part as it comes, waiting for it. A long call's arguments are read this way while
// the rest of them is still crossing, so that reading them is not added to their crossing.
class TextStream {
 public:
  // A text whose next part has not come for this long is given up: its writer went away
  // without saying so (a page that reloaded in the middle of a call).
  static constexpr std::chrono::milliseconds kPartTimeout{60'000};

  explicit TextStream(std::chrono::milliseconds part_timeout = kPartTimeout)
      : part_timeout_(part_timeout) {}

  // The writer's side. Parts after the end, or after the text was given up, are dropped.
  void append(std::string part);
  void finish();
  // The rest will never come; the reader's next wait fails with `reason`.
  void abandon(std::string reason);

  // The reader's side: the next part, waiting for it while the text goes on; none once the
  // text has ended. A part stays valid as long as the stream.
  Result<std::optional<std::string_view>> next();
  // The whole text, waiting for its end (a reader that must have it whole, or that stopped
  // early and needs it for its message).
  Result<std::string> whole();

  // Whether the writer has ended the text or given it up.
  bool closed() const;

 private:
  // Waits, holding the lock, until `ready` holds or the text is closed or timed out.
  template <class Ready>
  Status wait_for(std::unique_lock<std::mutex>& lock, Ready ready);

  const std::chrono::milliseconds part_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // A deque keeps its parts in place as more are appended, so a part handed out stays valid.
  std::deque<std::string> parts_;
  std::size_t read_ = 0;
  bool finished_ = false;
  std::optional<std::string> abandoned_;
};

}  // namespace kr
