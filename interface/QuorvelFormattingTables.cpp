// Table rows of the Markdown formatter.
#include "interface/QuorvelFormatting.h"

namespace pcl {
namespace QuorvelFormatting {

void ParseAndEmitRow(String& out, const String& line, const char* tag) {
  const String open = String("<") + tag + ">";
  const String close = String("</") + tag + ">";
  size_type start = (!line.IsEmpty() && line[0] == u'|') ? 1 : 0;
  while (start < line.Length()) {
    size_type bar = line.Find(u'|', start);
    if (bar == String::notFound) {
      // A trailing pipe ends the row; only text after the last pipe is a cell.
      String cell = line.Substring(start).Trimmed();
      if (!cell.IsEmpty()) {
        out += open;
        out += ProcessInlineMarkdown(cell);
        out += close;
      }
      return;
    }
    out += open;
    out += ProcessInlineMarkdown(line.Substring(start, bar - start).Trimmed());
    out += close;
    start = bar + 1;
  }
}

} // namespace QuorvelFormatting
} // namespace pcl
