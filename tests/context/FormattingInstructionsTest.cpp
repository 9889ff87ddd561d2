/*
 * Tests QuorvelContext::BuildFormattingInstructions. The plain variant returns a fixed Markdown
 * block whatever template is passed. The rich variant returns a custom template as given, or the
 * built-in default when the template is blank.
 */
#include "context/QuorvelContext.h"
#include "module/QuorvelFormattingTemplate.h"

#include <gtest/gtest.h>

namespace pcl {
namespace {

TEST(FormattingInstructions, PlainBlockIsExactWhateverTheTemplate) {
  const char* lines[] = {"",
                         "## Response Formatting",
                         "",
                         "Use plain Markdown only:",
                         "- **Bold** for process names (e.g., **BlurXTerminator**).",
                         "- Numbered lists for sequential workflows.",
                         "- Bullet lists for options or sets.",
                         "- Fenced code blocks for PixelMath expressions.",
                         "- No HTML. No special callout syntax."};
  std::string expected;
  // Every line, including the leading empty one, ends in "\n", so the block starts with a newline.
  // 273 is its length in UTF-16 units.
  for (const char* line : lines) expected += std::string(line) + "\n";
  for (const char16_t* custom : {u"", u"Custom template", u"  \n"}) {
    const String block = QuorvelContext::BuildFormattingInstructions(false, String(custom));
    EXPECT_EQ(block.ToStdString(), expected);
    EXPECT_EQ(block.Length(), 273u);
  }
}

// Whitespace-only templates count as blank. A non-blank one is returned with its surrounding
// newlines and spaces intact.
TEST(FormattingInstructions, RichUsesTheTemplateUntrimmedOrTheDefault) {
  const String builtIn = GetDefaultRichFormattingTemplate();
  ASSERT_FALSE(builtIn.IsEmpty());
  for (const char16_t* blank : {u"", u" \t\r\n ", u"\n\n"})
    EXPECT_EQ(QuorvelContext::BuildFormattingInstructions(true, String(blank)), builtIn);
  const String custom(u"\n\n  Use tables sparingly.\n\n");
  EXPECT_EQ(QuorvelContext::BuildFormattingInstructions(true, custom), custom);
}

} // namespace
} // namespace pcl
