#include <requests/QuorvelStreamedText.h>

#include <algorithm>

#include <llm/SSEStreamParser.h>

namespace pcl {

bool QuorvelStreamedText::Append(std::string_view utf8) {
  if (limitReached_) return utf8.empty();
  bool fits = true;
  if (utf8.size() > limit_ - size_) {
    utf8 = utf8.substr(0, llm::Utf8CompletePrefixLength(utf8.substr(0, limit_ - size_)));
    limitReached_ = true;
    fits = false;
  }
  if (utf8.empty()) return fits;
  if (firstNul_ == std::string::npos) {
    const size_type nul = utf8.find('\0');
    if (nul != std::string_view::npos) firstNul_ = size_ + nul;
  }
  if (pieces_.empty() || (!pieces_.back().empty() && pieces_.back().size() + utf8.size() > kPieceBytes)) {
    // The full piece gives back the room its last growth left unused.
    if (!pieces_.empty()) pieces_.back().shrink_to_fit();
    pieces_.emplace_back();
  }
  pieces_.back().append(utf8.data(), utf8.size());
  size_ += utf8.size();
  return fits;
}

String QuorvelStreamedText::Decode(size_type from, size_type to) const {
  to = std::min({to, size_, firstNul_});
  String text;
  if (from >= to) return text;
  // One code unit at most per byte: the reserve is never too small, and
  // exact for ASCII.
  text.Reserve(to - from);
  size_type start = 0;
  for (const std::string& piece : pieces_) {
    const size_type end = start + piece.size();
    if (end > from && start < to) {
      const size_type b = std::max(from, start) - start;
      const size_type e = std::min(to, end) - start;
      text += String::UTF8ToUTF16(std::string_view(piece).substr(b, e - b));
    }
    if (end >= to) break;
    start = end;
  }
  return text;
}

} // namespace pcl
