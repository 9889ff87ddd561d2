// The host transport over both of its paths, against the local test
// provider over real HTTP: the curl program (through a recording stub) for a
// GET with header lines, the network transfer for everything else.
#include "TransportFixture.h"

#include <host/Faults.h>
#include <llm/OpenAICompatClient.h>
#include <llm/PixInsightHttpTransport.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>

namespace {

using fakeprovider::Reply;
using llm::HttpRequest;
using llm::HttpResponse;
using llm::pixinsight::PixInsightHttpTransport;
using transporttest::TransportFixture;

// No time limit is set, so the request carries HttpRequest's default. A GET with header lines
// takes the curl path; without them it takes the network transfer.
HttpRequest Get(const std::string& url, std::vector<std::string> headers = {}) {
  HttpRequest r;
  r.method = "GET";
  r.url = url;
  r.headers = std::move(headers);
  return r;
}

// A POST goes through the network transfer whatever its header lines.
HttpRequest Post(const std::string& url, const std::string& body, std::vector<std::string> headers = {}) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = body;
  r.headers = std::move(headers);
  return r;
}

// Only status and body are set, so the reply goes out with its default headers, chunking and
// pacing unless a test changes them.
Reply Sized(int status, const std::string& body) {
  Reply r;
  r.status = status;
  r.body = body;
  return r;
}

using CurlTransport = TransportFixture;
using NetworkTransferPath = TransportFixture;

// curl gets fourteen arguments in a fixed order. "--config -" makes curl read the header lines
// from standard input, --max-filesize caps the body at the download limit, --proto =http,https
// rules out other schemes, and leaving out --location keeps redirects as responses.
TEST_F(CurlTransport, GetWithHeadersGivesCurlItsConfigurationOnStandardInputAndLeavesNoFile) {
  RequireRealCurl();
  // A CRLF and a lone CR in the body show the line-end rewrite checked below.
  provider.Enqueue(Sized(200, "{\"data\":[]}\r\nsecond\rthird"), "/v1/models");
  PixInsightHttpTransport transport;
  // The empty line is dropped, and the quote and backslash in X-Q exercise the escaping of curl's
  // configuration syntax.
  HttpRequest request = Get(provider.BaseUrl() + "/models", {"Authorization: Bearer sk-secret", "", "X-Q: a\"b\\c"});
  request.timeoutSeconds = 7;
  HttpResponse response = transport.Perform(request);

  EXPECT_FALSE(response.failed) << response.error;
  EXPECT_EQ(response.status, 200);
  // Line ends become LF and the last line gets one.
  EXPECT_EQ(response.body, "{\"data\":[]}\nsecond\nthird\n");

  std::vector<transporttest::CurlCall> calls = CurlCalls();
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string>& a = calls[0].args;
  // Position 9 is the header dump file, the only argument that differs between runs. It is removed
  // before the fixed arguments are compared and is checked on its own below.
  ASSERT_EQ(a.size(), 14u);
  std::vector<std::string> fixed = a;
  fixed.erase(fixed.begin() + 9);
  EXPECT_EQ(fixed, (std::vector<std::string>{"--config", "-", "--silent", "--show-error", "--max-time", "7",
                                             "--max-filesize", "16777216", "--dump-header", "--proto", "=http,https",
                                             "--url", provider.BaseUrl() + "/models"}));
  EXPECT_EQ(a[9].rfind(tmpDir + "/", 0), 0u);
  // The name is the temporary directory, a slash, 12 generated characters and ".dump", so a
  // directory path of length n gives a total of n + 18.
  EXPECT_EQ(a[9].size(), tmpDir.size() + 1 + 12 + 5);
  EXPECT_EQ(a[9].substr(a[9].size() - 5), ".dump");
  EXPECT_EQ(std::find(a.begin(), a.end(), "--location"), a.end()) << "redirects must not be followed";

  // The key reaches curl on its standard input and is in no file, not even
  // while curl runs: an interrupted program cannot leave it behind.
  EXPECT_EQ(calls[0].configMode, "stdin");
  EXPECT_EQ(calls[0].config, "header = \"Authorization: Bearer sk-secret\"\nheader = \"X-Q: a\\\"b\\\\c\"\n");
  // tempContents holds what the dump file contained while curl ran: response headers only, never
  // the key.
  EXPECT_EQ(calls[0].tempContents.find("sk-secret"), std::string::npos) << calls[0].tempContents;

  // curl read the escaped configuration back into the original bytes.
  std::vector<fakeprovider::RecordedRequest> seen = provider.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The provider saw the header values unescaped, which shows curl decoded the configuration back
  // to the original bytes.
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer sk-secret");
  EXPECT_EQ(seen[0].Header("X-Q"), "a\"b\\c");

  // The dump file is deleted once its status line has been read.
  EXPECT_TRUE(TempFiles().empty());
}

