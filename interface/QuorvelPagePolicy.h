// What the transcript document allows itself to load.
//
// The page shows text written by a remote model. Its own style sheet and
// script are inline, and so are the few handlers the document writes
// (edit, remove, lightbox, process links), so inline script and style stay
// allowed; nothing may come from the network: images only from data: URLs,
// no fetch, frames, fonts, media, forms or base URL.
#pragma once

namespace pcl {

// The Content-Security-Policy text of the transcript document.
inline constexpr const char* QuorvelTranscriptContentSecurityPolicy =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
  "base-uri 'none'; form-action 'none'";

// The same policy as the head element that carries it; goes first in <head>.
inline constexpr const char* QuorvelTranscriptContentSecurityPolicyMeta =
  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
  "style-src 'unsafe-inline'; script-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">";

} // namespace pcl
