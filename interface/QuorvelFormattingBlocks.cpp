// Block level of the Markdown formatter: one pass over the lines, with a few
// flags carried from line to line and at most one pending table line.
#include "interface/QuorvelFormatting.h"

#include <string>
#include <string_view>

namespace pcl {
namespace QuorvelFormatting {

namespace {

using U16 = std::u16string;

// Case-sensitive prefix test on UTF-16 code units.
bool Starts(const String& t, std::u16string_view prefix) {
  return t.Length() >= prefix.size() && std::u16string_view(t.Std()).compare(0, prefix.size(), prefix) == 0;
}

// A separator holds only "-", "|", ":" and spaces, with at least one dash: "|---|:-:|" qualifies,
// "| |" and "|a|" do not.
bool IsTableSeparator(const String& t) {
  bool dash = false;
  for (char16_t c : t) {
    if (c == u'-')
      dash = true;
    else if (c != u'|' && c != u':' && c != u' ')
      return false;
  }
  return dash;
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "12. text": the digits before the first ". " (at least one, nothing else).
bool ParseOrderedItem(const String& t, String& number, String& content) {
  // Example: "12. text" finds ". " at 2, both characters before it are digits, so number is "12"
  // and content "text"; "3.5. x" fails because "." sits in front of the first ". ", and "1." is
  // too short.
  if (t.Length() <= 2) return false;
  size_type dot = t.Find(String(". "));
  if (dot == String::notFound || dot < 1) return false;
  for (size_type i = 0; i < dot; ++i)
    if (!IsAsciiDigit(t[i])) return false;
  number = t.Left(dot);
  content = t.Substring(dot + 2).Trimmed();
  return true;
}

class BlockWriter {
public:
  // The output is reserved at one and a half times the cleaned input, since tags make the HTML
  // longer than the Markdown.
  explicit BlockWriter(size_type sizeHint) { out_.Reserve(sizeHint + sizeHint / 2); }

  void Line(const String& raw) {
    const String t = raw.Trimmed();
    // The fence test comes before the code-block test so that a ``` line closes an open block; any
    // text after the backticks on a fence line is dropped.
    if (Starts(t, u"```")) {
      Fence();
      return;
    }
    if (inCodeBlock_) {
      // Code lines are kept untrimmed, indentation included, and joined with line feeds.
      if (!codeBuffer_.IsEmpty()) codeBuffer_ += u'\n';
      codeBuffer_ += raw;
      return;
    }
    // A pipe line goes to table handling first; false sends it on as an ordinary line.
    if (Starts(t, u"|") && TableLine(t)) return;
    OrdinaryLine(t);
  }

  String Finish() {
    // Closes whatever is still open in the same order a fence does, so a trailing list, table or
    // pending row is not lost.
    CloseLists();
    CloseTable();
    FlushPendingRow();
    if (inCodeBlock_) WriteCodeBlock(); // an unterminated fence still shows its code
    return std::move(out_);
  }

private:
  void Fence() {
    if (!inCodeBlock_) {
      // The block starts here: whatever is open before it ends first, so the
      // code never lands inside a table body and text keeps its order.
      CloseLists();
      CloseTable();
      FlushPendingRow();
      codeBuffer_.Clear();
      inCodeBlock_ = true;
    } else {
      WriteCodeBlock();
    }
  }

  void WriteCodeBlock() {
    out_ += u"<pre><code>";
    out_ += EscapeForHtml(codeBuffer_);
    out_ += u"</code></pre>";
    codeBuffer_.Clear();
    inCodeBlock_ = false;
  }

  // Returns false when the line is to be handled as an ordinary line.
  bool TableLine(const String& t) {
    if (IsTableSeparator(t)) {
      // A second separator ends the table, and the line itself then becomes a paragraph; a
      // separator with no pending header line is also an ordinary line.
      if (inTable_) {
        CloseTable();
        return false;
      }
      if (pendingHeaderRow_.IsEmpty()) return false;
      CloseLists();
      out_ += u"<table><thead><tr>";
      ParseAndEmitRow(out_, pendingHeaderRow_, "th");
      out_ += u"</tr></thead><tbody>";
      pendingHeaderRow_.Clear();
      inTable_ = true;
      return true;
    }
    if (inTable_) {
      out_ += u"<tr>";
      ParseAndEmitRow(out_, t, "td");
      out_ += u"</tr>";
      return true;
    }
    // Outside a table a pipe line waits as a possible header. Example: "| a | b |" then
    // "|---|---|" gives a header row with a and b; any line other than a separator turns the
    // waiting line into a paragraph.
    FlushPendingRow();
    pendingHeaderRow_ = t;
    return true;
  }

  void OrdinaryLine(const String& t) {
    // Every ordinary line ends a table and flushes a waiting pipe line; a blank line also closes
    // the lists.
    CloseTable();
    FlushPendingRow();
    if (t.IsEmpty()) {
      CloseLists();
      return;
    }
    if (Starts(t, u"* ") || Starts(t, u"- ") || Starts(t, u"+ ")) {
      // Switching between bullet and numbered items closes the other list, so at most one list is
      // open.
      if (inOrderedList_) out_ += u"</ol>";
      if (!inUnorderedList_) out_ += u"<ul>";
      out_ += u"<li>";
      out_ += ProcessInlineMarkdown(t.Substring(2).Trimmed());
      out_ += u"</li>";
      inUnorderedList_ = true;
      inOrderedList_ = false;
      return;
    }
    String number, content;
    if (ParseOrderedItem(t, number, content)) {
      if (inUnorderedList_) out_ += u"</ul>";
      if (!inOrderedList_) OpenOrderedList(number);
      out_ += u"<li>";
      out_ += ProcessInlineMarkdown(content);
      out_ += u"</li>";
      inOrderedList_ = true;
      inUnorderedList_ = false;
      return;
    }
    CloseLists();
    // "# ", "## " and "### " all become h3, "#### " h4 and "##### " h5; "###### x" matches none
    // and stays a paragraph.
    if (t == u"---" || t == u"***" || t == u"___") {
      out_ += u"<hr>";
    } else if (Starts(t, u"##### ")) {
      Wrap(u"<h5>", t.Substring(6), u"</h5>");
    } else if (Starts(t, u"#### ")) {
      Wrap(u"<h4>", t.Substring(5), u"</h4>");
    } else if (Starts(t, u"### ")) {
      Wrap(u"<h3>", t.Substring(4), u"</h3>");
    } else if (Starts(t, u"## ")) {
      Wrap(u"<h3>", t.Substring(3), u"</h3>");
    } else if (Starts(t, u"# ")) {
      Wrap(u"<h3>", t.Substring(2), u"</h3>");
    } else if (Starts(t, u"> ")) {
      // A quote whose text parses as a labelled callout becomes a callout box, any other quote a
      // blockquote.
      const String r = t.Substring(2).Trimmed();
      String kind, title, body;
      if (TryParseCalloutLabel(r, kind, title, body))
        Callout(kind, title, body);
      else
        Wrap(u"<blockquote>", r, u"</blockquote>");
    } else if (Starts(t, u"Actionable Advice:")) {
      Callout(String("action"), String("Actionable Advice"), t.Substring(18).Trimmed());
    } else if (Starts(t, u"Warning:")) {
      Callout(String("warning"), String("Warning"), t.Substring(8).Trimmed());
    } else if (Starts(t, u"Tip:")) {
      Callout(String("tip"), String("Tip"), t.Substring(4).Trimmed());
    } else {
      Wrap(u"<p>", t, u"</p>");
    }
  }

  void OpenOrderedList(const String& number) {
    // The list keeps the number of its first item.
    size_type first = 0;
    while (first + 1 < number.Length() && number[first] == u'0') ++first;
    const String start = number.Substring(first);
    if (start == "1") {
      out_ += u"<ol>";
    } else {
      out_ += u"<ol start=\"";
      out_ += start;
      out_ += u"\">";
    }
  }

  void Wrap(const char16_t* open, const String& content, const char16_t* close) {
    out_ += open;
    out_ += ProcessInlineMarkdown(content.Trimmed());
    out_ += close;
  }

  void Callout(const String& kind, const String& title, const String& body) {
    out_ += u"<div class='callout ";
    // Kind and title are escaped; only the body goes through the inline Markdown passes.
    out_ += EscapeForHtml(kind);
    out_ += u"'><div class='title'>";
    out_ += EscapeForHtml(title);
    out_ += u"</div><div>";
    out_ += ProcessInlineMarkdown(body);
    out_ += u"</div></div>";
  }

  void CloseLists() {
    if (inUnorderedList_) out_ += u"</ul>";
    if (inOrderedList_) out_ += u"</ol>";
    inUnorderedList_ = inOrderedList_ = false;
  }

  void CloseTable() {
    if (inTable_) out_ += u"</tbody></table>";
    inTable_ = false;
  }

  // A pipe line that did not become a table header is a paragraph of its
  // own, outside any list.
  void FlushPendingRow() {
    // Closing lists first keeps the paragraph from ending up inside an open list.
    if (pendingHeaderRow_.IsEmpty()) return;
    CloseLists();
    out_ += u"<p>";
    out_ += ProcessInlineMarkdown(pendingHeaderRow_);
    out_ += u"</p>";
    pendingHeaderRow_.Clear();
  }

  String out_;
  bool inCodeBlock_ = false;
  String codeBuffer_;
  bool inUnorderedList_ = false;
  bool inOrderedList_ = false;
  bool inTable_ = false;
  String pendingHeaderRow_;
};

} // namespace

// Accepts "Label: body" and "**Label: a** b", with the label matched regardless of case. Example:
// "**Tip: use x** more" gives label "Tip", a "use x", b "more" and body "use x more";
// "**Warning:** text" gives body "text". "Actionable Advice" is not a label here.
bool TryParseCalloutLabel(const String& text, String& kind, String& title, String& body) {
  const String s = text.Trimmed();
  String label;
  if (s.StartsWith(String("**"))) {
    size_type close = s.Find(String("**"), 2);
    if (close == String::notFound) return false;
    const String inner = s.Substring(2, close - 2).Trimmed();
    size_type colon = inner.Find(u':');
    if (colon == String::notFound) return false;
    label = inner.Left(colon).Trimmed();
    const String a = inner.Substring(colon + 1).Trimmed();
    const String b = s.Substring(close + 2).Trimmed();
    // When one part is empty the other is used alone, so the body gets no stray leading or
    // trailing space.
    body = a.IsEmpty() ? b : b.IsEmpty() ? a : a + " " + b;
  } else {
    size_type colon = s.Find(u':');
    if (colon == String::notFound) return false;
    label = s.Left(colon).Trimmed();
    body = s.Substring(colon + 1).Trimmed();
  }
  const String lower = label.Lowercase();
  if (lower == "action") {
    kind = "action";
    title = "Action";
  } else if (lower == "warning") {
    kind = "warning";
    title = "Warning";
  } else if (lower == "tip") {
    kind = "tip";
    title = "Tip";
  } else {
    return false;
  }
  return true;
}

// Only the characters U+0001 to U+0004 are removed along with carriage returns; everything else,
// tabs included, reaches the line writer unchanged.
String FormatSimpleMarkdown(const String& text) {
  // Carriage returns go, and so do the placeholder characters: input must
  // never be able to forge a placeholder of the inline passes.
  const U16& in = text.Std();
  U16 clean;
  clean.reserve(in.size());
  for (char16_t c : in)
    if (c != u'\r' && !(c >= u'\x01' && c <= u'\x04')) clean += c;

  BlockWriter writer(clean.size());
  size_type start = 0;
  // Lines are split on line feeds; a final line feed adds no empty line, so "a\n" is one line
  // while "a\n\nb" is three, the middle one blank.
  while (start < clean.size()) {
    size_type lf = clean.find(u'\n', start);
    size_type end = lf == U16::npos ? clean.size() : lf;
    writer.Line(String(clean.substr(start, end - start)));
    if (lf == U16::npos) break;
    start = lf + 1;
  }
  return writer.Finish();
}

} // namespace QuorvelFormatting
} // namespace pcl
