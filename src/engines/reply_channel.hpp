#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace kr {

// A channel for exactly one reply: the waiting side learns whether the reply came, the time
// ran out, or the sending side went away; the sending side learns whether anyone still waits.
class ReplyChannel {
  static constexpr std::chrono::microseconds kSpin{50};
  static constexpr std::string_view kTimedOut = "timed out waiting on channel";

  struct Slot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<nlohmann::json> reply;
    bool sender_gone = false;
    bool receiver_gone = false;
    // Set with the reply or when the sender goes, so the waiting side can look without the lock.
    std::atomic<bool> settled = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
      if (!slot_) return;
      {
        std::lock_guard lock(slot_->mutex);
        slot_->sender_gone = true;
        slot_->settled.store(true, std::memory_order_release);
      }
      slot_->arrived.notify_all();
    }

    // False when the waiting side has already given up.
    bool send(nlohmann::json reply) {
      {
        std::lock_guard lock(slot_->mutex);
        if (slot_->receiver_gone) return false;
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

    // The reply, or why none came.
    Result<nlohmann::json> wait_for(std::chrono::milliseconds limit) {
      // A quick answer is caught while this thread still runs: waking a sleeping thread costs
      // far more than the answer itself when the engine replies within microseconds.
      auto spin_until = std::chrono::steady_clock::now() + kSpin;
      while (!slot_->settled.load(std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < spin_until) {
      }
      std::unique_lock lock(slot_->mutex);
      bool ended = slot_->arrived.wait_for(
          lock, limit, [this] { return slot_->reply.has_value() || slot_->sender_gone; });
      if (slot_->reply) return std::move(*slot_->reply);
      if (!ended) return fail(std::string(kTimedOut));
      return fail("channel is empty and sending half is closed");
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  // Whether a wait failed only because its time ran out; the reply may still come.
  static bool timed_out(const Result<nlohmann::json>& waited) {
    return !waited && waited.error() == kTimedOut;
  }

  static std::pair<Sender, Receiver> open() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
  }
};

}  // namespace kr
