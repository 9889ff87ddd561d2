/*
 * Implements pcl::NetworkTransfer on libcurl's easy interface. The setters only check the
 * request's settings and store them in Data. Download and POST both run Perform, which builds a
 * fresh libcurl handle for each transfer, passes received bytes to the receiver through
 * Data::Deliver, and leaves the response code, success flag and error text for the accessors. Two
 * process-wide atomics count started transfers and switch the idle progress callbacks.
 */
#include <host/Faults.h>
#include <host/NetworkControl.h>
#include <pcl/Exception.h>
#include <pcl/NetworkTransfer.h>

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

// Incremented just before each curl_easy_perform, so failed transfers count too; a Perform that
// returns early for lack of a URL or handle does not.
std::atomic<std::uint64_t> transfersStarted{0};
// Read at each Perform: when true, libcurl's progress callback is installed, and it hands the
// receiver empty deliveries. The setter returns the previous value so a caller can restore it.
std::atomic<bool> idleCallbacks{true};

} // namespace

std::uint64_t host::NetworkTransfersStarted() { return transfersStarted.load(); }

bool host::SetNetworkIdleCallbacks(bool enabled) { return idleCallbacks.exchange(enabled); }

namespace pcl {

namespace {

// libcurl's global setup must run before any handle exists; call_once runs it once even when
// transfers are constructed on several threads.
void EnsureCurlInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasCharacter(const IsoString& s, char c) { return s.Find(c) != IsoString::notFound; }

} // namespace

struct NetworkTransfer::Data {
  std::string url;
  std::string userName;
  std::string password;
  int connectionTimeout = 0;
  bool useSSL = false;
  bool forceSSL = false;
  std::vector<std::string> headers;
  download_event_handler handler = nullptr;
  Control* receiver = nullptr;

  long responseCode = 0;
  bool performedOK = false;
  std::string errorInformation;
  bool handlerStopped = false;
  bool bodyStarted = false;

  // bodyStarted is set by any non-empty chunk, even without a receiver, for Perform's choice of
  // error text. A handler returning false sets handlerStopped, which Perform reports as "Transfer
  // aborted".
  bool Deliver(NetworkTransfer& self, const void* buffer, int64 size) {
    if (size > 0) bodyStarted = true;
    if (handler == nullptr || receiver == nullptr) return true;
    if (!(receiver->*handler)(self, buffer, size)) {
      handlerStopped = true;
      return false;
    }
    return true;
  }
};

NetworkTransfer::NetworkTransfer() : data_(new Data) {
  host::CheckFault("NetworkTransfer::NetworkTransfer");
  EnsureCurlInitialized();
}

NetworkTransfer::~NetworkTransfer() = default;

void NetworkTransfer::SetURL(const String& url, const String& userName, const String& password) {
  host::CheckFault("NetworkTransfer::SetURL");
  const std::string text = url.ToIsoString().Std();
  // A NUL would cut the URL short once it is passed to libcurl as a C string.
  if (text.empty() || text.find('\0') != std::string::npos) throw Error("Invalid URL");
  CURLU* parsed = curl_url();
  if (parsed == nullptr) throw Error("Out of memory");
  CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0);
  char* scheme = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
  const bool supported = rc == CURLUE_OK && scheme != nullptr &&
                         (std::string(scheme) == "http" || std::string(scheme) == "https");
  curl_free(scheme);
  curl_url_cleanup(parsed);
  if (!supported) throw Error("Invalid URL: " + url);
  data_->url = text;
  data_->userName = userName.ToUTF8().Std();
  data_->password = password.ToUTF8().Std();
}

String NetworkTransfer::URL() const { return String(data_->url.c_str(), data_->url.size()); }

void NetworkTransfer::SetConnectionTimeout(int seconds) {
  host::CheckFault("NetworkTransfer::SetConnectionTimeout");
  // Zero or a negative value leaves CURLOPT_CONNECTTIMEOUT unset in Perform, so libcurl's default
  // applies.
  data_->connectionTimeout = seconds > 0 ? seconds : 0;
}

// The two unnamed flags are ignored; useSSL takes effect only together with forceSSL.
void NetworkTransfer::SetSSL(bool useSSL, bool forceSSL, bool, bool) {
  host::CheckFault("NetworkTransfer::SetSSL");
  data_->useSSL = useSSL;
  data_->forceSSL = forceSSL;
}