// A time limit of zero or below falls back to 30 seconds; args[5] is the value that follows
// --max-time.
TEST_F(CurlTransport, TimeLimitDefaultsTo30Seconds) {
  RequireRealCurl();
  for (int timeout : {0, -5}) {
    provider.Enqueue(Sized(200, "{}"));
    PixInsightHttpTransport transport;
    HttpRequest request = Get(provider.Url("/v1/models"), {"Authorization: Bearer k"});
    request.timeoutSeconds = timeout;
    EXPECT_FALSE(transport.Perform(request).failed);
  }
  std::vector<transporttest::CurlCall> calls = CurlCalls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call.args[5], "30");
}

// Without --location curl hands back the 302 itself, and the provider sees one request, not a
// second one to /elsewhere.
TEST_F(CurlTransport, RedirectIsReturnedNotFollowed) {
  RequireRealCurl();
  Reply redirect = Sized(302, "moved");
  redirect.headers = {{"Location", provider.Url("/elsewhere")}};
  provider.Enqueue(redirect, "/v1/models");
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Get(provider.Url("/v1/models"), {"Authorization: Bearer k"}));
  EXPECT_FALSE(response.failed);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(provider.Requests().size(), 1u);
  EXPECT_TRUE(TempFiles().empty());
}

// On this path a 4xx status is a response, not a failure, and its body gets the final line feed
// the curl path adds.
TEST_F(CurlTransport, ErrorStatusIsAResponseWithItsBody) {
  RequireRealCurl();
  provider.Enqueue(Sized(401, R"({"error":{"message":"bad key"}})"));
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Get(provider.Url("/v1/models"), {"Authorization: Bearer k"}));
  EXPECT_FALSE(response.failed);
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(response.body, "{\"error\":{\"message\":\"bad key\"}}\n");
}

