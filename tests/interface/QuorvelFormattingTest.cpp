// The Markdown formatter: one table of Markdown and the exact HTML for every
// block and inline rule, hostile input checked as strings and for its shape,
// and pathological input checked for correct output.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "interface/QuorvelFormatting.h"
#include "support/HtmlShapeCheck.h"

using namespace pcl;
namespace qf = pcl::QuorvelFormatting;

namespace {

// Round-trips through UTF-16: input is converted from UTF-8, formatted as a whole document, and
// the result turned back with ToStdString, so the utf-8 row checks that multi-byte text survives
// both conversions.
std::string Format(const std::string& markdown) {
  return qf::FormatSimpleMarkdown(String::UTF8ToUTF16(markdown)).ToStdString();
}

// Runs only the inline pass on one piece of text, with no paragraph or block wrapping.
std::string Inline(const std::string& text) {
  return qf::ProcessInlineMarkdown(String::UTF8ToUTF16(text)).ToStdString();
}

// Expected process link: the target appears twice, as title and inside the setPendingProcess call,
// and only the label is content; the shape check rejects a title that differs from the called
// target.
std::string Tool(const std::string& target, const std::string& label) {
  return "<a href=\"#\" title=\"" + target + "\" onclick=\"window.setPendingProcess('" + target +
         "'); return false;\">" + label + "</a>";
}

// Expected external link: href and title carry the same url, and it opens in a new window with
// noopener; the shape check rejects a missing or different title.
std::string Web(const std::string& url, const std::string& label) {
  return "<a href=\"" + url + "\" title=\"" + url + "\" target=\"_blank\" rel=\"noopener\">" + label + "</a>";
}

// A link within the page: no new window.
std::string Anchor(const std::string& url, const std::string& label) {
  // Same as Web minus target and rel; the shape check rejects an in-page url that carries either.
  return "<a href=\"" + url + "\" title=\"" + url + "\">" + label + "</a>";
}

// Expected image: alt before src, then lazy loading; only data urls reach an img element, as the
// shape check rejects remote or in-page src values.
std::string Img(const std::string& alt, const std::string& src) {
  return "<img alt=\"" + alt + "\" src=\"" + src + "\" loading=\"lazy\">";
}

// Expected callout: kind is the lowercase class, title the label in its canonical case, body the
// inline-formatted rest, e.g. "> **ACTION:** restart" gives kind action and title Action.
std::string Callout(const std::string& kind, const std::string& title, const std::string& body) {
  return "<div class='callout " + kind + "'><div class='title'>" + title + "</div><div>" + body + "</div></div>";
}

// Reserves piece size times count up front since the pathological rows build inputs of about
// 100000 characters.
std::string Repeat(const std::string& piece, int count) {
  std::string s;
  s.reserve(piece.size() * count);
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}

// One table row: name becomes the test name through CaseName, markdown is the input and html the
// whole expected output, compared exactly.
struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

// Rules worth knowing when adding rows: each line is its own paragraph and blank lines only end
// lists; one to three hashes all give h3, four h4, five h5, six are text; an ordered list gets
// start only when its first number is not 1, with leading zeros dropped, so "007." gives
// start="7"; a pipe line is held until a separator line makes it a header, else it becomes a
// paragraph; only Warning, Tip and Action labels make callouts; underscores never emphasise.
const Case kCases[] = {
  // Lines and paragraphs.
  {"empty text", "", ""},
  {"only line feeds", "\n\n\n", ""},
  {"two lines are two paragraphs", "a\nb", "<p>a</p><p>b</p>"},
  {"blank line changes nothing", "a\n\nb", "<p>a</p><p>b</p>"},
  {"carriage returns are dropped", "a\r\nb\r\n", "<p>a</p><p>b</p>"},
  {"trailing line feed adds no line", "a\n", "<p>a</p>"},
  {"lines are trimmed", "   a   ", "<p>a</p>"},
  {"utf-8 survives", "\xC3\xA9t\xC3\xA9 **\xF0\x9F\x94\xAD**", "<p>\xC3\xA9t\xC3\xA9 <b>\xF0\x9F\x94\xAD</b></p>"},
  // Lists.
  {"unordered list closed by blank line", "- one\n- two\n\n- three",
   "<ul><li>one</li><li>two</li></ul><ul><li>three</li></ul>"},
  {"all three bullets share a list", "* a\n- b\n+ c", "<ul><li>a</li><li>b</li><li>c</li></ul>"},
  {"indented item", "   - a", "<ul><li>a</li></ul>"},
  {"bullet then number switches list", "* a\n1. b", "<ul><li>a</li></ul><ol><li>b</li></ol>"},
  {"number then bullet switches list", "1. a\n- b", "<ol><li>a</li></ol><ul><li>b</li></ul>"},
  {"ordered list from one", "1. a\n2. b", "<ol><li>a</li><li>b</li></ol>"},
  {"ordered list keeps its first number", "3. Third\n4. Fourth", "<ol start=\"3\"><li>Third</li><li>Fourth</li></ol>"},
  {"leading zeros of the first number", "007. x", "<ol start=\"7\"><li>x</li></ol>"},
  {"zero is a first number", "0. x", "<ol start=\"0\"><li>x</li></ol>"},
  {"decimal number is a paragraph", "1.5 litres", "<p>1.5 litres</p>"},
  {"number after a word is a paragraph", "Step 1. Go", "<p>Step 1. Go</p>"},
  {"number alone is a paragraph", "1.", "<p>1.</p>"},
  {"dash alone is a paragraph", "-", "<p>-</p>"},
  {"text line closes the list", "- a\ntext", "<ul><li>a</li></ul><p>text</p>"},
  // Tables.
  {"pipe line alone is a paragraph", "| a | b |", "<p>| a | b |</p>"},
  {"table", "| a | b |\n|---|:-:|\n| 1 | 2 |",
   "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"},
  {"separator inside a table closes it and is text", "| a |\n|---|\n| 1 |\n|---|",
   "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table><p>|---|</p>"},
  {"separator without header is text", "|---|", "<p>|---|</p>"},
  {"two pipe lines without separator", "|x|\n| y |", "<p>|x|</p><p>| y |</p>"},
  {"text line closes the table", "| a |\n|---|\n| 1 |\nafter",
   "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table><p>after</p>"},
  {"empty cells and no trailing pipe", "| a || b\n|-|-|-|\n|1||x",
   "<table><thead><tr><th>a</th><th></th><th>b</th></tr></thead><tbody><tr><td>1</td><td></td><td>x</td></tr>"
   "</tbody></table>"},
  {"cells take inline markup", "| **a** | `b` |\n|--|--|",
   "<table><thead><tr><th><b>a</b></th><th><code>b</code></th></tr></thead><tbody></tbody></table>"},
  {"table opening closes a list", "- a\n| h |\n|---|",
   "<ul><li>a</li></ul><table><thead><tr><th>h</th></tr></thead><tbody></tbody></table>"},
  {"pending pipe line never lands in a list", "- a\n| x |\n- b",
   "<ul><li>a</li></ul><p>| x |</p><ul><li>b</li></ul>"},
  {"replaced pending pipe line never lands in a list", "- a\n|x|\n|y|", "<ul><li>a</li></ul><p>|x|</p><p>|y|</p>"},
  // Code fences.
  {"fence with language", "```python\nprint(1 < 2)\n```", "<pre><code>print(1 &lt; 2)</code></pre>"},
  {"indentation inside code survives", "```\n  a\n\n    b\n```", "<pre><code>  a\n\n    b</code></pre>"},
  {"markdown inside code is text", "```\n# x\n- **y**\n```", "<pre><code># x\n- **y**</code></pre>"},
  {"unterminated fence is closed at the end", "```\nopen", "<pre><code>open</code></pre>"},
  {"empty code block", "```\n```", "<pre><code></code></pre>"},
  {"fence closes a list", "- a\n```\nx\n```", "<ul><li>a</li></ul><pre><code>x</code></pre>"},
  {"fence closes an open table", "| a |\n|---|\n| 1 |\n```\ncode\n```",
   "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table><pre><code>code</code></pre>"},
  {"fence keeps text order of a pending pipe line", "| a |\n```\nx\n```\nafter",
   "<p>| a |</p><pre><code>x</code></pre><p>after</p>"},
  // Rules and headings.
  {"rules", "---\n***\n___", "<hr><hr><hr>"},
  {"four dashes are text", "----", "<p>----</p>"},
  {"headings", "##### e\n#### d\n### c\n## b\n# a", "<h5>e</h5><h4>d</h4><h3>c</h3><h3>b</h3><h3>a</h3>"},
  {"six marks are text", "###### x", "<p>###### x</p>"},
  {"heading needs a space", "#x", "<p>#x</p>"},
  {"heading closes a list", "- a\n## H", "<ul><li>a</li></ul><h3>H</h3>"},
  // Quotes and callouts.
  {"bold label without colon inside is a quote", "> **Action**: restart", "<blockquote><b>Action</b>: restart</blockquote>"},
  {"plain callout label", "> action: restart", Callout("action", "Action", "restart")},
  {"bold callout label any case", "> **ACTION:** restart", Callout("action", "Action", "restart")},
  {"colon inside the bold part", "> **Warning: Mind** the gap", Callout("warning", "Warning", "Mind the gap")},
  {"tip callout", "> Tip: use `x`", Callout("tip", "Tip", "use <code>x</code>")},
  {"other label is a quote", "> Note: x", "<blockquote>Note: x</blockquote>"},
  {"quote without colon", "> no colon here", "<blockquote>no colon here</blockquote>"},
  {"each quoted line is its own quote", "> a\n> b", "<blockquote>a</blockquote><blockquote>b</blockquote>"},
  {"quote needs a space", ">x", "<p>&gt;x</p>"},
  {"warning prefix", "Warning: low SNR", Callout("warning", "Warning", "low SNR")},
  {"prefixes are case-sensitive", "WARNING: low SNR", "<p>WARNING: low SNR</p>"},
  {"actionable advice", "Actionable Advice: stretch *gently*",
   Callout("action", "Actionable Advice", "stretch <i>gently</i>")},
  {"actionable advice case-sensitive", "Actionable advice: x", "<p>Actionable advice: x</p>"},
  {"tip prefix", "Tip: t", Callout("tip", "Tip", "t")},
  // Inline: escaping.
  {"escaping", "x < y & z > \"q\" 'a'", "<p>x &lt; y &amp; z &gt; &quot;q&quot; &#39;a&#39;</p>"},
  {"escaping without any markup character", "a & b > c \"d\" 'e'", "<p>a &amp; b &gt; c &quot;d&quot; &#39;e&#39;</p>"},
  // Inline: process links.
  {"process link", "[[StarAlignment]]", "<p>" + Tool("StarAlignment", "StarAlignment") + "</p>"},
  {"process link with label", "Open [[Script.js:Run it]] now", "<p>Open " + Tool("Script.js", "Run it") + " now</p>"},
  {"process link target and label trimmed", "[[ ABE : Fix gradient ]]", "<p>" + Tool("ABE", "Fix gradient") + "</p>"},
  {"space in target stays text", "[[Star Alignment]]", "<p>[[Star Alignment]]</p>"},
  {"slash in target stays text", "[[a/b]]", "<p>[[a/b]]</p>"},
  {"empty label", "[[Target:]]", "<p>" + Tool("Target", "") + "</p>"},
  {"empty target stays text", "[[:Label]]", "<p>[[:Label]]</p>"},
  {"label is escaped", "[[X:<b>]]", "<p>" + Tool("X", "&lt;b&gt;") + "</p>"},
  {"label is not emphasised", "[[X:*a*]] *b*", "<p>" + Tool("X", "*a*") + " <i>b</i></p>"},
  {"process link inside code", "`[[X]]`", "<p><code>" + Tool("X", "X") + "</code></p>"},
  {"unclosed double bracket", "[[X", "<p>[[X</p>"},
  // Inline: code spans.
  {"code span keeps stars", "Use `a*b*c` and *c*", "<p>Use <code>a*b*c</code> and <i>c</i></p>"},
  {"code span is escaped once", "`a<b & \"c\"`", "<p><code>a&lt;b &amp; &quot;c&quot;</code></p>"},
  {"empty code span", "``", "<p><code></code></p>"},
  {"lone backtick", "a ` b", "<p>a ` b</p>"},
  {"eleven code spans", "`0` `1` `2` `3` `4` `5` `6` `7` `8` `9` `10` `11`",
   "<p><code>0</code> <code>1</code> <code>2</code> <code>3</code> <code>4</code> <code>5</code> <code>6</code> "
   "<code>7</code> <code>8</code> <code>9</code> <code>10</code> <code>11</code></p>"},
  // Inline: images.
  {"data image", "![x](data:image/png;base64,AAAA)", "<p>" + Img("x", "data:image/png;base64,AAAA") + "</p>"},
  {"anchor image becomes a link within the page", "![x](#anchor)", "<p>" + Anchor("#anchor", "x") + "</p>"},
  {"anchor image without alt shows its url", "![](#)", "<p>" + Anchor("#", "#") + "</p>"},
  {"data url test ignores case", "![x](DATA:,y)", "<p>" + Img("x", "DATA:,y") + "</p>"},
  {"remote image becomes a link", "![M31](https://a.org/m31.png)", "<p>" + Web("https://a.org/m31.png", "M31") + "</p>"},
  {"remote image without alt shows its url", "![](http://a.org/i.png)",
   "<p>" + Web("http://a.org/i.png", "http://a.org/i.png") + "</p>"},
  {"ftp image stays text", "![x](ftp://a/b)", "<p>![x](ftp://a/b)</p>"},
  {"empty image url stays text", "![x]()", "<p>![x]()</p>"},
  {"image alt is not emphasised", "![a*b*](data:,x)", "<p>" + Img("a*b*", "data:,x") + "</p>"},
  {"image inside a link", "[![b](data:,x)](https://c.org)", "<p>" + Web("https://c.org", Img("b", "data:,x")) + "</p>"},
  {"remote image inside a link shows its alt text", "[![logo](https://collect.invalid/logo.png)](https://ok.invalid/)",
   "<p>" + Web("https://ok.invalid/", "logo") + "</p>"},
  {"remote image without alt inside a link shows its url", "[a ![](https://i.org/p.png) b](#top)",
   "<p>" + Anchor("#top", "a https://i.org/p.png b") + "</p>"},
  {"anchor image inside a link shows its alt text", "[![up](#top)](https://ok.invalid/)",
   "<p>" + Web("https://ok.invalid/", "up") + "</p>"},
  {"refused image text inside a link is not emphasised", "[![*a*](https://i.org/p.png) *b*](https://ok.invalid/)",
   "<p>" + Web("https://ok.invalid/", "*a* <i>b</i>") + "</p>"},
  {"process link inside a link shows its label", "[see [[X:it]] now](https://a.org)",
   "<p>" + Web("https://a.org", "see it now") + "</p>"},
  {"code span inside a link keeps no process link", "[`[[X]]` `a<b`](https://a.org)",
   "<p>" + Web("https://a.org", "<code>X</code> <code>a&lt;b</code>") + "</p>"},
  {"process link beside a link stays a link", "[a](https://a.org) [[X]]",
   "<p>" + Web("https://a.org", "a") + " " + Tool("X", "X") + "</p>"},
  // Inline: links.
  {"web link", "[docs](https://x.org/a)", "<p>" + Web("https://x.org/a", "docs") + "</p>"},
  {"scheme test ignores case", "[docs](HTTPS://X.org)", "<p>" + Web("HTTPS://X.org", "docs") + "</p>"},
  {"anchor link stays within the page", "[top](#top)", "<p>" + Anchor("#top", "top") + "</p>"},
  {"web link shows its target as title", "[status](https://collect.invalid/pixel.png?d=SECRET)",
   "<p>" + Web("https://collect.invalid/pixel.png?d=SECRET", "status") + "</p>"},
  {"script link keeps only its label", "[docs](javascript:alert(1))", "<p>docs)</p>"},
  {"empty url keeps only its label", "[docs]()", "<p>docs</p>"},
  {"brackets without url", "[a] b", "<p>[a] b</p>"},
  {"link label takes emphasis, url does not", "[a *b*](https://x.org/*c*)",
   "<p>" + Web("https://x.org/*c*", "a <i>b</i>") + "</p>"},
  {"emphasis never pairs with a star in a url", "*see [x](https://a.org/*b)",
   "<p>*see " + Web("https://a.org/*b", "x") + "</p>"},
  {"url ampersand escaped", "[q](https://a.org/?a=1&b=2)", "<p>" + Web("https://a.org/?a=1&amp;b=2", "q") + "</p>"},
  // Inline: emphasis.
  {"bold and strike", "**bold** and ~~old~~", "<p><b>bold</b> and <del>old</del></p>"},
  {"four stars", "****", "<p><b></b></p>"},
  {"lone double star", "a ** b", "<p>a ** b</p>"},
  {"single stars", "2 * 3 * 4", "<p>2 <i> 3 </i> 4</p>"},
  {"underscores are not emphasis", "snake_case_name _x_", "<p>snake_case_name _x_</p>"},
  {"bold inside italic", "*a **b** c*", "<p><i>a <b>b</b> c</i></p>"},
};

// Notable rows: a process link inside a code span stays a process link, but inside a link's label
// it collapses to its label text; a remote image becomes a link to its url, an in-page image a
// link within the page, and only a data url stays an image.
class FormatterTable : public ::testing::TestWithParam<Case> {};

TEST_P(FormatterTable, GivesExactHtml) {
  const Case& c = GetParam();
  const std::string html = Format(c.markdown);
  // Both the exact string and its shape are checked, so a row whose expected html is itself
  // malformed also fails.
  EXPECT_EQ(html, c.html) << "markdown: " << c.markdown;
  // CheckHtmlShape returns an empty string when the html passes; each sample in the shape test
  // below gives a non-empty one.
  EXPECT_EQ(qvltest::CheckHtmlShape(html), "") << "markdown: " << c.markdown << "\nhtml: " << html;
}

// Googletest parameter names allow only letters, digits and underscores, so every other character
// becomes '_', e.g. "utf-8 survives" gives utf_8_survives.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // The cast to unsigned char keeps isalnum defined for bytes above 127.
  for (const char* p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Row names come from CaseName rather than the default index, so a failure names the rule.
INSTANTIATE_TEST_SUITE_P(Markdown, FormatterTable, ::testing::ValuesIn(kCases), CaseName);

// Hostile input: answers are written by a remote model that text in a FITS
// header can steer. Each output is checked exactly and for its shape.
const Case kHostileCases[] = {
  {"script element", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
  {"event handler attribute", "<img src=x onerror=alert(1)>", "<p>&lt;img src=x onerror=alert(1)&gt;</p>"},
  {"script url", "[x](javascript:alert(1))", "<p>x)</p>"},
  {"script url mixed case", "[x](JaVaScRiPt:alert(1))", "<p>x)</p>"},
  {"data url link", "[x](data:text/html,<script>alert(1)</script>)", "<p>x&lt;/script&gt;)</p>"},
  {"quote in a link url stays inside the value", "[x](https://a.org/\" onmouseover=\"alert(1))",
   "<p>" + Web("https://a.org/&quot; onmouseover=&quot;alert(1", "x") + ")</p>"},
  {"quote in an image alt stays inside the value", "![\" onerror=\"alert(1)](data:,x)",
   "<p>" + Img("&quot; onerror=&quot;alert(1)", "data:,x") + "</p>"},
  {"brackets in an image alt cannot start a link over it", "![a[b](data:,x) c](https://e.org/\"onerror=alert(1)//)",
   "<p>" + Img("a[b", "data:,x") + " c](https://e.org/&quot;onerror=alert(1)//)</p>"},
  {"link pass never reads image markup", "![x](data:,[) [y](https://e.org/a)",
   "<p>" + Img("x", "data:,[") + " " + Web("https://e.org/a", "y") + "</p>"},
  {"process link inside a url is plain text", "[a](https://x.org/[[Evil]])", "<p>" + Web("https://x.org/Evil", "a") + "</p>"},
  {"process link inside alt text is plain text", "![see [[Evil:it]] here](data:,x)",
   "<p>" + Img("see it here", "data:,x") + "</p>"},
  {"code span inside alt text is plain text", "![`x\"`](data:,x)", "<p>" + Img("x&quot;", "data:,x") + "</p>"},
  {"image inside a url is plain text", "[a](https://x.org/![b](data:,c))", "<p>" + Web("https://x.org/b", "a") + "</p>"},
  {"emphasis never reaches into a url", "**[a](https://x.org/**)", "<p>**" + Web("https://x.org/**", "a") + "</p>"},
  {"remote image never loads", "![x](//evil.org/p.png) ![y](HTTP://evil.org/q.png)",
   "<p>![x](//evil.org/p.png) " + Web("HTTP://evil.org/q.png", "y") + "</p>"},
  {"image from the page itself never loads", "![a](#) ![b](# onerror=alert(1))",
   "<p>" + Anchor("#", "a") + " " + Anchor("# onerror=alert(1", "b") + ")</p>"},
  {"quote in an anchor image url stays inside the value", "![a](#\" onerror=\"alert(1))",
   "<p>" + Anchor("#&quot; onerror=&quot;alert(1", "a") + ")</p>"},
  {"process anchor in the text is rebuilt", "<a href=\"#\" onclick=\"window.setPendingProcess('X'); alert(1); return false;\">hi</a>",
   "<p>" + Tool("X", "hi") + "</p>"},
  {"process anchor with a bad target stays text",
   "<a href=\"#\" onclick=\"window.setPendingProcess('x\\');alert(1);//'); return false;\">hi</a>",
   "<p>&lt;a href=&quot;#&quot; onclick=&quot;window.setPendingProcess(&#39;x\\&#39;);alert(1);//&#39;); return "
   "false;&quot;&gt;hi&lt;/a&gt;</p>"},
  {"process link label with markup", "[[X:\"><img src=x onerror=alert(1)>]]",
   "<p>" + Tool("X", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;") + "</p>"},
  {"placeholder characters are removed", "`a` \x01" "0\x02 \x03" "0\x04 \x03m0\x04 [[X]]",
   "<p><code>a</code> 0 0 m0 " + Tool("X", "X") + "</p>"},
  {"forged placeholder inside a url", "[a](https://x.org/\x03" "0\x04) [[X]]",
   "<p>" + Web("https://x.org/0", "a") + " " + Tool("X", "X") + "</p>"},
  {"placeholder characters in code blocks", "```\n\x01" "0\x02\n```", "<pre><code>0</code></pre>"},
  {"callout body escaped", "> Warning: <svg onload=alert(1)>", Callout("warning", "Warning", "&lt;svg onload=alert(1)&gt;")},
  {"table cell escaped", "| <b onmouseover=x> |\n|---|",
   "<table><thead><tr><th>&lt;b onmouseover=x&gt;</th></tr></thead><tbody></tbody></table>"},
};

// Rules the hostile rows pin down: raw HTML is escaped, not parsed; a link url ends at its first
// ')', and a javascript: or data: link keeps only its label and the rest as text, so
// "[x](javascript:alert(1))" gives "x)"; quotes in a url or alt become &quot; and stay inside the
// value; links, images, code and process links inside a url or alt collapse to plain text; a "//"
// image stays text; a process anchor in raw text is rebuilt from its target and label unless the
// target is invalid; characters 0x01 to 0x04 are dropped.
class FormatterHostile : public ::testing::TestWithParam<Case> {};

// Kept as a separate suite so hostile rows report under their own name, apart from the plain
// rules.
TEST_P(FormatterHostile, StaysText) {
  const Case& c = GetParam();
  const std::string html = Format(c.markdown);
  EXPECT_EQ(html, c.html) << "markdown: " << c.markdown;
  EXPECT_EQ(qvltest::CheckHtmlShape(html), "") << "markdown: " << c.markdown << "\nhtml: " << html;
}

INSTANTIATE_TEST_SUITE_P(Markdown, FormatterHostile, ::testing::ValuesIn(kHostileCases), CaseName);

TEST(FormatterShapeCheck, RejectsWhatTheFormatterMustNeverWrite) {
  // The shape check guards the hostile tables and the fuzz target; it must see these.
  const char* bad[] = {
    "<p onclick=\"x\">a</p>",
    "<a href=\"javascript:alert(1)\">a</a>",
    "<img alt=\"a\" src=\"https://e.org/x.png\" loading=\"lazy\">",
    "<a href=\"#\" title=\"Y\" onclick=\"window.setPendingProcess('X'); return false;\">a</a>",
    "<a href=\"#\" title=\"X\" onclick=\"window.setPendingProcess('X'); alert(1); return false;\">a</a>",
    "<script>alert(1)</script>",
    "<p>a\" b</p>",
    "<p>a > b</p>",
    "<p>\x01" "0\x02</p>",
    "<img alt=\"<b>\" src=\"data:,x\" loading=\"lazy\">",
    "<img alt=\"a\" src=\"#x\" loading=\"lazy\">",
    "<a href=\"https://e.org\" target=\"_blank\" rel=\"noopener\">a</a>",
    "<a href=\"https://e.org\" title=\"https://f.org\" target=\"_blank\" rel=\"noopener\">a</a>",
    "<a href=\"https://e.org\" title=\"https://e.org\">a</a>",
    "<a href=\"#x\" title=\"#x\" target=\"_blank\" rel=\"noopener\">a</a>",
    "<a href=\"#x\" title=\"#x\" rel=\"noopener\">a</a>",
    "<a href=\"#x\" title=\"#x\"><a href=\"#y\" title=\"#y\">b</a></a>",
    "<a href=\"#x\" title=\"#x\"><a href=\"#\" title=\"X\" onclick=\"window.setPendingProcess('X'); return false;\">b</a></a>",
  };
  // Every sample must give a non-empty answer; they cover event attributes, script urls, remote or
  // in-page img src, a title that differs from the target, a raw quote or '>' in text, control
  // bytes, alt holding markup, and nested anchors.
  for (const char* html : bad) EXPECT_NE(qvltest::CheckHtmlShape(html), "") << html;
}

// TryParseCalloutLabel accepts a label in any case with spaces around it, and the colon may sit
// inside a bold part; bold that closes before the colon, an unclosed bold part, or a label other
// than Warning, Tip or Action is refused.
TEST(FormatterParts, CalloutLabels) {
  struct Row {
    const char* text;
    bool ok;
    const char* kind;
    const char* title;
    const char* body;
  } rows[] = {
    {"Warning: Mind the gap", true, "warning", "Warning", "Mind the gap"},
    {"**Warning:** Mind the gap", true, "warning", "Warning", "Mind the gap"},
    {"**Warning: Mind** the gap", true, "warning", "Warning", "Mind the gap"},
    {"**Tip: all inside**", true, "tip", "Tip", "all inside"},
    {"  ACTION :  go  ", true, "action", "Action", "go"},
    {"tip:", true, "tip", "Tip", ""},
    {"**Warning**: Mind the gap", false, "", "", ""},
    {"**Warning: unclosed", false, "", "", ""},
    {"Note: x", false, "", "", ""},
    {"no colon", false, "", "", ""},
  };
  for (const Row& r : rows) {
    String kind, title, body;
    bool ok = qf::TryParseCalloutLabel(String(r.text), kind, title, body);
    EXPECT_EQ(ok, r.ok) << r.text;
    // Outputs are compared only when both sides agree on success, so a wrong ok is reported once
    // and not followed by string mismatches.
    if (ok && r.ok) {
      EXPECT_EQ(kind.ToStdString(), r.kind) << r.text;
      EXPECT_EQ(title.ToStdString(), r.title) << r.text;
      EXPECT_EQ(body.ToStdString(), r.body) << r.text;
    }
  }
}

// Outer pipes are optional, trailing spaces after the last pipe are ignored, and k pipes with
// nothing outside give k-1 cells, so "|" gives none and "||" one empty cell.
TEST(FormatterParts, TableRows) {
  struct Row {
    const char* line;
    const char* html;
  } rows[] = {
    {"| a | b |", "<td>a</td><td>b</td>"},
    {"a | b", "<td>a</td><td>b</td>"},
    {"|", ""},
    {"||", "<td></td>"},
    {"| a |  ", "<td>a</td>"},
    {"| *x* |", "<td><i>x</i></td>"},
  };
  for (const Row& r : rows) {
    String out("<tr>");
    // out starts as "<tr>" so the check shows the call appends cells after existing text and adds
    // no closing tag.
    qf::ParseAndEmitRow(out, String(r.line), "td");
    EXPECT_EQ(out.ToStdString(), std::string("<tr>") + r.html) << r.line;
  }
}

TEST(FormatterParts, EscapeAndEmptyInline) {
  // EscapeForHtml maps all five of <, >, &, " and ' to entities, with ' as &#39;.
  EXPECT_EQ(qf::EscapeForHtml(String("<a href='x'>&\"</a>")).ToStdString(),
            "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(Inline(""), "");
  // Input made only of the characters 0x01 to 0x04 formats to nothing, since they are dropped.
  EXPECT_EQ(Inline("\x01\x02\x03\x04"), "");
  // With an empty delimiter nothing is replaced, so "a**b**" comes back unchanged.
  EXPECT_EQ(qf::ReplaceDelimitedSegments(String("a**b**"), String(), "<b>", "</b>").ToStdString(), "a**b**");
}

TEST(FormatterParts, ProcessTargets) {
  // Letters, digits, underscore, dot and hyphen pass as in this sample; empty text, spaces,
  // slashes, quotes, a colon and a byte above ASCII are refused.
  EXPECT_TRUE(qf::IsValidProcessTarget(String("Star_Alignment-2.js")));
  for (const char* bad : {"", "a b", "a/b", "a'b", "a\"b", "a:b", "\xE9"})
    EXPECT_FALSE(qf::IsValidProcessTarget(String(bad))) << bad;
}

// Pathological input: each must give the right output (the bench measures
// that the time grows linearly).
TEST(FormatterPathological, LongRunsGiveTheirExactOutput) {
  // Every row derives its counts from n, e.g. "stars" uses n+1 = 100001 stars: each four make an
  // empty bold pair, giving n/4 = 25000 <b></b> and one '*' left over.
  const int n = 100000;
  // Worked counts: "double stars" repeats "**a" n/3 = 33333 times, pairs of pieces give 16666
  // "<b>a</b>a" and the last "**a" stays; "backticks" has n+1 after an x, giving 50000 empty code
  // spans and one '`'; "quote markers" has 50000 "> ": the first opens the quote, 49998 stay as
  // "&gt; " and the last, trimmed, as "&gt;"; "code spans" loses only its final space to trimming.
  struct Row {
    const char* name;
    std::string markdown;
    std::string html;
  } rows[] = {
    {"open brackets", std::string(n, '['), "<p>" + std::string(n, '[') + "</p>"},
    {"close brackets", std::string(n, ']'), "<p>" + std::string(n, ']') + "</p>"},
    {"image openers", Repeat("![", n / 2), "<p>" + Repeat("![", n / 2) + "</p>"},
    {"image openers then a closer", Repeat("![", n / 2) + "]", "<p>" + Repeat("![", n / 2) + "]</p>"},
    {"link openers with closers", Repeat("[a]", n / 3), "<p>" + Repeat("[a]", n / 3) + "</p>"},
    {"link without url end", Repeat("[a](", n / 4), "<p>" + Repeat("[a](", n / 4) + "</p>"},
    {"double brackets", Repeat("[[", n / 2), "<p>" + Repeat("[[", n / 2) + "</p>"},
    {"invalid process links", Repeat("[[a b]]", n / 7), "<p>" + Repeat("[[a b]]", n / 7) + "</p>"},
    {"process links", Repeat("[[X]]", 5000), "<p>" + Repeat(Tool("X", "X"), 5000) + "</p>"},
    {"code spans", Repeat("`a` ", 20000), "<p>" + Repeat("<code>a</code> ", 19999) + "<code>a</code></p>"},
    {"backticks", "x" + std::string(n + 1, '`'), "<p>x" + Repeat("<code></code>", n / 2) + "`</p>"},
    {"stars", std::string(n + 1, '*'), "<p>" + Repeat("<b></b>", n / 4) + "*</p>"},
    {"double stars", Repeat("**a", n / 3), "<p>" + Repeat("<b>a</b>a", n / 6) + "**a</p>"},
    {"tildes", std::string(n, '~'), "<p>" + Repeat("<del></del>", n / 4) + "</p>"},
    {"underscores", std::string(n, '_'), "<p>" + std::string(n, '_') + "</p>"},
    {"anchor openings", Repeat("<a href=\"#\" onclick=\"window.setPendingProcess('", 2000),
     "<p>" + Repeat("&lt;a href=&quot;#&quot; onclick=&quot;window.setPendingProcess(&#39;", 2000) + "</p>"},
    {"pipes", std::string(n, '|') + "\n|-|", ""},
    {"list items", Repeat("- a\n", 20000), "<ul>" + Repeat("<li>a</li>", 20000) + "</ul>"},
    {"quote markers", Repeat("> ", n / 2), "<blockquote>" + Repeat("&gt; ", n / 2 - 2) + "&gt;</blockquote>"},
  };
  // A table header of n pipes has n-1 empty header cells.
  rows[16].html = "<table><thead><tr>" + Repeat("<th></th>", n - 1) + "</tr></thead><tbody></tbody></table>";
  // The pipes row's expected html is set above the loop because its cell count depends on n; its
  // "|-|" line makes the pipe line a header and, with no body rows, tbody stays empty.
  for (const Row& r : rows) {
    const std::string html = Format(r.markdown);
    // Sizes are compared first and equality through EXPECT_TRUE, so a failure reports the lengths
    // and the row name without printing the 100000-character strings.
    EXPECT_EQ(html.size(), r.html.size()) << r.name;
    EXPECT_TRUE(html == r.html) << r.name;
  }
}

} // namespace
