#include <gtest/gtest.h>

#include <set>

#include "shell/requests.hpp"

using namespace dorvelle::shell;

TEST(Requests, EachCommandHasANameOfItsOwn) {
  // A second request under a name already taken could never be reached.
  const auto names = command_names();
  const std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
  EXPECT_TRUE(distinct.contains("set_title"));
  EXPECT_TRUE(distinct.contains("store.save"));
}