// ReplayCurl makes the stub exit with a given code after writing the given body and header dump,
// so status parsing and exit code mapping run without a network. The last status line with a blank
// after "HTTP/…" wins, so 100 Continue gives way to 201, and 0x1F4 is read as hexadecimal 500.
// Exit codes 3, 27 and 28 get their own texts; any other becomes "Curl execution failed (exit code
// N)".
TEST_F(CurlTransport, ReplayedResults) {
  struct Case {
    const char* name;
    int exitCode;
    std::string body, dump;
    int status;
    std::string error; // empty: not failed
    std::string responseBody;
  } cases[] = {
      {"plain status", 0, "x", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", 200, "", "x\n"},
      {"HTTP/2 without reason", 0, "", "HTTP/2 404\r\n\r\n", 404, "", ""},
      {"last response wins", 0, "b", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n\r\n", 201, "", "b\n"},
      {"hexadecimal status", 0, "", "HTTP/1.1 0x1F4 X\n", 500, "", ""},
      {"status line without a blank is skipped", 0, "", "HTTP/1.1 204 No\nHTTP/1.1\n", 204, "", ""},
      {"no status line", 0, "", "Content-Type: x\r\n", 0, "Unable to parse HTTP status code from curl response.", ""},
      {"empty header dump", 0, "", "", 0, "Unable to parse HTTP status code from curl response.", ""},
      {"status text not a number", 0, "", "HTTP/1.1 abc OK\r\n", 0, "Invalid integer numeric literal: 'abc'", ""},
      {"curl failed", 7, "", "", 0, "Curl execution failed (exit code 7)", ""},
      {"malformed URL", 3, "", "", 0, "Invalid endpoint URL.", ""},
      {"header line too large", 27, "", "", 0, "The response header is too large.", ""},
      {"curl timed out", 28, "partial", "HTTP/1.1 200 OK\r\n", 0, "The provider did not answer within 60 seconds.", ""},
  };
  for (const Case& c : cases) {
    ReplayCurl(c.exitCode, c.body, c.dump);
    PixInsightHttpTransport transport;
    HttpResponse response = transport.Perform(Get("http://127.0.0.1:9/v1/models", {"Authorization: Bearer k"}));
    // A failed result always comes with its error text, and on failure the status is 0 and the
    // body empty even when curl had written some, as in the time-out case.
    EXPECT_EQ(response.failed, !c.error.empty()) << c.name;
    EXPECT_EQ(response.error, c.error) << c.name;
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.body, c.responseBody) << c.name;
    // The dump file is removed on every outcome, failures included.
    EXPECT_TRUE(TempFiles().empty()) << c.name;
  }
  // Exactly one curl run per case: no outcome leads to a retry.
  EXPECT_EQ(CurlCalls().size(), sizeof(cases) / sizeof(cases[0]));
  // Every run, whatever its outcome, got the header through standard input and wrote no key into
  // the dump file.
  for (const auto& call : CurlCalls()) {
    EXPECT_EQ(call.configMode, "stdin");
    EXPECT_EQ(call.config, "header = \"Authorization: Bearer k\"\n");
    EXPECT_EQ(call.tempContents.find("Bearer"), std::string::npos);
  }
}

// The body is capped as the download sink caps it, with the same error:
// curl refuses a body announced as too large, and one sent in chunks is cut
// off at the limit, before it fills memory or the disk.
TEST_F(CurlTransport, BodyBeyondTheDownloadLimitFailsWithTheSinksError) {
  // The limit is 16777216 bytes, the same value passed to curl's --max-filesize.
  RequireRealCurl();
  const size_t limit = pcl::QuorvelDownloadBufferLimit;
  struct Case {
    const char* name;
    size_t size;
    bool chunked;
    bool failed;
  } cases[] = {
      {"sized at the limit", limit, false, false},
      {"chunked at the limit", limit, true, false},
      {"sized past the limit", limit + 1, false, true},
      {"chunked past the limit", limit + 1, true, true},
  };
  for (const Case& c : cases) {
    // dripBytes sends the body in 1 MiB pieces, so the chunked reply crosses the limit partway
    // through a transfer whose size was never announced.
    Reply reply = Sized(200, std::string(c.size, 'z'));
    reply.chunked = c.chunked;
    reply.dripBytes = 1 << 20;
    provider.Enqueue(reply, "/v1/models");
    PixInsightHttpTransport transport;
    HttpResponse response = transport.Perform(Get(provider.Url("/v1/models"), {"Authorization: Bearer k"}));
    EXPECT_EQ(response.failed, c.failed) << c.name;
    // A body past the limit fails with the sink's text and is dropped entirely, whether it was
    // refused up front or cut off.
    if (c.failed) {
      EXPECT_EQ(response.error, "Response exceeds the download limit of 16777216 bytes.") << c.name;
      EXPECT_EQ(response.body.size(), 0u) << c.name;
    } else {
      EXPECT_EQ(response.error, "") << c.name;
      EXPECT_EQ(response.body.size(), c.size + 1) << c.name; // the line feed added at the end
    }
    EXPECT_TRUE(TempFiles().empty()) << c.name;
  }
  EXPECT_EQ(CurlCalls().size(), sizeof(cases) / sizeof(cases[0]));
}

// A non-ASCII endpoint is UTF-8 text: both paths request the same path,
// percent-encoded once.
TEST_F(CurlTransport, NonAsciiUrlIsSentEncodedOnceOnBothPaths) {
  // The header lines choose the path: with one the GET runs curl, without any it uses the network
  // transfer. The curlCalls column records which of the two ran.
  RequireRealCurl();
  const std::string path = "/caf\xC3\xA9/v1/models";
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    size_t curlCalls;
  } cases[] = {{"curl", {"Authorization: Bearer k"}, 1}, {"network transfer", {}, 0}};
  for (const Case& c : cases) {
    // A provider of its own per case keeps each case's recorded requests apart.
    fakeprovider::FakeProvider local;
    local.Enqueue(Sized(200, "{\"data\":[]}"), path);
    // Counting from the calls already made lets the check see only this case's curl runs.
    const size_t callsBefore = CurlCalls().size();
    PixInsightHttpTransport transport;
    HttpResponse response = transport.Perform(Get(local.Url(path), c.headers));
    EXPECT_FALSE(response.failed) << c.name << ": " << response.error;
    EXPECT_EQ(response.status, 200) << c.name;
    std::vector<fakeprovider::RecordedRequest> seen = local.Requests();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].path, path) << c.name;
    EXPECT_EQ(CurlCalls().size() - callsBefore, c.curlCalls) << c.name;
  }
}

