#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kr::peer {

// The threads that accept and read peer links. They are not detached: the owner joins them
// before it goes, so no thread outlives the state it works on. Threads that have ended are
// joined whenever a new one starts.
class LinkThreads {
 public:
  LinkThreads() = default;
  LinkThreads(const LinkThreads&) = delete;
  LinkThreads& operator=(const LinkThreads&) = delete;
  ~LinkThreads() { join_all(); }

  // Starts the body on a new unnamed thread. Failing to start one ends the program.
  template <class Body>
  void spawn(Body body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = start([body = std::move(body), done]() mutable {
      body();
      done->store(true);
    });
    std::lock_guard lock(mutex_);
    reap();
    running_.push_back({std::move(thread), std::move(done)});
  }

  // Waits for every thread; the caller has already woken them.
  void join_all();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  template <class Body>
  static std::thread start(Body body) {
    try {
      return std::thread(std::move(body));
    } catch (const std::system_error&) {
      fatal_spawn_failure();
    }
  }
  [[noreturn]] static void fatal_spawn_failure();
  void reap();

  std::mutex mutex_;
  std::vector<Running> running_;
};

}  // namespace kr::peer
