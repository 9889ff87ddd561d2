/*
 * Wraps text in raw spans, ending a span and starting a new one around each literal closing tag,
 * which is written as entities. For example, "a</raw>b" becomes
 * "<raw>a</raw>&lt;/raw&gt;<raw>b</raw>".
 */
#include "interface/QuorvelTextBoxMarkup.h"

namespace pcl {

String VerbatimTextBoxMarkup(const String& text) {
  static const String rawClose = "</raw>";
  String markup = "<raw>";
  size_type from = 0;
  for (size_type at = text.Find(rawClose, from); at != String::notFound; at = text.Find(rawClose, from)) {
    markup += text.Substring(from, at - from);
    markup += "</raw>&lt;/raw&gt;<raw>";
    from = at + rawClose.Length();
  }
  markup += text.Substring(from);
  markup += "</raw>";
  return markup;
}

} // namespace pcl
