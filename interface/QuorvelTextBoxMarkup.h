// Plain text for the settings panel's editable text boxes, whose text is
// host markup: the prompt and the template must show, and be read back,
// exactly as written, whatever tags or entities they contain.
#pragma once
#include <pcl/String.h>

namespace pcl {

// Markup that a text box shows as `text`, character for character. The text
// goes into "<raw>" spans; a "</raw>" inside it, which would end such a span
// early, is written as entities between two spans.
String VerbatimTextBoxMarkup(const String& text);

} // namespace pcl
