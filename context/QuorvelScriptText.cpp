#include "context/QuorvelScriptText.h"

namespace pcl {

String JavaScriptStringLiteral(const String& text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String literal;
  literal.Reserve(text.Length() + 2);
  literal += u'"';
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      literal += u'\\';
      literal += c;
    } else if (c >= 0x20 && c < 0x7F) {
      literal += c;
    } else {
      // Controls, DEL, U+2028/U+2029 (line terminators inside literals) and
      // all non-ASCII code units, surrogates one by one.
      literal += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) literal += kHex[(c >> shift) & 0xF];
    }
  }
  literal += u'"';
  return literal;
}

} // namespace pcl