// The explicit length keeps the NUL and the text after it in the URL. The refusal happens before
// any program or transfer starts, so no real curl is needed.
TEST_F(CurlTransport, UrlWithANulIsRefused) {
  PixInsightHttpTransport transport;
  HttpResponse response =
      transport.Perform(Get(provider.Url("/v1/models") + std::string("\0/elsewhere", 11), {"Authorization: Bearer k"}));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "Invalid endpoint URL.");
  EXPECT_TRUE(CurlCalls().empty());
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(CurlTransport, OnlyHttpAndHttpsUrlsAreFetched) {
  RequireRealCurl();
  const std::string secret = root + "/secret.txt";
  transporttest::WriteAll(secret, "local file");
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Get("file://" + secret, {"Authorization: Bearer k"}));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "Curl execution failed (exit code 1)");
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(CurlCalls().size(), 1u);
  EXPECT_TRUE(TempFiles().empty());
}

// The assertion confirms that a GET with a header line takes the curl path, so the injected
// failure meets the creation of the dump file.
TEST_F(CurlTransport, HostErrorWhileCreatingTheTemporaryFileIsReportedAndNothingRuns) {
  ASSERT_TRUE(PixInsightHttpTransport::HasCurl()); // the stub answers the probe
  // Makes the host's file creation fail with the text "disk full", which the transport passes on
  // as its error.
  host::InjectFault("File::CreateNewFile", "disk full");
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Get(provider.Url("/v1/models"), {"Authorization: Bearer k"}));
  // Faults are cleared right after the call, before any check, so none outlives this test.
  host::ClearFaults();
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "disk full");
  EXPECT_TRUE(CurlCalls().empty());
  EXPECT_TRUE(provider.Requests().empty());
  EXPECT_TRUE(TempFiles().empty());
}

// Each line holds a CR, LF or NUL that could start another header, and the first tries to add one
// outright. Every such line is refused on both paths, even after a valid line, before any file,
// program or connection is used.
TEST_F(CurlTransport, HeaderLinesWithLineBreaksOrNulAreRefusedOnBothPaths) {
  const std::string bad[] = {"Authorization: Bearer k\r\nX-Injected: 1", "X: a\nb", std::string("X: a\0b", 6), "X: a\rb"};
  for (const std::string& line : bad) {
    for (const char* method : {"GET", "POST"}) {
      PixInsightHttpTransport transport;
      HttpRequest request = Get(provider.Url("/v1/models"), {"Accept: x", line});
      request.method = method;
      HttpResponse response = transport.Perform(request);
      EXPECT_TRUE(response.failed);
      EXPECT_EQ(response.error, "Invalid request headers.");
    }
  }
  EXPECT_TRUE(CurlCalls().empty());
  EXPECT_TRUE(provider.Requests().empty());
  EXPECT_TRUE(TempFiles().empty());
}

// Without header lines the GET goes through the network transfer even though the stub curl is on
// PATH.
TEST_F(NetworkTransferPath, GetWithoutHeadersUsesTheNetworkTransferEvenWithCurlAvailable) {
  provider.Enqueue(Sized(200, "a\r\nb"), "/v1/models");
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Get(provider.Url("/v1/models")));
  EXPECT_FALSE(response.failed) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "a\r\nb"); // bytes unchanged on this path
  EXPECT_TRUE(CurlCalls().empty());
  ASSERT_EQ(provider.Requests().size(), 1u);
}

