#pragma once

#include <condition_variable>
#include <mutex>

#include "common/unique_fd.hpp"

namespace kr::peer {

// The listening socket of one offer, shared by the link and the offer's accept thread. Only
// the accept thread closes it, right after its one accept returns, so the descriptor is never
// closed under a blocked accept. Withdrawing the offer shuts the socket down, which wakes that
// accept, and waits until it is closed: the port is free again when `withdraw` returns.
class OfferListener {
 public:
  explicit OfferListener(UniqueFd socket);
  OfferListener(const OfferListener&) = delete;
  OfferListener& operator=(const OfferListener&) = delete;

  // The listening descriptor, for the accept thread; valid until it calls `close`.
  int fd() const { return fd_; }
  // Called by the accept thread once its accept has returned.
  void close();
  // Ends the offer from any other thread, or from the accept thread after `close`.
  void withdraw();

 private:
  const int fd_;
  std::mutex mutex_;
  std::condition_variable closed_changed_;
  UniqueFd socket_;
  bool closed_ = false;
};

}  // namespace kr::peer
