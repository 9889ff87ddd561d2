/*
 * Builds the image plan of one chat turn from this turn's images and the images retained from
 * earlier turns, and rebuilds that retained memory from the transcript.
 * CanonicalizeRetainedVisualMemory is the shared step: it drops images without data or size, keeps
 * one copy per non-zero content hash, and cuts the list to the newest `limit`.
 * PrepareVisualAttachmentsForTurn canonicalizes the retained list, deduplicates the current
 * images, appends retained images that this turn does not carry as references, and derives the
 * memory after the turn by canonicalizing retained plus current together.
 */
#include "interface/QuorvelVisualMemory.h"

#include <limits>
#include <set>

#include "interface/QuorvelInterface.h"

namespace pcl {

namespace {

bool HasImageData(const VisualAttachment& a) { return !a.jpegBase64.IsEmpty(); }

bool IsValidImage(const VisualAttachment& a) { return HasImageData(a) && a.widthPx != 0 && a.heightPx != 0; }

// Records a non-zero hash; false when it was already met. Hash 0 never matches.
bool FirstSighting(std::set<uint64>& seen, uint64 hash) { return hash == 0 || seen.insert(hash).second; }

} // namespace

std::vector<VisualAttachment> CanonicalizeRetainedVisualMemory(const std::vector<VisualAttachment>& images,
                                                               unsigned limit) {
  // Needed beyond a shortcut: the size check in the loop runs only after a push, so with limit 0
  // it would never stop and every image would be kept.
  if (limit == 0) return {};
  // Newest to oldest, so that of several copies of one content the newest stays.
  std::vector<VisualAttachment> newestFirst;
  std::set<uint64> seen;
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    if (!IsValidImage(*it)) continue;
    // Images with hash 0 always pass, so each of them is kept even when their data is the same.
    if (!FirstSighting(seen, it->contentHash)) continue;
    newestFirst.push_back(*it);
    if (newestFirst.size() == limit) break;  // older ones would be cut by the limit anyway
  }
  // Reversed back to oldest first; for A1, B, A2 (A1 and A2 sharing a hash) and limit 2 the scan
  // collects A2, B and returns B, A2.
  return std::vector<VisualAttachment>(newestFirst.rbegin(), newestFirst.rend());
}

VisualAttachmentPreparationResult PrepareVisualAttachmentsForTurn(const std::vector<VisualAttachment>& current,
                                                                  const std::vector<VisualAttachment>& retained,
                                                                  unsigned limit) {
  VisualAttachmentPreparationResult r;
  r.retainedBefore = CanonicalizeRetainedVisualMemory(retained, limit);

  std::set<uint64> primaryHashes;
  // Unlike the canonical step, the first copy in draft order wins here, and invalid current images
  // are dropped without an error as long as one valid image remains.
  for (const VisualAttachment& a : current)
    if (IsValidImage(a) && FirstSighting(primaryHashes, a.contentHash)) r.currentAttachments.push_back(a);
  // Fails only when every image of a non-empty current list was invalid; an empty current list is
  // a normal turn without primaries.
  if (!current.empty() && r.currentAttachments.empty()) {
    r.error = "Unable to prepare chat attachments: current image attachments are invalid.";
    return r;
  }

  r.outgoingAttachments = r.currentAttachments;
  r.primaryCount = r.currentAttachments.size();

  // Walked newest first, so the references follow the primaries from newest to oldest.
  for (auto it = r.retainedBefore.rbegin(); it != r.retainedBefore.rend(); ++it) {
    // Only a non-zero hash that this turn also carries suppresses a retained image; it is then
    // sent once, as a primary.
    if (it->contentHash != 0 && primaryHashes.count(it->contentHash) != 0) {
      r.duplicatesSuppressed = true;
      continue;
    }
    if (HasImageData(*it)) r.outgoingAttachments.push_back(*it);
  }
  if (r.outgoingAttachments.size() < r.primaryCount) {
    r.error = "Unable to prepare chat attachments: invalid primary attachment plan.";
    return r;
  }
  // The references are exactly the tail of outgoingAttachments after the primaryCount primaries.
  r.referenceAttachments.assign(r.outgoingAttachments.begin() + r.primaryCount, r.outgoingAttachments.end());
  r.referenceCount = r.referenceAttachments.size();

  std::vector<VisualAttachment> merged = r.retainedBefore;
  merged.insert(merged.end(), r.currentAttachments.begin(), r.currentAttachments.end());
  r.retainedAfter = CanonicalizeRetainedVisualMemory(merged, limit);
  // The unlimited canonical size counts distinct valid images; with limit 3, three distinct
  // retained and two new distinct current images give 5 here, 3 kept and rolledOffCount 2.
  size_type all = CanonicalizeRetainedVisualMemory(merged, std::numeric_limits<unsigned>::max()).size();
  r.rolledOffCount = all > r.retainedAfter.size() ? all - r.retainedAfter.size() : 0;
  return r;
}

std::vector<VisualAttachment> QuorvelInterface::BuildRetainedVisualMemoryFromTranscript() const {
  // With vision off nothing is retained for sending: neither this turn's
  // images nor earlier ones go to the provider. The transcript keeps them,
  // so switching vision on again brings the memory back.
  if (settings.visualMemoryLimit == 0 || !settings.enableVision) return {};
  std::vector<VisualAttachment> images;
  int32 userTurn = 0;
  for (const TranscriptEntry& entry : transcript) {
    // Only counted user entries are numbered, so originTurnNumber is a 1-based index among those
    // entries, not among all transcript entries.
    if (!entry.counted || entry.role != "user") continue;
    ++userTurn;
    for (const ChatAttachment& a : entry.attachments) {
      // Only empty data is filtered here; images with a zero width or height are dropped by the
      // canonical step.
      if (a.attachment.jpegBase64.IsEmpty()) continue;
      VisualAttachment image = a.attachment;
      image.originTurnNumber = userTurn;
      image.originTranscriptMessageId = entry.id;
      images.push_back(image);
    }
  }
  return CanonicalizeRetainedVisualMemory(images, settings.visualMemoryLimit);
}

void QuorvelInterface::RebuildVisualMemoryFromTranscript() {
  retainedVisualMemory = BuildRetainedVisualMemoryFromTranscript();
}

} // namespace pcl
