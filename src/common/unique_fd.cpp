/*
 * Moves hand the descriptor over through release, so the moved-from object holds -1; reset closes
 * only a descriptor of zero or above.
 */
#include "common/unique_fd.hpp"

#include <unistd.h>

namespace kr {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UniqueFd::close() {
  return ::close(release()) == 0;
}

}  // namespace kr
