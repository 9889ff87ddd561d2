#include <gtest/gtest.h>

#include "module/QuorvelEndpointText.h"

using namespace pcl;

TEST(QuorvelEndpointText, LeavesOutUserInfoQueryAndFragment) {
  struct Case {
    const char* endpoint;
    const char* shown;
  } cases[] = {
      {"https://api.openai.com/v1", "https://api.openai.com/v1"},
      {"  http://127.0.0.1:11434/v1/ \n", "http://127.0.0.1:11434/v1/"},
      {"https://alice:s3cret@proxy.example:8443/v1", "https://proxy.example:8443/v1"},
      {"https://token@proxy.example/v1", "https://proxy.example/v1"},
      // The last "@" of the authority ends the user-info (an unencoded "@" in a password).
      {"https://alice:p@ss@proxy.example/v1", "https://proxy.example/v1"},
      {"https://proxy.example/v1?api-key=s3cret&x=1", "https://proxy.example/v1"},
      {"https://proxy.example/v1#s3cret", "https://proxy.example/v1"},
      {"https://alice:s3cret@proxy.example?key=s3cret", "https://proxy.example"},
      // An "@" in the path is no user-info.
      {"https://proxy.example/models/@latest", "https://proxy.example/models/@latest"},
      {"http://[::1]:8080/v1", "http://[::1]:8080/v1"},
      {"http://alice:s3cret@[::1]:8080/v1", "http://[::1]:8080/v1"},
      // Without a scheme the text is host and path.
      {"alice:s3cret@localhost:11434/v1", "localhost:11434/v1"},
      {"localhost:11434/v1?key=s3cret", "localhost:11434/v1"},
      {"not a url: /x://y", "not a url: /x://y"},
      {"", ""},
      {"https://h\xC3\xA9te.example/caf\xC3\xA9", "https://h\xC3\xA9te.example/caf\xC3\xA9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuorvelRedactEndpoint(String::UTF8ToUTF16(c.endpoint)).ToStdString(), c.shown) << c.endpoint;
}
