#include "core/fd/unique_fd.h"

#include <unistd.h>

namespace nimbar {

void UniqueFd::reset(int fd) {
  const int old = std::exchange(fd_, fd);
  // Linux releases the descriptor even when close reports an error (EINTR
  // included): never close it twice.
  if (old >= 0 && old != fd) ::close(old);
}

int UniqueFd::close() {
  const int old = release();
  return old >= 0 ? ::close(old) : 0;
}

}  // namespace nimbar
