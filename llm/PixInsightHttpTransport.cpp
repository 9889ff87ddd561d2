#include <llm/PixInsightHttpTransport.h>

#include <pcl/Exception.h>
#include <pcl/ExternalProcess.h>
#include <pcl/File.h>
#include <pcl/NetworkTransfer.h>

#include <requests/QuorvelTransport.h>

#include <atomic>
#include <chrono>

namespace llm {
namespace pixinsight {

using pcl::IsoString;
using pcl::String;

namespace {

HttpResponse Failure(std::string error, HttpResponse response = HttpResponse()) {
  response.failed = true;
  response.error = std::move(error);
  return response;
}

bool IsSafeHeaderLine(const std::string& line) { return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

String Widen(const std::string& bytes) { return String(bytes.c_str(), bytes.size()); }

// One `header = "..."` line per header. Inside quotes curl reads a backslash
// as an escape, so quotes and backslashes are escaped to keep the value as is.
IsoString CurlHeaderConfig(const std::vector<std::string>& headers) {
  std::string text;
  for (const std::string& line : headers) {
    if (line.empty()) continue;
    text += "header = \"";
    for (char c : line) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"\n";
  }
  return IsoString(std::move(text));
}

// curl's exit code for a URL it cannot parse (a line break in the endpoint).
constexpr int kCurlMalformedUrl = 3;
// curl's exit code for a body larger than --max-filesize.
constexpr int kCurlFileSizeExceeded = 63;
// curl's exit code for a request that passed --max-time.
constexpr int kCurlTimedOut = 28;
// curl's exit code for a response header line it refuses to hold (100 KB or
// more); with the body capped by --max-filesize nothing else runs it out of
// memory.
constexpr int kCurlOutOfMemory = 27;

std::string DownloadLimitError() {
  return "Response exceeds the download limit of " + std::to_string(pcl::QuorvelDownloadBufferLimit) + " bytes.";
}

// "The provider did not answer within 60 seconds." for a limit of 60 s; a
// limit below a second (tests use them) is shown with its fraction.
std::string TimeLimitError(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string seconds = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    seconds += "." + fraction;
  }
  return "The provider did not answer within " + seconds + (ms == 1000 ? " second." : " seconds.");
}

// CR and CRLF become LF, and a text that does not end with a line feed gets
// one.
std::string WithLineFeeds(const std::string& data) {
  std::string text;
  text.reserve(data.size() + 1);
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\r') {
      text += data[i];
      continue;
    }
    text += '\n';
    if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// Splits at LF, CR or CRLF.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\n' && data[i] != '\r') continue;
    lines.push_back(data.substr(start, i - start));
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < data.size()) lines.push_back(data.substr(start));
  return lines;
}

// The status of the last response in a header dump; 0 when none is found.
// Throws Error when a status text is not a number.
int StatusFromHeaderDump(const std::string& dump) {
  const std::vector<std::string> lines = SplitLines(dump);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string& line = *it;
    if (line.size() <= 4 || line.compare(0, 5, "HTTP/") != 0) continue;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const size_t next = line.find(' ', blank + 1);
    const std::string text = line.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
    const int status = Widen(text).Trimmed().ToInt(0);
    if (status > 0) return status;
  }
  return 0;
}

} // namespace

String JoinHeaders(const std::vector<std::string>& headers) {
  std::string joined;
  for (const std::string& line : headers) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return Widen(joined);
}

bool PixInsightHttpTransport::HasCurl() {
  // A race between two first callers only runs the probe twice.
  static std::atomic<bool> s_checked{false};
  static std::atomic<bool> s_available{false};
  if (s_checked.load()) return s_available.load();
  bool available = false;
  try {
    available = pcl::ExternalProcess::ExecuteProgram("curl", {String("--version")}) == 0;
  } catch (...) {
    available = false;
  }
  s_available.store(available);
  s_checked.store(true);
  return available;
}

HttpResponse PixInsightHttpTransport::Perform(const HttpRequest& request) {
  for (const std::string& line : request.headers)
    if (!IsSafeHeaderLine(line)) return Failure("Invalid request headers.");
  if (request.method == "GET" && !request.headers.empty() && HasCurl()) return PerformWithCurl(request);
  return PerformWithNetworkTransfer(request);
}

