// The transcript page's policy: the head element must carry exactly the
// policy text, and the policy must keep the page off the network. The page
// tests (tests/browser) check in Chromium that it blocks what it says.
#include <gtest/gtest.h>

#include <string>

#include "interface/QuorvelPagePolicy.h"

TEST(TranscriptPagePolicy, MetaElementCarriesThePolicy) {
  const std::string meta = pcl::QuorvelTranscriptContentSecurityPolicyMeta;
  const std::string policy = pcl::QuorvelTranscriptContentSecurityPolicy;
  EXPECT_EQ(meta, "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">");
  for (const char* directive : {"default-src 'none'", "img-src data:", "base-uri 'none'", "form-action 'none'"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  for (const char* source : {"http:", "https:", "*", "'self'"})
    EXPECT_EQ(policy.find(source), std::string::npos) << source;
}
