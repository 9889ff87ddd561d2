/*
 * Sends the chat window's diagnostic lines to the console while debug output is on. While the
 * interface has uiLogCapture set, it also keeps them in a bounded list for the debug bundle. Also
 * formats the numbers, flags and provider line used in those messages, passing the endpoint
 * through QuorvelRedactEndpoint.
 */
#include "interface/QuorvelUILog.h"

#include <pcl/Console.h>

#include "module/QuorvelEndpointText.h"
#include "interface/QuorvelInterface.h"

namespace pcl {

namespace {
constexpr size_type MaxKeptUILogLines = 500;
}

void UILog(const String& text) {
  if (QuorvelIsDebugEnabled()) Console().WriteLn("[Quorvel/ui] " + text);
  // With no interface, or with capture off, a line goes only to the console.
  if (TheQuorvelInterface != nullptr && TheQuorvelInterface->uiLogCapture)
    TheQuorvelInterface->RecordUILogForDebugBundle(text);
}

void QuorvelInterface::RecordUILogForDebugBundle(const String& text) {
  uiLogLines.push_back(text);
  ++uiLogLinesRecorded;
  // Keeps the newest 500 lines; a 501st line drops the oldest one. uiLogLinesRecorded still counts
  // every line.
  if (uiLogLines.size() > MaxKeptUILogLines)
    uiLogLines.erase(uiLogLines.begin(), uiLogLines.begin() + (uiLogLines.size() - MaxKeptUILogLines));
}

String IntLogValue(int value) { return String::Format("%d", value); }

String UIntLogValue(unsigned value) { return String::Format("%u", value); }

String FlagLogValue(bool value) { return value ? "1" : "0"; }

String BuildProviderEndpointLog(const String& prefix, QuorvelSettings::Provider provider, const String& endpoint) {
  return prefix + " provider=" + IntLogValue(int(provider)) + " endpoint=" + QuorvelRedactEndpoint(endpoint);
}

String BuildProviderEndpointModelLog(const String& prefix, QuorvelSettings::Provider provider, const String& endpoint,
                                     const String& model) {
  return BuildProviderEndpointLog(prefix, provider, endpoint) + " model=" + model;
}

} // namespace pcl
