#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace kr {

// A channel for one reply, which any of its senders may give: a request sent to more than one
// process takes the first answer that comes. The waiting side learns whether the reply came,
// the time ran out, or every sending side went away; a sending side learns whether its reply
// was taken.
class ReplyChannel {
  static constexpr std::chrono::microseconds kSpin{50};
  static constexpr std::string_view kTimedOut = "timed out waiting on channel";

 public:
  // A reply as it came, with the size of the frame that carried it.
  struct Reply {
    nlohmann::json message;
    std::size_t bytes = 0;
  };

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Reply> reply;
    bool taken = false;
    std::size_t senders = 0;
    bool receiver_gone = false;
    // Set with the reply or when the last sender goes, so the waiting side can look without
    // the lock.
    std::atomic<bool> settled = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {
      std::lock_guard lock(slot_->mutex);
      ++slot_->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
      if (!slot_) return;
      {
        std::lock_guard lock(slot_->mutex);
        if (--slot_->senders == 0) slot_->settled.store(true, std::memory_order_release);
      }
      slot_->arrived.notify_all();
    }

    // False when the waiting side has given up, or another sender's reply was taken first.
    bool send(Reply reply) {
      {
        std::lock_guard lock(slot_->mutex);
        if (slot_->receiver_gone || slot_->taken) return false;
        slot_->taken = true;
        slot_->reply = std::move(reply);
        slot_->settled.store(true, std::memory_order_release);
      }
      slot_->arrived.notify_all();
      return true;
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!slot_) return;
      std::lock_guard lock(slot_->mutex);
      slot_->receiver_gone = true;
    }

    // One more sending side of this channel.
    Sender sender() { return Sender(slot_); }

    // The reply, or why none came.
    Result<Reply> wait_for(std::chrono::milliseconds limit) {
      // A quick answer is caught while this thread still runs: waking a sleeping thread costs
      // far more than the answer itself when the engine replies within microseconds.
      auto spin_until = std::chrono::steady_clock::now() + kSpin;
      while (!slot_->settled.load(std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < spin_until) {
      }
      std::unique_lock lock(slot_->mutex);
      bool ended = slot_->arrived.wait_for(
          lock, limit, [this] { return slot_->reply.has_value() || slot_->senders == 0; });
      if (slot_->reply) {
        Reply reply = std::move(*slot_->reply);
        slot_->reply.reset();
        return reply;
      }
      if (!ended) return fail(std::string(kTimedOut));
      return fail("channel is empty and sending half is closed");
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  // Whether a wait failed only because its time ran out; the reply may still come.
  template <class T>
  static bool timed_out(const Result<T>& waited) {
    return !waited && waited.error() == kTimedOut;
  }

  static std::pair<Sender, Receiver> open() {
    auto slot = std::make_shared<Slot>();
    Receiver receiver(slot);
    Sender sender = receiver.sender();
    return {std::move(sender), std::move(receiver)};
  }
};

}  // namespace kr
