// Host text as a JavaScript string literal for scripts sent to the page.
#pragma once
#include <pcl/String.h>

namespace pcl {

// A double-quoted literal in UTF-8. Control characters, quotes and
// backslashes are escaped, carriage returns dropped; "<" and the line
// separators U+2028/U+2029 are escaped too, so no text can close a script
// element or end a line in an older engine.
IsoString EncodeJavaScriptString(const String& text);

} // namespace pcl
