#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace kr::store {

// An unbounded channel with one receiver. Sending fails once the receiver has gone, and the
// item comes back to the sender; receiving ends (nothing) once the sending side has closed
// and every item has been taken.
template <class T>
class Channel {
 public:
  // Nothing when the item was queued; the item itself when the receiver has gone.
  std::optional<T> send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_) return item;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return std::nullopt;
  }

  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty() || senders_closed_; });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void close_sending() {
    {
      std::lock_guard lock(mutex_);
      senders_closed_ = true;
    }
    ready_.notify_all();
  }

  // The receiver has gone: later sends fail, and the items still queued are handed back.
  std::deque<T> close_receiving() {
    std::deque<T> left;
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    left.swap(items_);
    return left;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool senders_closed_ = false;
  bool receiver_gone_ = false;
};

}  // namespace kr::store
