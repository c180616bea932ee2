/*
 * Ends the program when a thread cannot start, and joins link threads, either the finished ones
 * that spawn reaps or all of them at once.
 */
#include "peer/link_threads.hpp"

#include <cstdio>
#include <cstdlib>

namespace kr::peer {

void LinkThreads::fatal_spawn_failure() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

void LinkThreads::reap() {
  // Runs under mutex_, from spawn; only threads whose body has set `done` are joined, so this
  // never blocks.
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

void LinkThreads::join_all() {
  std::vector<Running> all;
  {
    std::lock_guard lock(mutex_);
    // The list is taken under the lock and joined outside it.
    all.swap(running_);
  }
  for (auto& running : all) running.thread.join();
}

}  // namespace kr::peer