HttpResponse PixInsightHttpTransport::PerformWithCurl(const HttpRequest& request) {
  // An argument cannot hold a NUL; curl would fetch the URL cut short there.
  if (request.url.find('\0') != std::string::npos) return Failure("Invalid endpoint URL.");
  HttpResponse response;
  const String dumpPath = pcl::File::UniqueFileName(pcl::File::SystemTempDirectory(), 12, String(), ".dump");
  bool dumpCreated = false;

  try {
    // Created exclusively and owner-only before curl runs: it must not write
    // the headers through a link someone else placed under this name.
    pcl::File::CreateNewFile(dumpPath, IsoString(), 0600);
    dumpCreated = true;

    const int timeout = request.timeoutSeconds >= 1 ? request.timeoutSeconds : 30;
    // The header lines, the API key among them, reach curl on its standard
    // input, so the key is never written to a file that an interrupted
    // program would leave behind. The body comes back on its standard
    // output, read up to the download limit; --max-filesize refuses a body
    // announced as larger before it is sent. No --location: a redirect must
    // not carry the key's headers to another host. --proto keeps an endpoint
    // text from reaching local files or other protocols, as the network
    // transfer does; --url keeps a URL that starts with "-" from being read
    // as an option. The URL is UTF-8 text; curl encodes what needs encoding.
    const pcl::StringList arguments = {"--config", "-", "--silent", "--show-error", "--max-time",
                                       String::Format("%d", timeout), "--max-filesize",
                                       String::Number(pcl::uint64(pcl::QuorvelDownloadBufferLimit)), "--dump-header", dumpPath,
                                       "--proto", "=http,https", "--url", String::UTF8ToUTF16(request.url)};
    IsoString body;
    const int exitCode = pcl::ExternalProcess::ExecuteProgram("curl", arguments, CurlHeaderConfig(request.headers), body,
                                                              pcl::QuorvelDownloadBufferLimit);
    if (body.Length() > pcl::QuorvelDownloadBufferLimit || exitCode == kCurlFileSizeExceeded) {
      response.failed = true;
      response.error = DownloadLimitError();
    } else if (exitCode == kCurlMalformedUrl) {
      response.failed = true;
      response.error = "Invalid endpoint URL.";
    } else if (exitCode == kCurlOutOfMemory) {
      response.failed = true;
      response.error = "The response header is too large.";
    } else if (exitCode == kCurlTimedOut) {
      response.failed = true;
      response.error = TimeLimitError(std::chrono::seconds(timeout));
    } else if (exitCode != 0) {
      response.failed = true;
      response.error = "Curl execution failed (exit code " + std::to_string(exitCode) + ")";
    } else {
      response.body = WithLineFeeds(body.Std());
      if (pcl::File::Exists(dumpPath)) response.status = StatusFromHeaderDump(pcl::File::ReadFile(dumpPath).Std());
      if (response.status < 1) {
        response.failed = true;
        response.error = "Unable to parse HTTP status code from curl response.";
      }
    }
  } catch (const pcl::Exception& e) {
    response.failed = true;
    response.error = e.Message().ToUTF8().Std();
  } catch (...) {
    response.failed = true;
    response.error = "Unknown error in curl transport.";
  }

  try {
    if (dumpCreated && pcl::File::Exists(dumpPath)) pcl::File::Remove(dumpPath);
  } catch (...) {
    // A file that cannot be removed must not hide the response.
  }
  return response;
}

HttpResponse PixInsightHttpTransport::PerformWithNetworkTransfer(const HttpRequest& request) {
  pcl::NetworkTransfer transfer;
  transfer.SetConnectionTimeout(request.timeoutSeconds);
  if (request.url.empty()) return Failure("Endpoint URL is required.");
  try {
    transfer.SetURL(Widen(request.url), String(), String());
  } catch (...) {
    return Failure("Invalid endpoint URL.");
  }
  if (request.url.compare(0, 5, "https") == 0) {
    try {
      transfer.SetSSL(true, false, true, true);
    } catch (...) {
      return Failure("SSL setup failed.");
    }
  }
  if (!request.headers.empty()) {
    try {
      transfer.SetCustomHTTPHeaders(JoinHeaders(request.headers));
    } catch (...) {
      return Failure("Invalid request headers.");
    }
  }
  if (!pcl::QuorvelBindDownloadSink(transfer)) return Failure("Unable to bind PixInsight download sink.");

  bool ok = false;
  if (request.method == "GET") {
    try {
      ok = transfer.Download();
    } catch (...) {
      ok = false;
    }
  } else if (request.method == "POST") {
    try {
      ok = transfer.POST(Widen(request.body));
    } catch (...) {
      ok = false;
    }
  } else {
    return Failure("Unsupported HTTP method: " + request.method);
  }

  HttpResponse response;
  response.body = pcl::QuorvelTakeDownloaded().Std();
  response.status = transfer.ResponseCode();
  if (!ok || !transfer.PerformedOK()) {
    response.failed = true;
    if (pcl::QuorvelDownloadLimitReached()) {
      response.error = DownloadLimitError();
    } else if (pcl::QuorvelDownloadTimedOut()) {
      response.error = TimeLimitError(pcl::QuorvelThreadTransferTimeLimit());
    } else {
      response.error = transfer.ErrorInformation().ToUTF8().Std();
      if (response.error.empty()) response.error = "Network request failed.";
    }
  }
  return response;
}

} // namespace pixinsight
} // namespace llm
