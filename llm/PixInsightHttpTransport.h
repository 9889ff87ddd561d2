// The host-backed HTTP transport: a GET that carries header lines runs the
// external `curl` program when it is available (the header lines, the API
// key among them, go to curl on its standard input, never into a file);
// every other request runs on the host's NetworkTransfer, whose data lands
// in the download sink of the calling thread's channel. Both paths stop a
// body at QuorvelDownloadBufferLimit with the same error.
#pragma once
#include <string>
#include <vector>

#include <pcl/String.h>

#include <llm/HttpTypes.h>

namespace llm {
namespace pixinsight {

class PixInsightHttpTransport : public IHttpTransport {
public:
  // Runs on a worker thread with a download channel selected. Failures of
  // the request are reported in the response; errors while making the
  // temporary name, creating the network transfer or reading its results
  // propagate as host exceptions. The URL is UTF-8. Header lines holding
  // CR, LF or NUL are refused with "Invalid request headers." on both
  // paths. A network transfer stops when the thread's abort flag is set, and
  // at the thread's transfer time limit (QuorvelScopedTransferTimeLimit)
  // with "The provider did not answer within <n> seconds."; the curl
  // program ends at the latest at the request's time limit.
  HttpResponse Perform(const HttpRequest& request) override;

  // Whether `curl --version` runs and exits with 0. Probed once per process;
  // the answer is kept even if curl later fails.
  static bool HasCurl();

private:
  HttpResponse PerformWithCurl(const HttpRequest& request);
  HttpResponse PerformWithNetworkTransfer(const HttpRequest& request);
};

// The non-empty lines joined with LF, each byte widened to one code unit:
// the form the host's custom-header setting takes.
pcl::String JoinHeaders(const std::vector<std::string>& headers);

} // namespace pixinsight
} // namespace llm
