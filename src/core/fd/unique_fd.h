#pragma once

#include <utility>

namespace nimbar {

// Owns one file descriptor and closes it when it goes away; move-only. -1
// holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes `fd`.
  void reset(int fd = -1);
  // Closes the descriptor now and returns close's result (0 when nothing was
  // held), for a written file whose failed close means a failed write. The
  // holder is empty afterwards whatever the result.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace nimbar