// The request must arrive byte for byte: multi-byte UTF-8, a 2 MiB pad and both header lines.
TEST_F(NetworkTransferPath, PostSendsTheBodyBytesAndHeadersUnchanged) {
  // Non-ASCII UTF-8 and a body large enough that libcurl would ask for "100 Continue".
  std::string body = "{\"content\":\"Gr\xC3\xB6\xC3\x9F\x65 \xF0\x9F\x94\xAD\",\"pad\":\"";
  body += std::string(2 << 20, 'x');
  body += "\"}";
  provider.Enqueue(Sized(200, "{\"ok\":true}"), "/v1/chat/completions");
  PixInsightHttpTransport transport;
  // The trailing empty header line is dropped, not sent as a blank header.
  HttpResponse response = transport.Perform(
      Post(provider.Url("/v1/chat/completions"), body, {"Content-Type: application/json", "Authorization: Bearer k", ""}));
  EXPECT_FALSE(response.failed) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"ok\":true}");
  std::vector<fakeprovider::RecordedRequest> seen = provider.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_TRUE(seen[0].body == body) << "body differs, size " << seen[0].body.size() << " vs " << body.size();
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer k");
  // No Expect header means the body was sent without waiting for a 100 Continue.
  EXPECT_FALSE(seen[0].HasHeader("Expect"));
  EXPECT_TRUE(CurlCalls().empty());
}

// Each case is a POST through the network transfer. A connection closed mid-body fails but keeps
// the five bytes that arrived, with the 200 from the headers, and a 301 comes back as it is.
TEST_F(NetworkTransferPath, ResponsesAsReceived) {
  Reply dripped = Sized(200, "{\"chunked\":\"yes\"}");
  dripped.chunked = true;
  dripped.dripBytes = 1;
  Reply cut = Sized(200, "0123456789abcdefghij");
  cut.closeAfterBytes = 5;
  Reply cutChunked = cut;
  cutChunked.chunked = true;
  Reply redirect = Sized(301, "");
  redirect.headers = {{"Location", provider.Url("/v1/other")}};
  struct Case {
    const char* name;
    Reply reply;
    int status;
    bool failed;
    std::string body;
  } cases[] = {
      {"sized", Sized(200, "{\"a\":1}"), 200, false, "{\"a\":1}"},
      {"chunked and dripped", dripped, 200, false, "{\"chunked\":\"yes\"}"},
      {"error status with an HTML body", Sized(502, "<html>bad gateway</html>"), 502, false, "<html>bad gateway</html>"},
      {"closed in the middle of a sized body", cut, 200, true, "01234"},
      {"closed in the middle of a chunked body", cutChunked, 200, true, "01234"},
      {"redirect not followed", redirect, 301, false, ""},
  };
  // Each case adds exactly one request, so following the redirect would show up as a second.
  size_t expectedRequests = 0;
  for (const Case& c : cases) {
    provider.Enqueue(c.reply, "/v1/x");
    PixInsightHttpTransport transport;
    HttpResponse response = transport.Perform(Post(provider.Url("/v1/x"), "{}"));
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.failed, c.failed) << c.name << ": " << response.error;
    // On this path, failed and a nonempty error always go together.
    EXPECT_EQ(response.failed, !response.error.empty()) << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
    EXPECT_EQ(provider.Requests().size(), ++expectedRequests) << c.name;
  }
}

// Each request fails before anything reaches the provider. An empty URL, unparseable text and
// schemes other than http and https are refused by the transport itself, while each faulted case
// makes the named host call fail and maps to a fixed text.
TEST_F(NetworkTransferPath, RequestFailures) {
  struct Case {
    const char* name;
    HttpRequest request;
    std::string fault; // host call made to fail, if any
    std::string error;
  } cases[] = {
      {"empty URL", Post("", "{}"), "", "Endpoint URL is required."},
      {"not a URL", Post("not a url", "{}"), "", "Invalid endpoint URL."},
      {"file scheme", Get("file:///etc/passwd"), "", "Invalid endpoint URL."},
      {"ftp scheme", Get("ftp://127.0.0.1/x"), "", "Invalid endpoint URL."},
      {"host rejects the URL", Post("http://127.0.0.1:9/", "{}"), "NetworkTransfer::SetURL", "Invalid endpoint URL."},
      {"host rejects SSL", Post("https://127.0.0.1:9/", "{}"), "NetworkTransfer::SetSSL", "SSL setup failed."},
      {"host rejects headers", Post("http://127.0.0.1:9/", "{}", {"A: b"}), "NetworkTransfer::SetCustomHTTPHeaders",
       "Invalid request headers."},
      {"unsupported method", Get("http://127.0.0.1:9/"), "", "Unsupported HTTP method: PUT"},
  };
  // Get builds a GET, so the last case, at index 7, is turned into a PUT here; the index has to
  // follow the table's order.
  cases[7].request.method = "PUT";
  for (const Case& c : cases) {
    if (!c.fault.empty()) host::InjectFault(c.fault);
    PixInsightHttpTransport transport;
    HttpResponse response = transport.Perform(c.request);
    // Cleared after each call so that a fault hits only its own case.
    host::ClearFaults();
    EXPECT_TRUE(response.failed) << c.name;
    EXPECT_EQ(response.error, c.error) << c.name;
    // No status is reported when the request never completed.
    EXPECT_EQ(response.status, 0) << c.name;
  }
  EXPECT_TRUE(provider.Requests().empty());
}

