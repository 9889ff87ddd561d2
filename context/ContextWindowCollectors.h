// Collectors of the core lines and of one window's and view's geometry,
// astrometry, display and state. Each writes into a ContextBuilder and writes
// nothing for a null window or view. CollectCoreMetadata and
// CollectActiveView pass host errors on (they end the snapshot build); the
// others catch every error, keeping the lines written before it. GUI thread.
#pragma once
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "context/ContextBuilder.h"

namespace pcl {

// The module's build version as reported in core.quorvel_version.
const char* QuorvelBuildVersion();

// core.context_format, core.quorvel_version, core.pixinsight_version, core.timestamp.
void CollectCoreMetadata(ContextBuilder& builder);
// active_view.* geometry of the view's image and the window's file name.
void CollectActiveView(ContextBuilder& builder, const ImageWindow& window, const View& view);
// astrometry.* and acquisition.start_utc / end_utc. Cost: one wcslib parse of the header.
void CollectAstrometry(ContextBuilder& builder, const ImageWindow& window, const View& view);
// stf.* of the view's screen transfer functions.
void CollectSTFState(ContextBuilder& builder, const View& view);
// icc.embedded and icc.name.
void CollectICCProfile(ContextBuilder& builder, const ImageWindow& window);
// window.* modification, mask, selection and preview state.
void CollectWindowState(ContextBuilder& builder, const ImageWindow& window);
// display.current_channel and display.active_view.
void CollectDisplayState(ContextBuilder& builder, const ImageWindow& window);
// preview.active_id, preview.active_rect and selection.rect.
void CollectPreviewAndSelectionMetadata(ContextBuilder& builder, const ImageWindow& window);

} // namespace pcl
