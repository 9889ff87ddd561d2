/*
 * A text box that stores markup and exposes its plain text, with raw spans kept verbatim, tags
 * dropped and a few entities decoded. Caret positions count plain-text characters and are clamped
 * to the plain text's length. Typed input replaces the whole markup with an escaped copy of the
 * typed text, so that Text() gives back exactly what was typed.
 */
#include <pcl/TextBox.h>

#include <algorithm>

namespace pcl {

namespace {

const String rawOpen = "<raw>";
const String rawClose = "</raw>";

// Appends the text between from and to with its entities decoded; an
// unknown entity stays as written.
void AppendDecoded(String& out, const String& markup, size_type from, size_type to) {
  static const struct {
    const char* entity;
    char16_t c;
  } entities[] = {{"&lt;", u'<'}, {"&gt;", u'>'}, {"&amp;", u'&'}, {"&quot;", u'"'}, {"&#39;", u'\''}};
  for (size_type i = from; i < to;) {
    if (markup[i] == u'&') {
      bool decoded = false;
      for (const auto& e : entities) {
        String entity(e.entity);
        if (i + entity.Length() <= to && markup.Substring(i, entity.Length()) == entity) {
          out += e.c;
          i += entity.Length();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out += markup[i++];
  }
}

// Markup to shown text: raw spans verbatim; elsewhere tags dropped and
// entities decoded. A "<" without a closing ">" is text.
String PlainText(const String& markup) {
  String out;
  size_type i = 0, n = markup.Length();
  while (i < n) {
    size_type lt = markup.Find(u'<', i);
    if (lt == String::notFound) lt = n;
    AppendDecoded(out, markup, i, lt);
    if (lt == n) break;
    // Example: "a<raw><b></raw>c" gives "a<b>c"; the raw content is neither stripped of tags nor
    // decoded.
    if (markup.Substring(lt, rawOpen.Length()) == rawOpen) {
      size_type start = lt + rawOpen.Length();
      size_type end = markup.Find(rawClose, start);
      // A raw span with no closing tag runs to the end of the markup.
      if (end == String::notFound) {
        out += markup.Substring(start);
        break;
      }
      out += markup.Substring(start, end - start);
      i = end + rawClose.Length();
      continue;
    }
    size_type gt = markup.Find(u'>', lt);
    // Example: "1 < 2" has no ">" after its "<", so "< 2" stays as text.
    if (gt == String::notFound) {
      AppendDecoded(out, markup, lt, n);
      break;
    }
    i = gt + 1;
  }
  return out;
}

// Plain text as markup that shows exactly that text.
String Escaped(const String& text) {
  String out;
  for (char16_t c : text) {
    if (c == u'&')
      out += "&amp;";
    else if (c == u'<')
      out += "&lt;";
    else if (c == u'>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

} // namespace

TextBox::TextBox(const String& text, Control& parent) : Control(parent), markup_(text) {}

String TextBox::Text() const { return PlainText(markup_); }

void TextBox::SetText(const String& markup) {
  markup_ = markup;
  // Clamped to the new plain text's length, so a shorter text never leaves the caret past its end.
  caret_ = std::min(caret_, int(Text().Length()));
  Changed();
}

void TextBox::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Changed();
}

void TextBox::SetCaretPosition(int pos) {
  caret_ = std::max(0, std::min(pos, int(Text().Length())));
  Changed();
}

bool TextBox::DeliverTyped(const String& text) {
  if (!AcceptsInput() || readOnly_) return false;
  markup_ = Escaped(text);
  // The caret goes to the end of the typed text; Escaped text decodes back to the same characters,
  // so this matches Text().
  caret_ = int(text.Length());
  Changed();
  return true;
}

} // namespace pcl
