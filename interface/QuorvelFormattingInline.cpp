// Inline passes of the Markdown formatter: one line of text to HTML.
//
// The passes run in a fixed order over the whole line. Anything a pass has
// finished and that a later pass must not read again (process links, code
// spans, images, the opening tags of web links) is lifted out behind a
// placeholder made of the control characters U+0001 to U+0004, which are
// removed from the input first; all placeholders are put back in one pass at
// the end. Inside attribute values a placeholder stands for plain escaped
// text, never for markup.
#include "interface/QuorvelFormatting.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace pcl {
namespace QuorvelFormatting {

namespace {

using U16 = std::u16string;
constexpr size_type npos = U16::npos;

constexpr char16_t kCodeOpen = u'\x01';
constexpr char16_t kCodeClose = u'\x02';
constexpr char16_t kLinkOpen = u'\x03';
constexpr char16_t kLinkClose = u'\x04';
constexpr char16_t kMarkupTag = u'm';

// The process-link anchor as ReplaceBracketLinks writes it and as
// InjectProcessLinkPlaceholders accepts it in the text.
constexpr std::u16string_view kAnchorOpening = u"<a href=\"#\" onclick=\"window.setPendingProcess('";
constexpr std::u16string_view kAnchorTargetEnd = u"');";
constexpr std::u16string_view kAnchorMiddle = u"'); return false;\">";
constexpr std::u16string_view kAnchorClose = u"</a>";

bool IsPlaceholderCharacter(char16_t c) { return c >= kCodeOpen && c <= kLinkClose; }

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool StartsWithNoCase(const U16& s, const char* prefix) {
  size_type i = 0;
  for (; prefix[i] != 0; ++i)
    if (i >= s.size() || AsciiLower(s[i]) != char16_t(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

String Placeholder(char16_t open, const char16_t* tag, size_type index, char16_t close) {
  U16 p(1, open);
  if (tag != nullptr) p += tag;
  for (char c : std::to_string(index)) p += char16_t(c);
  p += close;
  return String(std::move(p));
}

// First occurrence of one character at or after a position, remembered so
// that a forward scan asking again and again for the same closer (a line of
// thousands of "[" without a "]") searches each part of the text only once.
class NextCharacter {
public:
  NextCharacter(const U16& s, char16_t c) : s_(s), c_(c) {}
  size_type From(size_type q) {
    if (!valid_ || q < from_ || (at_ != npos && at_ < q)) {
      from_ = q;
      at_ = s_.find(c_, q);
      valid_ = true;
    }
    return at_;
  }

private:
  const U16& s_;
  char16_t c_;
  size_type from_ = 0;
  size_type at_ = npos;
  bool valid_ = false;
};

// Reads a placeholder at s[i]; on success sets kind (the opening character, or
// kMarkupTag), index and the position after it.
bool ReadPlaceholder(const U16& s, size_type i, char16_t& kind, size_type& index, size_type& next) {
  char16_t open = s[i];
  char16_t close = open == kCodeOpen ? kCodeClose : kLinkClose;
  size_type j = i + 1;
  kind = open;
  if (open == kLinkOpen && j < s.size() && s[j] == kMarkupTag) {
    kind = kMarkupTag;
    ++j;
  }
  size_type value = 0, digits = 0;
  while (j < s.size() && s[j] >= u'0' && s[j] <= u'9' && digits < 18) {
    value = value * 10 + size_type(s[j] - u'0');
    ++j;
    ++digits;
  }
  if (digits == 0 || j >= s.size() || s[j] != close) return false;
  index = value;
  next = j + 1;
  return true;
}

// Copies `s` to `out` up to each placeholder and hands the placeholder's kind
// and index to `put`, which appends what it stands for. A stray control
// character carries no text and is dropped.
template <class Put>
void AppendAroundPlaceholders(U16& out, const U16& s, Put put) {
  size_type i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (c != kCodeOpen && c != kLinkOpen) {
      size_type run = i;
      while (run < s.size() && s[run] != kCodeOpen && s[run] != kLinkOpen) ++run;
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    char16_t kind;
    size_type index, next;
    if (!ReadPlaceholder(s, i, kind, index, next)) {
      ++i;
      continue;
    }
    put(kind, index);
    i = next;
  }
}

// Appends text in which placeholders stand for their plain escaped text, for
// use inside an attribute value or a link that must not hold markup.
void AppendPlain(U16& out, const U16& s, const InlineSpans& spans, bool codeAllowed) {
  AppendAroundPlaceholders(out, s, [&](char16_t kind, size_type index) {
    if (kind == kCodeOpen && codeAllowed && index < spans.code.Length())
      AppendPlain(out, EscapeForHtml(spans.code[index].code).Std(), spans, false); // holds link placeholders at most
    else if (kind == kLinkOpen && index < spans.links.Length())
      out += EscapeForHtml(spans.links[index].label).Std();
    else if (kind == kMarkupTag && index < spans.markup.Length())
      out += spans.markup[index].text.Std();
  });
}

String PlainText(const U16& s, const InlineSpans& spans) {
  U16 out;
  out.reserve(s.size());
  AppendPlain(out, s, spans, true);
  return String(std::move(out));
}

void AppendProcessLinkAnchor(U16& out, const ProcessLinkSpan& link) {
  // The title shows the target, so that a label cannot hide what the link opens.
  out += u"<a href=\"#\" title=\"";
  out += link.target.Std();
  out += u"\" onclick=\"window.setPendingProcess('";
  out += link.target.Std();
  out += kAnchorMiddle;
  out += EscapeForHtml(link.label).Std();
  out += kAnchorClose;
}

// Puts back placeholders; with codeAllowed false only process links are
// expected (the inside of a code span).
void AppendRestored(U16& out, const U16& s, const InlineSpans& spans, bool codeAllowed) {
  AppendAroundPlaceholders(out, s, [&](char16_t kind, size_type index) {
    if (kind == kCodeOpen && codeAllowed && index < spans.code.Length()) {
      out += u"<code>";
      AppendRestored(out, EscapeForHtml(spans.code[index].code).Std(), spans, false);
      out += u"</code>";
    } else if (kind == kLinkOpen && index < spans.links.Length()) {
      AppendProcessLinkAnchor(out, spans.links[index]);
    } else if (kind == kMarkupTag && codeAllowed && index < spans.markup.Length()) {
      out += spans.markup[index].html.Std();
    }
  });
}

void AddMarkup(U16& out, InlineSpans& spans, U16 html, U16 text, bool anchor = false) {
  String placeholder = Placeholder(kLinkOpen, u"m", spans.markup.Length(), kLinkClose);
  out += placeholder.Std();
  spans.markup.Add(MarkupSpan{placeholder, String(std::move(html)), String(std::move(text)), anchor});
}

bool IsWebUrl(const U16& url) { return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"); }

// The URLs a link may have: a web page or an anchor of the transcript itself.
bool IsLinkUrl(const U16& url) { return !url.empty() && (IsWebUrl(url) || url[0] == u'#'); }

// The opening tag of a link to an IsLinkUrl URL. The title shows the target,
// so that a label cannot hide where the link goes. A web page opens in a new
// window; a "#" anchor moves within the transcript.
U16 LinkOpeningTag(const U16& url, const InlineSpans& spans) {
  const U16 href = PlainText(url, spans).Std();
  U16 tag = u"<a href=\"" + href + u"\" title=\"" + href + u"\"";
  if (url[0] != u'#') tag += u" target=\"_blank\" rel=\"noopener\"";
  tag += u'>';
  return tag;
}

// Appends a link label. It must not hold another anchor: the browser would
// split the two, and the visible text would open something else. Process
// links and refused images in it show as their text, code spans as code
// without links; images stay.
void AppendLinkLabel(U16& out, const U16& label, InlineSpans& spans) {
  AppendAroundPlaceholders(out, label, [&](char16_t kind, size_type index) {
    U16 html, text;
    if (kind == kMarkupTag && index < spans.markup.Length()) {
      if (!spans.markup[index].anchor) {
        out += spans.markup[index].placeholder.Std();
        return;
      }
      html = text = spans.markup[index].text.Std();
    } else if (kind == kLinkOpen && index < spans.links.Length()) {
      html = text = EscapeForHtml(spans.links[index].label).Std();
    } else if (kind == kCodeOpen && index < spans.code.Length()) {
      AppendPlain(text, EscapeForHtml(spans.code[index].code).Std(), spans, false);
      html = u"<code>" + text + u"</code>";
    } else {
      return;
    }
    AddMarkup(out, spans, std::move(html), std::move(text));
  });
}

} // namespace

bool IsValidProcessTarget(const String& target) {
  if (target.IsEmpty()) return false;
  for (char16_t c : target) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'-' || c == u'.';
    if (!ok) return false;
  }
  return true;
}

String RemovePlaceholderCharacters(const String& text) {
  const U16& s = text.Std();
  size_type first = 0;
  while (first < s.size() && !IsPlaceholderCharacter(s[first])) ++first;
  if (first == s.size()) return text;
  U16 out(s, 0, first);
  out.reserve(s.size());
  for (size_type i = first; i < s.size(); ++i)
    if (!IsPlaceholderCharacter(s[i])) out += s[i];
  return String(std::move(out));
}

String EscapeForHtml(const String& text) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size() + s.size() / 8);
  for (char16_t c : s) {
    switch (c) {
    case u'&': out += u"&amp;"; break;
    case u'<': out += u"&lt;"; break;
    case u'>': out += u"&gt;"; break;
    case u'"': out += u"&quot;"; break;
    case u'\'': out += u"&#39;"; break;
    default: out += c;
    }
  }
  return String(std::move(out));
}

String ReplaceBracketLinks(const String& text) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size());
  size_type p = 0;
  while (p < s.size()) {
    size_type open = s.find(u"[[", p);
    if (open == npos) break;
    size_type close = s.find(u"]]", open + 2);
    if (close == npos) break;
    out.append(s, p, open - p);
    String inner = String(s.substr(open + 2, close - open - 2)).Trimmed();
    String target = inner, label = inner;
    size_type colon = inner.Find(u':');
    if (colon != String::notFound) {
      target = inner.Left(colon).Trimmed();
      label = inner.Substring(colon + 1).Trimmed();
    }
    if (IsValidProcessTarget(target)) {
      out += kAnchorOpening;
      out += target.Std();
      out += kAnchorMiddle;
      out += label.Std();
      out += kAnchorClose;
    } else {
      out.append(s, open, close + 2 - open);
    }
    p = close + 2;
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String InjectProcessLinkPlaceholders(const String& text, Array<ProcessLinkSpan>& spans) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size());
  size_type p = 0;
  while (p < s.size()) {
    size_type open = s.find(kAnchorOpening, p);
    if (open == npos) break;
    size_type targetBegin = open + kAnchorOpening.size();
    size_type targetEnd = s.find(kAnchorTargetEnd, targetBegin);
    size_type gt = targetEnd == npos ? npos : s.find(u'>', targetEnd);
    size_type end = gt == npos ? npos : s.find(kAnchorClose, gt);
    if (end == npos) break;
    out.append(s, p, open - p);
    String target(s.substr(targetBegin, targetEnd - targetBegin));
    if (IsValidProcessTarget(target)) {
      String placeholder = Placeholder(kLinkOpen, nullptr, spans.Length(), kLinkClose);
      out += placeholder.Std();
      spans.Add(ProcessLinkSpan{placeholder, target, String(s.substr(gt + 1, end - gt - 1))});
    } else {
      out.append(s, open, end + kAnchorClose.size() - open);
    }
    p = end + kAnchorClose.size();
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String InjectInlineCodePlaceholders(const String& text, Array<InlineCodeSpan>& spans) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size());
  // A line of many spans would otherwise move the whole array again and again.
  spans.reserve(spans.size() + size_type(std::count(s.begin(), s.end(), u'`')) / 2);
  size_type p = 0;
  while (p < s.size()) {
    size_type open = s.find(u'`', p);
    if (open == npos) break;
    size_type close = s.find(u'`', open + 1);
    if (close == npos) break;
    out.append(s, p, open - p);
    String placeholder = Placeholder(kCodeOpen, nullptr, spans.Length(), kCodeClose);
    out += placeholder.Std();
    spans.Add(InlineCodeSpan{placeholder, String(s.substr(open + 1, close - open - 1))});
    p = close + 1;
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String ReplaceImages(const String& text, InlineSpans& spans) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size());
  NextCharacter closeBracket(s, u']');
  size_type p = 0;
  while (p < s.size()) {
    size_type bang = s.find(u"![", p);
    if (bang == npos) break;
    size_type rb = closeBracket.From(bang + 2);
    if (rb == npos) break; // no later "![" can be closed either
    if (rb + 1 >= s.size() || s[rb + 1] != u'(') {
      out.append(s, p, bang + 2 - p);
      p = bang + 2;
      continue;
    }
    size_type rp = s.find(u')', rb + 2);
    if (rp == npos) break;
    out.append(s, p, bang - p);
    U16 alt = s.substr(bang + 2, rb - bang - 2);
    U16 url = s.substr(rb + 2, rp - rb - 2);
    if (StartsWithNoCase(url, "data:")) {
      // Only inline data loads: an answer must not make the page fetch
      // anything, and any other source, "#" included, is a request for a URL.
      U16 altText = PlainText(alt, spans).Std();
      U16 html = u"<img alt=\"" + altText + u"\" src=\"" + PlainText(url, spans).Std() + u"\" loading=\"lazy\">";
      AddMarkup(out, spans, std::move(html), std::move(altText));
    } else if (IsLinkUrl(url)) {
      // Any other image is offered as a link the user may open.
      U16 shown = PlainText(alt.empty() ? url : alt, spans).Std();
      U16 html = LinkOpeningTag(url, spans) + shown + U16(kAnchorClose);
      AddMarkup(out, spans, std::move(html), std::move(shown), true);
    } else {
      out += u"![";
      out += alt;
      out += u"](";
      out += url;
      out += u')';
    }
    p = rp + 1;
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String ReplaceLinks(const String& text, InlineSpans& spans) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size());
  NextCharacter closeBracket(s, u']');
  size_type p = 0;
  while (p < s.size()) {
    size_type lb = s.find(u'[', p);
    if (lb == npos) break;
    if (lb > 0 && s[lb - 1] == u'!') { // an image left as text
      out.append(s, p, lb + 1 - p);
      p = lb + 1;
      continue;
    }
    size_type rb = closeBracket.From(lb + 1);
    if (rb == npos) break;
    if (rb + 1 >= s.size() || s[rb + 1] != u'(') {
      out.append(s, p, lb + 1 - p);
      p = lb + 1;
      continue;
    }
    size_type rp = s.find(u')', rb + 2);
    if (rp == npos) break;
    out.append(s, p, lb - p);
    U16 url = s.substr(rb + 2, rp - rb - 2);
    if (IsLinkUrl(url)) {
      // Only the opening tag is lifted out: the label stays in the text and
      // takes emphasis like any other text, the URL never does.
      AddMarkup(out, spans, LinkOpeningTag(url, spans), U16());
      AppendLinkLabel(out, s.substr(lb + 1, rb - lb - 1), spans);
      out += kAnchorClose;
    } else {
      out.append(s, lb + 1, rb - lb - 1);
    }
    p = rp + 1;
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String ReplaceDelimitedSegments(const String& text, const String& delimiter, const char* openingTag,
                                const char* closingTag) {
  if (delimiter.IsEmpty()) return text;
  const U16& s = text.Std();
  const U16& d = delimiter.Std();
  const U16 opening = String(openingTag).Std();
  const U16 closing = String(closingTag).Std();
  U16 out;
  out.reserve(s.size());
  size_type p = 0;
  while (p < s.size()) {
    size_type first = s.find(d, p);
    if (first == npos) break;
    size_type second = s.find(d, first + d.size());
    if (second == npos) break;
    out.append(s, p, first - p);
    out += opening;
    out.append(s, first + d.size(), second - first - d.size());
    out += closing;
    p = second + d.size();
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String ReplaceSingleAsteriskSegments(const String& text) {
  const U16& s = text.Std();
  U16 out;
  out.reserve(s.size());
  size_type p = 0;
  while (p < s.size()) {
    size_type a = s.find(u'*', p);
    if (a == npos) break;
    if (a + 1 < s.size() && s[a + 1] == u'*') {
      out.append(s, p, a + 1 - p);
      p = a + 1;
      continue;
    }
    size_type b = s.find(u'*', a + 1);
    if (b == npos) break;
    out.append(s, p, a - p);
    out += u"<i>";
    out.append(s, a + 1, b - a - 1);
    out += u"</i>";
    p = b + 1;
  }
  if (p < s.size()) out.append(s, p, npos);
  return String(std::move(out));
}

String RestoreInlinePlaceholders(const String& text, const InlineSpans& spans) {
  U16 out;
  out.reserve(text.Length() + text.Length() / 4);
  AppendRestored(out, text.Std(), spans, true);
  return String(std::move(out));
}

String ProcessInlineMarkdown(const String& text) {
  String s = RemovePlaceholderCharacters(text);
  if (s.IsEmpty()) return String();
  // A pass whose opening character is absent from the line returns it
  // unchanged, so it is skipped; none of the passes writes these characters.
  bool bracket = false, tick = false, star = false, tilde = false, angle = false;
  for (char16_t c : s) {
    bracket |= c == u'[';
    tick |= c == u'`';
    star |= c == u'*';
    tilde |= c == u'~';
    angle |= c == u'<';
  }
  InlineSpans spans;
  if (bracket) s = ReplaceBracketLinks(s);
  if (bracket || angle) s = InjectProcessLinkPlaceholders(s, spans.links);
  if (tick) s = InjectInlineCodePlaceholders(s, spans.code);
  s = EscapeForHtml(s);
  if (bracket) {
    s = ReplaceImages(s, spans);
    s = ReplaceLinks(s, spans);
  }
  if (star) s = ReplaceDelimitedSegments(s, String("**"), "<b>", "</b>");
  if (tilde) s = ReplaceDelimitedSegments(s, String("~~"), "<del>", "</del>");
  if (star) s = ReplaceSingleAsteriskSegments(s);
  if (spans.code.IsEmpty() && spans.links.IsEmpty() && spans.markup.IsEmpty()) return s;
  return RestoreInlinePlaceholders(s, spans);
}

} // namespace QuorvelFormatting
} // namespace pcl