void NetworkTransfer::SetCustomHTTPHeaders(const String& headers) {
  host::CheckFault("NetworkTransfer::SetCustomHTTPHeaders");
  std::vector<std::string> lines;
  // Lines are split on LF alone, so CRLF-separated text is refused by the CR check. The stored
  // list is replaced only after every line passes, so a throw keeps the previous headers.
  for (const String& line : headers.Split(u'\n')) {
    IsoString bytes = line.ToIsoString();
    if (bytes.IsEmpty()) continue;
    // A CR would let one header line smuggle in another; a NUL would cut it.
    if (HasCharacter(bytes, '\r') || HasCharacter(bytes, '\0')) throw Error("Invalid HTTP header line");
    lines.push_back(bytes.Std());
  }
  data_->headers = std::move(lines);
}

// Only a pointer to the receiver is kept: it must outlive every later Download or POST.
void NetworkTransfer::OnDownloadDataAvailable(download_event_handler handler, Control& receiver) {
  data_->handler = handler;
  data_->receiver = &receiver;
}

bool NetworkTransfer::Download() {
  host::CheckFault("NetworkTransfer::Download");
  return Perform(false, IsoString());
}

bool NetworkTransfer::POST(const String& data) {
  host::CheckFault("NetworkTransfer::POST");
  return Perform(true, data.ToIsoString());
}

// The result fields are reset first so none carries over from an earlier transfer, even when this
// one fails before starting.
bool NetworkTransfer::Perform(bool post, const IsoString& body) {
  Data& d = *data_;
  d.responseCode = 0;
  d.performedOK = false;
  d.errorInformation.clear();
  d.handlerStopped = false;
  d.bodyStarted = false;
  if (d.url.empty()) {
    d.errorInformation = "No URL has been set";
    return false;
  }

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    d.errorInformation = "Unable to create a transfer";
    return false;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // The callbacks must be captureless lambdas to convert to the C function pointers libcurl takes;
  // their state travels through this Context instead.
  struct Context {
    NetworkTransfer* transfer;
    Data* data;
  } context{this, &d};
  using WriteFunction = size_t (*)(char*, size_t, size_t, void*);
  using ProgressFunction = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  WriteFunction write = [](char* ptr, size_t size, size_t count, void* userdata) -> size_t {
    auto* c = static_cast<Context*>(userdata);
    const size_t n = size * count;
    // A short count makes libcurl end the transfer with CURLE_WRITE_ERROR.
    return c->data->Deliver(*c->transfer, ptr, int64(n)) ? n : 0;
  };
  ProgressFunction progress = [](void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
    auto* c = static_cast<Context*>(userdata);
    // An empty delivery lets the receiver stop a transfer that receives no data.
    return c->data->Deliver(*c->transfer, nullptr, 0) ? 0 : 1;
  };
  curl_slist* headerList = nullptr;
  for (const std::string& line : d.headers) headerList = curl_slist_append(headerList, line.c_str());
  // A large body would otherwise wait for "100 Continue", which many servers never send.
  headerList = curl_slist_append(headerList, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, d.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed: a 3xx status comes back as the response code.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // With CURLUSESSL_ALL the transfer fails unless TLS is used.
  if (d.useSSL && d.forceSSL) curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!d.userName.empty()) curl_easy_setopt(curl, CURLOPT_USERNAME, d.userName.c_str());
  if (!d.password.empty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, d.password.c_str());
  if (d.connectionTimeout > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(d.connectionTimeout));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
  if (idleCallbacks.load()) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
  }
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body hold NUL bytes; libcurl does not copy POSTFIELDS, and body
    // stays alive until Perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.Length()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  transfersStarted.fetch_add(1);
  const CURLcode rc = curl_easy_perform(curl);
  // Read before cleanup frees the handle; it stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &d.responseCode);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headerList);

  d.performedOK = rc == CURLE_OK;
  if (!d.performedOK) {
    if (d.handlerStopped)
      d.errorInformation = "Transfer aborted";
    // libcurl refuses a header line of CURL_MAX_HTTP_HEADER bytes or more
    // with its out-of-memory code and no message of its own.
    else if (rc == CURLE_OUT_OF_MEMORY && !d.bodyStarted)
      d.errorInformation = "The response header is too large.";
    else
      d.errorInformation = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc);
  }
  return d.performedOK;
}

int NetworkTransfer::ResponseCode() const { return int(data_->responseCode); }

bool NetworkTransfer::PerformedOK() const { return data_->performedOK; }

String NetworkTransfer::ErrorInformation() const { return String::UTF8ToUTF16(data_->errorInformation); }

} // namespace pcl
