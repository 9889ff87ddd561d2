// Endpoints as the module and the host program show and record them. An
// endpoint URL may carry a name and password ("https://user:pass@host/v1")
// or a token in its query; neither belongs on a screen, in a log line or in
// a file beside the settings.
#pragma once
#include <pcl/String.h>

namespace pcl {

// The endpoint for display, logs and files: scheme, host, port and path of
// the trimmed text; the user-info before "@", the query and the fragment are
// left out. A text without "scheme://" is read as host and path. Any thread.
String QuorvelRedactEndpoint(const String& endpoint);

} // namespace pcl
