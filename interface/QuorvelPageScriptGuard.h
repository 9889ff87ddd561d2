// Scripts that must reach only the transcript document they were made for.
#pragma once
#include <pcl/String.h>

namespace pcl {

// The script wrapped so that it runs only on the document of that generation;
// a page a later rebuild has replaced does nothing with it.
String GuardTranscriptScriptForGeneration(const String& script, uint32 generation);

} // namespace pcl