// A download sink holding stale data must be emptied even when the request is refused for its
// method.
TEST_F(NetworkTransferPath, UnsupportedMethodStillClearsTheSink) {
  pcl::NetworkTransfer unused;
  // Feeds five bytes straight into the chat sink, as a previous transfer would have.
  ASSERT_TRUE(chatSink.OnDownload(unused, "stale", 5));
  PixInsightHttpTransport transport;
  HttpRequest request = Get("http://127.0.0.1:9/");
  request.method = "DELETE";
  EXPECT_EQ(transport.Perform(request).error, "Unsupported HTTP method: DELETE");
  // Nothing is left to take, so the clearing happens before the method is checked.
  EXPECT_EQ(pcl::QuorvelTakeDownloaded(), pcl::IsoString());
}

// With no sink registered the transfer has nowhere to put the body, so the transport fails before
// sending.
TEST_F(NetworkTransferPath, NoRegisteredSink) {
  pcl::QuorvelUnregisterDownloadSinks();
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Post(provider.Url("/v1/x"), "{}"));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "Unable to bind PixInsight download sink.");
  EXPECT_TRUE(provider.Requests().empty());
}

// The error is the host's own text rather than the generic fallback.
TEST_F(NetworkTransferPath, ConnectionRefusedCarriesTheHostsErrorText) {
  // A port that was free a moment ago: nothing listens there.
  int port = 0;
  {
    // The provider is destroyed at the end of this block, leaving a port that was free a moment
    // ago.
    fakeprovider::FakeProvider gone;
    port = gone.Port();
  }
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Post("http://127.0.0.1:" + std::to_string(port) + "/v1/x", "{}"));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());
  EXPECT_NE(response.error, "Network request failed.");
}

// The network path stops the transfer at the limit, and whatever was received stays within it.
TEST_F(NetworkTransferPath, BodyBeyondTheDownloadLimitStopsTheTransfer) {
  provider.Enqueue(Sized(200, std::string(pcl::QuorvelDownloadBufferLimit + 1, 'z')));
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Get(provider.Url("/v1/models")));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, "Response exceeds the download limit of 16777216 bytes.");
  EXPECT_LE(response.body.size(), pcl::QuorvelDownloadBufferLimit);
}

// A provider that accepts the request and never answers: the thread's time
// limit ends the transfer with a clear message, measured from the binding,
// and the limit is gone once its guard is.
TEST_F(NetworkTransferPath, TimeLimitEndsATransferThatReceivesNothing) {
  // The message gives the limit in seconds: 300 ms as "0.3 seconds", and 1000 ms as "1 second" in
  // the singular.
  struct Case {
    const char* name;
    HttpRequest request;
    std::chrono::milliseconds limit;
    std::string error;
  } cases[] = {
      {"get", Get(provider.Url("/v1/models")), std::chrono::milliseconds(300),
       "The provider did not answer within 0.3 seconds."},
      {"post", Post(provider.Url("/v1/chat/completions"), "{}"), std::chrono::milliseconds(1000),
       "The provider did not answer within 1 second."},
  };
  for (const Case& c : cases) {
    Reply silent = Sized(200, "{}");
    silent.stallBeforeHeaders = true;
    provider.Enqueue(silent);
    HttpResponse response;
    {
      // The guard sets the calling thread's limit for as long as it lives; the transport is built
      // and run inside its scope.
      pcl::QuorvelScopedTransferTimeLimit limit(c.limit);
      EXPECT_EQ(pcl::QuorvelThreadTransferTimeLimit(), c.limit) << c.name;
      PixInsightHttpTransport transport;
      response = transport.Perform(c.request);
    }
    EXPECT_TRUE(response.failed) << c.name;
    EXPECT_EQ(response.error, c.error) << c.name;
    EXPECT_EQ(response.status, 0) << c.name;
    // Once the guard is destroyed, the thread's limit reads zero again.
    EXPECT_EQ(pcl::QuorvelThreadTransferTimeLimit(), std::chrono::milliseconds::zero()) << c.name;
  }
  // Both stalled requests did reach the provider; only the answer was missing.
  EXPECT_EQ(provider.Requests().size(), 2u);
}

