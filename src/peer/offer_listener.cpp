/*
 * The listener's close and withdraw meet on `closed_`, so withdraw returns only once the accept
 * thread has released the port.
 */
#include "peer/offer_listener.hpp"

#include "peer/socket.hpp"

namespace kr::peer {

OfferListener::OfferListener(UniqueFd socket) : fd_(socket.get()), socket_(std::move(socket)) {}

void OfferListener::close() {
  std::lock_guard lock(mutex_);
  socket_.reset();
  closed_ = true;
  closed_changed_.notify_all();
}

void OfferListener::withdraw() {
  std::unique_lock lock(mutex_);
  // Skipped after close, when the number in fd_ may already belong to another descriptor.
  if (!closed_) shut_down(fd_);
  closed_changed_.wait(lock, [this] { return closed_; });
}

}  // namespace kr::peer
