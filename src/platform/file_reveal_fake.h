#pragma once

#include "platform/file_reveal.h"

#include <string>
#include <vector>

namespace nimbar {

// Records the items asked for and answers as told.
class FakeFileReveal : public FileReveal {
 public:
  explicit FakeFileReveal(bool answer = true) : answer_(answer) {}
  bool showItem(const std::string& path) override {
    shown.push_back(path);
    return answer_;
  }
  std::vector<std::string> shown;

 private:
  bool answer_;
};

}  // namespace nimbar
