// The rich-formatting template: the built-in default and the file
// "formatting-template.txt" in the configuration folder that holds the
// template in effect. GUI thread only, except the two pure functions.
#pragma once
#include <pcl/String.h>

namespace pcl {

// "<configuration folder>/formatting-template.txt".
String QuorvelFormattingTemplateFilePath();

// The built-in template. Pure, any thread.
String GetDefaultRichFormattingTemplate();
// True for a built-in template of an earlier release: it has the four old
// marker sentences and lacks "Use only Quorvel's supported Markdown subset.".
// Pure, any thread.
bool LooksLikeLegacyDefaultRichFormattingTemplate(const String& text);

// The template in effect: the file's text, or the built-in default when the
// file is missing or holds an earlier built-in template (the file is then
// rewritten; write failures are console warnings). Throws Error when an
// existing file cannot be read.
String LoadRichFormattingTemplate();
// Writes the text (owner-only, atomically); the empty text removes the file.
// Throws Error.
void SaveRichFormattingTemplate(const String& text);
// Removes the file; failures become console warnings.
void ResetRichFormattingTemplate();
// True when the file is missing or holds a built-in template, current or
// earlier, so that replacing it loses nothing of the user's. Throws Error
// when an existing file cannot be read.
bool RichFormattingTemplateFileIsDefault();

} // namespace pcl
