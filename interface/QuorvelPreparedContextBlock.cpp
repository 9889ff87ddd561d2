/*
 * Turns a workspace snapshot text into the prepared block sent with a turn. Blank and attachment
 * lines are dropped, and the rest are trimmed and joined by newlines until an optional cap cuts
 * the text. The kind is read from the raw text, but the capture time, image count and ids are read
 * back from the prepared text with QuorvelExtractContextValue, which this file also exports. The
 * prepared text's hash is computed last, after every cut.
 */
#include "interface/QuorvelPreparedContextBlock.h"

#include "module/QuorvelHash.h"

namespace pcl {

namespace {

// Twenty code units long and appended after the cut, so a truncated text can exceed maxChars by
// that much.
const char16_t kTruncationMarker[] = u"\n[context truncated]";

bool IsAttachmentLine(const String& line) {
  return line.StartsWith("chat.attach_image.") || line.StartsWith("chat.attachments.") ||
         line.StartsWith("chat.attachment.");
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Kind by plain substring search: 2 workspace, 1 single image, 0 none.
int32 ContextKindOf(const String& text) {
  if (text.Has("workspace.image_count:")) return 2;
  if (text.Has("active_view.width_px:") || text.Has("active_view.file_name:") ||
      text.Has("active_view.bits_per_sample:"))
    return 1;
  return 0;
}

// Cuts `text` to at most maxChars code units without splitting a surrogate
// pair, so that the UTF-8 sent to the provider stays valid.
void CutAt(String& text, size_type maxChars) {
  size_type cut = maxChars;
  // Example: with maxChars 10 and a high surrogate at index 9, the cut is at 9, which drops the
  // whole pair instead of half of it.
  if (cut > 0 && IsHighSurrogate(text[cut - 1])) --cut;
  text.Std().resize(cut);
}

} // namespace

QuorvelPreparedContextBlock QuorvelPrepareContextBlockWithMeta(const String& contextText, uint32 maxChars) {
  QuorvelPreparedContextBlock block;
  block.rawText = contextText.Trimmed();
  // The kind comes from the raw text, so it survives a cap that cut the marker line away; a
  // workspace block whose count line was cut then keeps imageCount -1.
  block.kind = ContextKindOf(block.rawText);
  if (contextText.IsEmpty()) return block;

  String prepared;
  size_type reserve = contextText.Length();
  if (maxChars != 0 && maxChars < reserve) reserve = maxChars;
  prepared.Reserve(reserve + 64);

  for (const String& piece : contextText.Split(u'\n')) {
    String line = piece.Trimmed();
    if (line.IsEmpty() || IsAttachmentLine(line)) continue;
    if (!prepared.IsEmpty()) prepared += u'\n';
    prepared += line;
    // A text that reaches the cap exactly is marked too: the reader cannot
    // tell whether more lines followed.
    if (maxChars != 0 && prepared.Length() >= maxChars) {
      CutAt(prepared, maxChars);
      prepared += kTruncationMarker;
      block.truncated = true;
      break;
    }
  }

  block.preparedText = prepared.Trimmed();
  block.capturedAt = QuorvelExtractContextValue(block.preparedText, "core.timestamp:");
  if (block.kind == 2) {
    String count = QuorvelExtractContextValue(block.preparedText, "workspace.image_count:");
    block.imageCount = count.IsEmpty() ? -1 : count.ToInt(0);
    block.imageIds = QuorvelExtractContextValue(block.preparedText, "workspace.image_ids:");
    block.activeImageId = QuorvelExtractContextValue(block.preparedText, "workspace.active_image_id:");
  } else if (block.kind == 1 && !block.preparedText.IsEmpty()) {
    block.imageCount = 1;
  }
  block.preparedHash = QuorvelFNV1a64Hex(block.preparedText);
  return block;
}

String QuorvelExtractContextValue(const String& contextText, const String& keyPrefix) {
  if (contextText.IsEmpty() || keyPrefix.IsEmpty()) return String();
  for (const String& piece : contextText.Split(u'\n')) {
    String line = piece.Trimmed();
    if (line.StartsWith(keyPrefix)) return line.Substring(keyPrefix.Length()).Trimmed();
  }
  return String();
}

} // namespace pcl
