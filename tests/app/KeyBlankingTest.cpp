// The host program blanks keys in the window texts it prints by the same rule
// as the window: the settings' key and the debugging key, when they are long
// enough to be secrets; a placeholder key a local server accepts is left as
// it is, with the words that equal it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "KeyBlanking.h"

namespace {

TEST(HostKeyBlanking, LongKeysOfSettingsAndEnvironmentOnly) {
  pcl::QuorvelSettings settings;
  settings.apiKey = " none ";
  EXPECT_EQ(WithoutKeys("Key none refused; none of 1024 x 768", settings), "Key none refused; none of 1024 x 768");

  settings.apiKey = "sk-host-key-123";
  ASSERT_EQ(setenv("QVL_DEBUG_OAI_KEY", "sk-debug-key-456", 1), 0);
  EXPECT_EQ(WithoutKeys("sk-host-key-123 and sk-debug-key-456, not x", settings), "[API key] and [API key], not x");
  ASSERT_EQ(setenv("QVL_DEBUG_OAI_KEY", "x", 1), 0);
  EXPECT_EQ(WithoutKeys("1024 x 768", settings), "1024 x 768");
  unsetenv("QVL_DEBUG_OAI_KEY");
  EXPECT_EQ(WithoutKeys("sk-debug-key-456 stays without the variable", settings),
            "sk-debug-key-456 stays without the variable");
}

} // namespace
