// The chat window's diagnostic lines: on the console while debug output is
// on, and kept for the debug bundle while a chat turn runs.
#pragma once
#include <pcl/String.h>

#include "module/QuorvelSettings.h"

namespace pcl {

void UILog(const String& text);

String IntLogValue(int value);
String UIntLogValue(unsigned value);
// "1" or "0".
String FlagLogValue(bool value);
// The endpoint is shown without user-info, query or fragment; no function
// here takes an API key.
String BuildProviderEndpointLog(const String& prefix, QuorvelSettings::Provider provider, const String& endpoint);
String BuildProviderEndpointModelLog(const String& prefix, QuorvelSettings::Provider provider, const String& endpoint,
                                     const String& model);

} // namespace pcl