// libcurl refuses a response header line of 100 KB or more; both paths say
// so instead of reporting that memory ran out.
TEST_F(CurlTransport, HugeResponseHeaderIsReportedAsSuchOnBothPaths) {
  // Two header sizes past the line limit run on each path: a POST through the network transfer and
  // a GET with a header line through curl. Both report the same text.
  RequireRealCurl();
  for (bool curl : {false, true}) {
    for (size_t size : {size_t(200) << 10, size_t(1) << 20}) {
      Reply padded = Sized(200, "{}");
      padded.headers = {{"X-Padding", std::string(size, 'a')}};
      provider.Enqueue(padded);
      PixInsightHttpTransport transport;
      HttpResponse response = transport.Perform(curl ? Get(provider.Url("/v1/models"), {"Authorization: Bearer k"})
                                                     : Post(provider.Url("/v1/chat/completions"), "{}"));
      EXPECT_TRUE(response.failed) << curl << " " << size;
      EXPECT_EQ(response.error, "The response header is too large.") << curl << " " << size;
    }
  }
}

// The self-signed provider is tried first with a bare NetworkTransfer, to show the host verifies
// the peer even though SetSSL asks it not to. It is then tried through the transport, which fails
// with no status.
TEST_F(NetworkTransferPath, HttpsPeerCertificateIsAlwaysVerified) {
  fakeprovider::FakeProvider untrusted(0, true);
  // The host refuses the self-signed certificate even when asked not to verify.
  pcl::NetworkTransfer transfer;
  transfer.SetURL(pcl::String(untrusted.Url("/v1/models").c_str()));
  transfer.SetSSL(true, false, false, false);
  // Download needs a bound sink to write into.
  ASSERT_TRUE(pcl::QuorvelBindDownloadSink(transfer));
  EXPECT_FALSE(transfer.Download());
  EXPECT_FALSE(transfer.PerformedOK());
  EXPECT_NE(transfer.ErrorInformation().ToUTF8().Std().find("certificate"), std::string::npos)
      << transfer.ErrorInformation().ToUTF8().Std();

  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Post(untrusted.Url("/v1/chat/completions"), "{}"));
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.status, 0);
  // The handshake fails, so the provider records no request.
  EXPECT_TRUE(untrusted.Requests().empty());
}

using ClientOverHttp = TransportFixture;

