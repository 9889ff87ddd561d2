// What a debug bundle is made of, and its "manifest.json": the bundle format,
// when the context was captured and with which versions, hashes and sizes of
// the texts written beside it, what was redacted, the turn's images and the
// derived image facts of the snapshot. Pure functions; the window calls them
// on the GUI thread.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <pcl/Array.h>
#include <pcl/String.h>

#include "interface/QuorvelInterface.h"
#include "module/QuorvelSettings.h"

namespace pcl {

// Everything one bundle writes, as read from the window (secrets already
// removed, see QuorvelExportRedaction.h).
struct DebugBundleSources {
  String chatMarkdown;       // written only when chatPresent
  bool chatPresent = false;  // the transcript is not empty
  String preparedContext;    // P
  String rawContext;         // R
  QuorvelInterface::LastTurnExport turn;  // its preparedContext and rawContext are not read
  Array<String> uiLogLines;
  Array<String> workerLogLines;
  QuorvelSettings settings;
};

// One image file written into the bundle's "attachments" folder.
struct ExportedAttachment {
  String kind;  // "screenshot" or "view"
  String tier;  // "primary" or "reference"
  String viewId;
  uint32 widthPx = 0;
  uint32 heightPx = 0;
  uint32 maxPixels = 0;
  int32 originTurnNumber = 0;
  uint32 originTranscriptMessageId = 0;
  String file;  // "attachments/<name>.jpg"
};

// Value of the first snapshot line (lines trimmed) that starts with key,
// trimmed; empty when there is none or the key is empty. Only the first
// matching line counts, even when its value is empty.
String SnapshotLineValue(const String& text, const String& key);

// The "derived.*" facts of one image: prefix "" for a single-image snapshot,
// "workspace.image.<n>." for image n of a workspace snapshot.
nlohmann::json DerivedFactsObject(const String& text, const String& prefix);

// The manifest as a JSON object. Never throws for any snapshot text: a
// "workspace.image_count:" value that is not an integer leaves its keys out.
nlohmann::json BuildDebugBundleManifest(const DebugBundleSources& sources, const Array<ExportedAttachment>& exported);

// The manifest as written: indent 2, keys sorted, UTF-8, no final line feed.
IsoString DebugBundleManifestText(const nlohmann::json& manifest);

} // namespace pcl
