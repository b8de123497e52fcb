#pragma once

namespace nimbar {

// A piece of the header that keeps only what fits the room the header
// gives it (the usage meters: the leading ones that fit).
class NimbarHeaderFitting {
 public:
  virtual ~NimbarHeaderFitting() = default;
  virtual void fitHeaderWidth(double available) = 0;
};

}  // namespace nimbar
