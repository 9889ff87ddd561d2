// Building host script source from outside text.
#pragma once
#include <pcl/String.h>

namespace pcl {

// The text as a double-quoted JavaScript string literal in printable ASCII:
// quote, backslash, every control character, U+2028, U+2029 and every code
// unit outside printable ASCII are escaped ("\\\"", "\\\\", "\\uXXXX"), so no
// text can end the literal or change the script around it. Pure; any thread.
String JavaScriptStringLiteral(const String& text);

} // namespace pcl
