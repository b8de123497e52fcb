/*
 * Registers a gtest environment whose TearDown deletes the shared login item once all tests have
 * run; gtest owns the environment.
 */
#include "login_item_teardown.h"

#include "panel/login_item.h"

#include <gtest/gtest.h>

namespace nimbar::test {
namespace {

class DropLoginItem : public ::testing::Environment {
 public:
  void TearDown() override { delete &NimbarLoginItem::shared(); }
};

}  // namespace

void dropLoginItemBeforeExit() { ::testing::AddGlobalTestEnvironment(new DropLoginItem); }

}  // namespace nimbar::test
