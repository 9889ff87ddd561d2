// Keeps local file-system paths out of snapshot text. All functions are pure,
// keep no state and never throw; any thread may call them.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <pcl/String.h>

namespace pcl {

class QuorvelPrivacy {
public:
  QuorvelPrivacy() = delete;

  // Flattens history text to one line (CR, LF, tab to blanks; runs of blanks
  // collapsed; trimmed) and reduces every recognisable path to its file name
  // or to "<path>". Linear in practice; each pass scans forward once.
  static String SanitizeHistoryPreview(const String& text);

  // Reduces double-quoted absolute paths ("/...", "C:/...", "C:\\...") to
  // their file names, keeping the quotes.
  static void RedactQuotedPaths(String& text);

  // Replaces every token (delimited by controls, blanks, quotes, brackets,
  // commas, semicolons) that contains `pattern` by "<path>".
  static void RedactPathPattern(String& text, const String& pattern);

  // The file name reported for a path: the last "/" component, skipping
  // trailing separators; a dot-only stem falls back to the text after the
  // last "/" or "\". Empty for an empty path or "/".
  static String ExtractFileName(const String& path);

  // Text of a JSON string value (UTF-8 decoded to UTF-16); empty for any
  // other JSON type.
  static String JsonStringToString(const nlohmann::json& value);
};

} // namespace pcl
