// The host program blanks keys in the window texts it prints by the same rule
// as the window: a placeholder key a local server accepts is blanked where it
// stands alone, and words that merely contain it are left as they are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "KeyBlanking.h"

namespace {

TEST(HostKeyBlanking, LongAndShortKeysOfSettingsAndEnvironment) {
  pcl::QuorvelSettings settings;
  settings.apiKey = " none ";
  EXPECT_EQ(WithoutKeys("Key none refused; nonexistent model", settings), "Key [API key] refused; nonexistent model");

  settings.apiKey = "sk-host-key-123";
  ASSERT_EQ(setenv("QVL_DEBUG_OAI_KEY", "x", 1), 0);
  EXPECT_EQ(WithoutKeys("sk-host-key-123 and x, not xenon", settings), "[API key] and [API key], not xenon");
  unsetenv("QVL_DEBUG_OAI_KEY");
  EXPECT_EQ(WithoutKeys("x stays without the variable", settings), "x stays without the variable");
}

} // namespace
