// What the commands that build a snapshot share: the module and the settings
// loaded as the chat window has them, and the packed context block of one
// view or of the whole workspace.
#pragma once
#include <pcl/View.h>

#include "context/QuorvelPackedContextResult.h"
#include "module/QuorvelSettings.h"

class HostSession;

// Loads the module (its object runs the history script, as in the host) and
// the settings, and hands the settings' history preference to the snapshot
// builders. Returns the settings. (The processing history stored beside each
// open image was loaded with the image, see HostSession::PrepareHost.)
pcl::QuorvelSettings PrepareSnapshotSources(HostSession& session);

// The packed context block within `budget` UTF-16 code units (0: no limit):
// every open image with `workspace` (previews left out, masks kept, as the
// chat window asks for it), else `view` (a null view: the active one).
pcl::QuorvelPackedContextResult BuildPackedContextBlock(bool workspace, const pcl::View& view, pcl::uint32 budget);
