/*
 * Chooses the formatting section of the prompt: a fixed plain-Markdown block when rich output is
 * off, otherwise the caller's template unless it is blank after trimming, otherwise the default
 * rich template. A template of only whitespace counts as none.
 */
#include "context/QuorvelContext.h"
#include "module/QuorvelFormattingTemplate.h"

namespace pcl {

namespace {

const char16_t kPlainFormattingBlock[] =
    u"\n"
    u"## Response Formatting\n"
    u"\n"
    u"Use plain Markdown only:\n"
    u"- **Bold** for process names (e.g., **BlurXTerminator**).\n"
    u"- Numbered lists for sequential workflows.\n"
    u"- Bullet lists for options or sets.\n"
    u"- Fenced code blocks for PixelMath expressions.\n"
    u"- No HTML. No special callout syntax.\n";

} // namespace

String QuorvelContext::BuildFormattingInstructions(bool rich, const String& customTemplate) {
  if (!rich) return String(kPlainFormattingBlock);
  if (!customTemplate.Trimmed().IsEmpty()) return customTemplate;
  return GetDefaultRichFormattingTemplate();
}

} // namespace pcl
