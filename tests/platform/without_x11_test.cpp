#include "without_x11.h"

#include <gtest/gtest.h>

namespace nimbar {
namespace {

// A program without a GUI application (the hub alone) still gets answers.
TEST(PlatformWithoutGui, NothingIsAvailable) { test::expectNoX11Services(nullptr); }

}  // namespace
}  // namespace nimbar