// One client runs over both paths. The model list is a GET carrying the key, so curl runs once;
// the completion is a POST, so the curl count stays at one.
TEST_F(ClientOverHttp, ModelListAndCompletionFromTheLocalProvider) {
  RequireRealCurl();
  PixInsightHttpTransport transport;
  llm::ClientConfig config;
  // The trailing slash is removed and put back as exactly one.
  config.baseUrl = provider.BaseUrl() + "/";
  config.apiKey = "sk-local";
  llm::OpenAICompatClient client(transport, config);

  nlohmann::json models = client.ListModels(); // a GET with headers: the curl path
  EXPECT_EQ(models["data"][0]["id"], "quorvel-local-test");
  ASSERT_EQ(CurlCalls().size(), 1u);

  const nlohmann::json body = {{"model", "m"}, {"messages", {{{"role", "user"}, {"content", "Is M31 linear?"}}}}};
  nlohmann::json completion = client.ChatCompletions(body); // a POST: the network transfer
  EXPECT_EQ(completion["choices"][0]["message"]["content"], fakeprovider::LocalAnswerFor(body.dump()));
  EXPECT_EQ(CurlCalls().size(), 1u);

  std::vector<fakeprovider::RecordedRequest> seen = provider.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/v1/models");
  EXPECT_EQ(seen[1].path, "/v1/chat/completions");
  for (const auto& request : seen) EXPECT_EQ(request.Header("Authorization"), "Bearer sk-local");
  // The provider received exactly the client's compact serialization.
  EXPECT_EQ(seen[1].body, body.dump());
  EXPECT_TRUE(TempFiles().empty());

  // An error page without JSON keeps its status in the message.
  Reply gateway = Sized(502, "<html>Bad Gateway</html>");
  // The HTML content type changes nothing: the client still reports the body as not JSON, with the
  // 502 status.
  gateway.headers = {{"Content-Type", "text/html"}};
  provider.Enqueue(gateway);
  try {
    client.ChatCompletions(body);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "HTTP error 502: <Error response not JSON>");
  }
}

// The transport returns the whole event stream as one body. Each "data: " line holds a JSON chunk,
// the delta content pieces concatenate to the full answer, and "[DONE]" ends the stream.
TEST_F(ClientOverHttp, LocalProviderStreamsServerSentEvents) {
  const std::string body = R"({"model":"m","stream":true,"messages":[{"role":"user","content":"Hello"}]})";
  PixInsightHttpTransport transport;
  HttpResponse response = transport.Perform(Post(provider.Url("/v1/chat/completions"), body));
  ASSERT_FALSE(response.failed) << response.error;
  EXPECT_EQ(response.status, 200);
  std::string streamed;
  size_t events = 0;
  bool done = false;
  for (const std::string& line : transporttest::Lines(response.body)) {
    // Lines without the prefix, such as blank separators, are skipped.
    if (line.rfind("data: ", 0) != 0) continue;
    ++events;
    const std::string data = line.substr(6);
    if (data == "[DONE]") {
      done = true;
      continue;
    }
    nlohmann::json delta = nlohmann::json::parse(data)["choices"][0]["delta"];
    if (delta.contains("content")) streamed += delta["content"].get<std::string>();
  }
  EXPECT_TRUE(done);
  // [DONE] counts among the events, so more than three means at least three content chunks.
  EXPECT_GT(events, 3u);
  EXPECT_EQ(streamed, fakeprovider::LocalAnswerFor(body));
  EXPECT_NE(streamed.find("local test provider"), std::string::npos);
}

// The probe runs once per process, so these run in a fresh child process.
TEST_F(CurlTransport, WithoutCurlHeadersGoThroughTheNetworkTransferAndTheProbeIsNotRepeated) {
  // The threadsafe style starts the child as a fresh run of the test binary, so the
  // once-per-process curl probe has not yet run in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child empties PATH so the probe finds no curl, then puts the stub back; the kept answer
  // still routes the second GET to the network transfer. Each failed check adds one to the exit
  // code, std::fflush pushes out buffered output, and _exit ends the child without running
  // destructors, so exit code 0 means every check held.
  EXPECT_EXIT(
      {
        int failures = 0;
        const std::string empty = root + "/empty";
        std::filesystem::create_directories(empty);
        ::setenv("PATH", empty.c_str(), 1);
        PixInsightHttpTransport transport;
        HttpResponse first = transport.Perform(Get(provider.Url("/v1/models"), {"Authorization: Bearer k"}));
        if (first.failed || first.status != 200) ++failures;
        if (PixInsightHttpTransport::HasCurl()) ++failures;
        // A runnable curl appears; the kept answer still routes around it.
        ::setenv("PATH", stubDir.c_str(), 1);
        HttpResponse second = transport.Perform(Get(provider.Url("/v1/models"), {"Authorization: Bearer k"}));
        if (second.failed || second.status != 200) ++failures;
        if (!CurlCalls().empty()) ++failures;
        std::vector<fakeprovider::RecordedRequest> seen = provider.Requests();
        if (seen.size() != 2 || seen[1].Header("Authorization") != "Bearer k") ++failures;
        std::fflush(nullptr);
        ::_exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
