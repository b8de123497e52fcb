/*
 * Checks that member look-up gives a null pointer for an absent key or a value that is no object,
 * and that text look-up answers only for string members.
 */
#include "core/json/json_read.h"

#include <gtest/gtest.h>

using namespace nimbar;
using nlohmann::json;

TEST(JsonMember, FindsOnlyMembersOfObjectsAndOnlyStringsAsText) {
  const json object = {{"name", "ada"}, {"count", 3}, {"empty", ""}, {"none", nullptr}};
  ASSERT_NE(jsonMember(object, "count"), nullptr);
  EXPECT_EQ(*jsonMember(object, "count"), 3);
  EXPECT_EQ(jsonMember(object, "missing"), nullptr);
  // A member that holds null is still present, so the pointer itself is not null.
  EXPECT_NE(jsonMember(object, "none"), nullptr);
  EXPECT_EQ(jsonMemberText(object, "name"), "ada");
  EXPECT_EQ(jsonMemberText(object, "empty"), "");
  for (const char* key : {"count", "none", "missing"}) EXPECT_EQ(jsonMemberText(object, key), std::nullopt) << key;
  for (const json& notObject : {json::array({"name"}), json("name"), json(nullptr)}) {
    EXPECT_EQ(jsonMember(notObject, "name"), nullptr) << notObject;
    EXPECT_EQ(jsonMemberText(notObject, "name"), std::nullopt) << notObject;
  }
}
