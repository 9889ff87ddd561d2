// The streamed answer text of one chat turn, kept as the provider sent it
// (UTF-8) in pieces of about 1 MiB: growing it never copies what it already
// holds and leaves spare room in the last piece only, so a long answer costs
// little more than its own size until it is decoded. Text beyond a limit is
// refused. Not thread-safe: the chat worker guards it with its stream mutex.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <pcl/String.h>

namespace pcl {

class QuorvelStreamedText {
public:
  explicit QuorvelStreamedText(size_type limit) : limit_(limit) {}

  // Appends `utf8`, which holds whole UTF-8 sequences. Returns false when
  // the text would pass the limit: then only its longest prefix that fits
  // and does not end inside a sequence is kept, and LimitReached() is true
  // from then on (later text is refused whole).
  bool Append(std::string_view utf8);

  size_type Size() const { return size_; } // bytes held
  bool LimitReached() const { return limitReached_; }

  // The bytes [from, to) decoded from UTF-8, `from` and `to` being sizes the
  // text had after an Append. As for a decoding of the whole text, nothing
  // from the first NUL on is decoded. O(to - from) plus the number of pieces.
  String Decode(size_type from, size_type to) const;

private:
  static constexpr size_type kPieceBytes = size_type(1) << 20;

  std::vector<std::string> pieces_; // a piece holds whole appended texts, or one longer than kPieceBytes
  size_type size_ = 0;
  size_type limit_;
  size_type firstNul_ = std::string::npos;
  bool limitReached_ = false;
};

} // namespace pcl
