// The request metadata of a chat turn: a JSON document that says how the
// turn was prepared (context block, system prompt, tool catalogue, images and
// their provenance). Rewritten at each stage of the turn start so that a turn
// that fails half-way leaves its latest stage behind; exported by the debug
// bundle. GUI thread.
#pragma once
#include <vector>

#include <pcl/String.h>

#include "interface/QuorvelInterface.h"

namespace pcl {

// The document, indented by 2 with keys in byte order. `result` is null
// before the turn's images are prepared (stage "preparing_attachments").
// The settings, tool catalogue and formatting instructions are read from the
// window at the time of the call. Throws when the JSON writer fails; the
// caller keeps the turn going without the document.
String BuildRequestMetadataJson(const QuorvelInterface& window, const QuorvelPreparedContextBlock& block,
                                size_type draftCount, const std::vector<VisualAttachment>& retainedBefore,
                                const QuorvelInterface::OutgoingChatPreparationResult* result, bool imageGuidance);

} // namespace pcl
