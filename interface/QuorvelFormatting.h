// Markdown subset to HTML for the transcript page.
//
// Answers come from a remote model, which text hidden in an image's metadata
// can steer, so everything here treats its input as hostile: all text is
// escaped, links and images are limited to a few URL forms, and finished
// markup is lifted out of the text behind placeholders before the next pass
// runs, so that no later pass can write inside an attribute.
//
// All functions are free functions without state; any thread may call them.
// Every pass scans its input forward once: time and output grow linearly with
// the length of the text.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {
namespace QuorvelFormatting {

// A code span lifted out of a line: placeholder U+0001 <index> U+0002.
struct InlineCodeSpan {
  String placeholder;
  String code; // between the backticks, unescaped
};

// A process or script link lifted out of a line: placeholder U+0003 <index> U+0004.
struct ProcessLinkSpan {
  String placeholder;
  String target; // process or script id, see IsValidProcessTarget
  String label;  // anchor text, unescaped
};

// A finished image or web-link tag lifted out of a line:
// placeholder U+0003 'm' <index> U+0004.
struct MarkupSpan {
  String placeholder;
  String html;         // final markup, written unchanged when restored
  String text;         // escaped plain text that stands for it inside an attribute
  bool anchor = false; // html is a whole link, which must not sit inside another link
};

// The spans lifted out of one line, in order of appearance; a span's index is
// its position in its array.
struct InlineSpans {
  Array<InlineCodeSpan> code;
  Array<ProcessLinkSpan> links;
  Array<MarkupSpan> markup;
};

// One line of Markdown to HTML: process links, code spans, images, web links,
// bold, strike-through and italics; everything else escaped. Empty for an
// empty text.
String ProcessInlineMarkdown(const String& text);

// Removes U+0001 to U+0004, the characters the placeholders are made of, so
// that input can never forge a placeholder.
String RemovePlaceholderCharacters(const String& text);

// "[[target]]" and "[[target:label]]" with a valid target become process-link
// anchors (label still unescaped); others stay as they are.
String ReplaceBracketLinks(const String& text);

// Replaces every process-link anchor with a valid target (written by
// ReplaceBracketLinks or standing in the text) by its placeholder.
String InjectProcessLinkPlaceholders(const String& text, Array<ProcessLinkSpan>& spans);

// Replaces every pair of backticks and the text between them by a placeholder.
String InjectInlineCodePlaceholders(const String& text, Array<InlineCodeSpan>& spans);

// "&", "<", ">", '"' and "'" become "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;".
String EscapeForHtml(const String& text);

// On escaped text: "![alt](url)" becomes an image behind a placeholder when the
// URL is a data: URL, a link showing the alt text (or the URL) when it is an
// http(s) URL or a same-page "#" anchor, and stays as text otherwise.
String ReplaceImages(const String& text, InlineSpans& spans);

// On escaped text: "[label](url)" with an http(s) or "#" URL becomes an anchor
// whose opening tag sits behind a placeholder and whose title is the URL;
// other URLs leave the label alone. Web links open in a new window, "#" links
// within the page. Inside the label, links (process links, refused images)
// become their text.
String ReplaceLinks(const String& text, InlineSpans& spans);

// Wraps the text between each pair of delimiters in the tags. An empty
// delimiter returns the text unchanged.
String ReplaceDelimitedSegments(const String& text, const String& delimiter,
                                const char* openingTag, const char* closingTag);

// Wraps the text between single asterisks (not part of "**") in "<i>".
String ReplaceSingleAsteriskSegments(const String& text);

// Puts every placeholder back, in one pass: code spans as "<code>" elements,
// process links as anchors, markup as written.
String RestoreInlinePlaceholders(const String& text, const InlineSpans& spans);

// A target is non-empty and only ASCII letters, digits, "_", "-" and ".".
bool IsValidProcessTarget(const String& target);

// Whole text to an HTML fragment, line by line: code fences, tables, lists,
// rules, headings, callouts, quotes and paragraphs. Empty for an empty text.
String FormatSimpleMarkdown(const String& text);

// Appends one table row's cells, each wrapped in <tag>...</tag>; tag is "th"
// or "td".
void ParseAndEmitRow(String& out, const String& line, const char* tag);

// True when the text is a callout ("Warning: x", "**Tip:** x", ...); then
// kind is "action", "warning" or "tip", title "Action", "Warning" or "Tip"
// and body the rest. The outputs are meaningful only when it returns true.
bool TryParseCalloutLabel(const String& text, String& kind, String& title, String& body);

} // namespace QuorvelFormatting
} // namespace pcl
