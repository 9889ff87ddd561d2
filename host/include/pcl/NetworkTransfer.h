// HTTP and HTTPS transfers. Downloaded data is handed, block by block, to a
// member function of a control on the thread that runs the transfer, inside
// the Download() or POST() call; the handler returning false stops the
// transfer. While a transfer waits for data the handler is also called with a
// null pointer and a size of 0 (about once a second), so that the caller can
// abort a transfer that receives nothing.
//
// Peer certificates and host names are always verified, redirects are never
// followed, and only the http and https schemes are accepted.
#pragma once
#include <memory>

#include <pcl/Control.h>
#include <pcl/String.h>

namespace pcl {

class NetworkTransfer {
public:
  using download_event_handler = bool (Control::*)(NetworkTransfer& sender, const void* buffer, int64 size);

  NetworkTransfer();
  ~NetworkTransfer();
  NetworkTransfer(const NetworkTransfer&) = delete;
  NetworkTransfer& operator=(const NetworkTransfer&) = delete;

  // Throws Error when the URL cannot be parsed or its scheme is not http or https.
  void SetURL(const String& url, const String& userName = String(), const String& password = String());
  String URL() const;
  // Time limit for establishing the connection; 0 leaves the library default.
  void SetConnectionTimeout(int seconds);
  // Verification cannot be switched off: verifyPeer and verifyHost are ignored.
  void SetSSL(bool useSSL = true, bool forceSSL = false, bool verifyPeer = true, bool verifyHost = true);
  // Header lines separated by LF, each narrowed to 8 bits; empty lines are
  // skipped. Throws Error when a line holds a CR or NUL.
  void SetCustomHTTPHeaders(const String& headers);
  void OnDownloadDataAvailable(download_event_handler handler, Control& receiver);

  // GET. Returns whether the transfer completed; an HTTP error status still
  // counts as completed. Blocks the calling thread.
  bool Download();
  // POST of `data`, each code unit sent as one byte (its low 8 bits).
  bool POST(const String& data);

  // Results of the last transfer.
  int ResponseCode() const;
  bool PerformedOK() const;
  // Empty after a successful transfer; "Transfer aborted" when the download
  // handler stopped it, "The response header is too large." for a header
  // line of 100 KB or more.
  String ErrorInformation() const;

private:
  struct Data;
  std::unique_ptr<Data> data_;

  bool Perform(bool post, const IsoString& body);
};

} // namespace pcl
