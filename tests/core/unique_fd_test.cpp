#include "core/fd/unique_fd.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace nimbar {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesExactlyWhatItOwns) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  {
    UniqueFd read(ends[0]);
    UniqueFd write(ends[1]);
    UniqueFd moved(std::move(read));
    EXPECT_FALSE(read);
    EXPECT_EQ(moved.get(), ends[0]);
    read = std::move(moved);  // back again, nothing closed on the way
    EXPECT_TRUE(isOpen(ends[0]));
    write.reset();
    EXPECT_FALSE(isOpen(ends[1]));
    EXPECT_FALSE(write);
    const int kept = read.release();
    EXPECT_EQ(kept, ends[0]);
  }
  EXPECT_TRUE(isOpen(ends[0]));  // released, so left open
  {
    UniqueFd owner(ends[0]);
    owner = UniqueFd();  // assigning an empty holder closes the old descriptor
    EXPECT_FALSE(isOpen(ends[0]));
  }
}

TEST(UniqueFd, CloseReportsTheResultAndEmptiesTheHolder) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd write(ends[1]);
  UniqueFd read(ends[0]);
  EXPECT_EQ(write.close(), 0);
  EXPECT_FALSE(write);
  EXPECT_FALSE(isOpen(ends[1]));
  EXPECT_EQ(write.close(), 0);  // nothing held: nothing closed, no error

  // A descriptor closed behind the holder's back: close reports the failure
  // and the holder is still emptied, so its destructor closes nothing.
  ASSERT_EQ(::close(ends[0]), 0);
  EXPECT_EQ(read.close(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(read);
}

}  // namespace
}  // namespace nimbar
