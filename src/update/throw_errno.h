#pragma once

#include <cerrno>
#include <system_error>

namespace nimbar {

// Throws the failure the last system call left in errno.
[[noreturn]] inline void throwErrno() { throw std::system_error(errno, std::generic_category()); }

}  // namespace nimbar
