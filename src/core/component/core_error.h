#pragma once

#include <stdexcept>
#include <string>

namespace zarn_core {

// The component's one error: invalid input, with a detail text.
struct InvalidInput {
  std::string detail;
};

// Thrown inside the component; the C boundary turns it into status 1.
class CoreFailure : public std::exception {
 public:
  explicit CoreFailure(std::string detail) : detail_(std::move(detail)) {}
  const char* what() const noexcept override { return detail_.c_str(); }
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

}  // namespace zarn_core
