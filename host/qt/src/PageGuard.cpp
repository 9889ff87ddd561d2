/*
 * Limits what the web views' pages may load. Each view's HTML is kept in memory under a fresh path
 * and served through a custom URL scheme. The interceptor blocks and records every request except
 * those to that scheme or to data: URLs. One mutex guards the document maps, the record and the
 * opener, because the interceptor may run off the GUI thread.
 */
#include "PageGuard.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <pcl/Console.h>


namespace host::qt {

namespace {

const char* const scheme = "quorvel";

// A URL as written to the console and the record: percent-encoded (no
// control characters or markup from the page), and cut to a readable length.
std::string Printable(const QUrl& url) {
  // toEncoded percent-encodes the URL. A longer one is cut to 300 bytes plus "...", so a 1000-byte
  // URL is logged as 303 bytes.
  QByteArray text = url.toEncoded();
  if (text.size() > 300) text = text.left(300) + "...";
  return text.toStdString();
}

void Log(const std::string& line) { pcl::Console().WarningLn(pcl::String::UTF8ToUTF16(line)); }

} // namespace

void RegisterDocumentScheme() {
  QWebEngineUrlScheme documents(scheme);
  // With path syntax, everything after the scheme and colon is the URL's path, which TakeDocument
  // looks up through url.path().
  documents.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Secure: the page counts as a secure context. No access: the page's
  // origin is opaque, so it shares nothing. Not a local scheme: a local one
  // would stop the page from following its own anchors. The page's
  // Content-Security-Policy is kept (no ContentSecurityPolicyIgnored).
  documents.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
  QWebEngineUrlScheme::registerScheme(documents);
}

class PageGuard::SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
  explicit SchemeHandler(PageGuard& guard) : guard_(guard) {}

  // Only a GET for a path that is still kept receives HTML. Anything else fails as UrlNotFound,
  // including the URL of a view's document that has since been replaced.
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QByteArray html;
    if (job->requestMethod() != "GET" || !guard_.TakeDocument(job->requestUrl(), html)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The buffer is parented to the job, so it is freed together with the job.
    auto* body = new QBuffer(job);
    body->setData(html);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html", body);
  }

private:
  PageGuard& guard_;
};

class PageGuard::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
  explicit Interceptor(PageGuard& guard) : guard_(guard) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    // The view's own documents, and data the page already holds.
    if (PageGuard::IsDocumentUrl(url) || url.scheme() == QLatin1String("data")) return;
    info.block(true);
    guard_.RecordBlockedRequest(url);
  }

private:
  PageGuard& guard_;
};

// The handler and the interceptor are declared before the profile, so they are built first and
// destroyed after it, since members are destroyed in reverse order. The profile therefore never
// outlives the objects it points at.
PageGuard::PageGuard()
    : handler_(std::make_unique<SchemeHandler>(*this)), interceptor_(std::make_unique<Interceptor>(*this)),
      profile_(std::make_unique<QWebEngineProfile>()) {
  // A profile without a storage name is off the record: no cache, cookies
  // or history on disk.
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->setSpellCheckEnabled(false);
  profile_->installUrlSchemeHandler(scheme, handler_.get());
  profile_->setUrlRequestInterceptor(interceptor_.get());
  // Nothing is saved from a page.
  QObject::connect(profile_.get(), &QWebEngineProfile::downloadRequested,
                   [this](QWebEngineDownloadRequest* download) {
                     Log("WebView: download refused: " + Printable(download->url()));
                     download->cancel();
                   });
}

PageGuard::~PageGuard() = default;

QUrl PageGuard::AddDocument(const QString& view, const QByteArray& html) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The counter is shared by all views, so paths never repeat. AddDocument("a") gives
  // document/a/1, then AddDocument("b") gives document/b/2, then AddDocument("a") gives
  // document/a/3 and drops document/a/1.
  const QString path = QStringLiteral("document/%1/%2").arg(view).arg(nextDocument_++);
  auto previous = currentPath_.find(view);
  if (previous != currentPath_.end()) documents_.remove(previous.value());
  currentPath_[view] = path;
  documents_[path] = html;
  return QUrl(QStringLiteral("%1:%2").arg(QLatin1String(scheme), path));
}

// Does nothing for a view that has no document.
void PageGuard::RemoveDocuments(const QString& view) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto current = currentPath_.find(view);
  if (current == currentPath_.end()) return;
  documents_.remove(current.value());
  currentPath_.erase(current);
}

// The document is copied out and stays kept, so reloading the same URL works until AddDocument or
// RemoveDocuments drops it. A matching path under another scheme is rejected.
bool PageGuard::TakeDocument(const QUrl& url, QByteArray& html) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = documents_.find(url.path());
  if (!IsDocumentUrl(url) || it == documents_.end()) return false;
  html = it.value();
  ++record_.documentsServed;
  return true;
}

bool PageGuard::IsDocumentUrl(const QUrl& url) { return url.scheme() == QLatin1String(scheme); }

// The text is built before locking and logged after unlocking, so the lock covers only the push.
void PageGuard::RecordBlockedRequest(const QUrl& url) {
  const std::string text = Printable(url);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.blockedRequests.push_back(text);
  }
  Log("WebView: request blocked: " + text);
}

void PageGuard::RecordRefusedNavigation(const QUrl& url) {
  const std::string text = Printable(url);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.refusedNavigations.push_back(text);
  }
  Log("WebView: navigation refused: " + text);
}

void PageGuard::RecordConsoleError(const QString& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.consoleErrors.push_back(message.left(300).toStdString());
}

// The opener is copied under the lock and called outside it, so an opener that calls back into the
// guard, for example Record, does not block on the non-recursive mutex. The opener receives the
// printable, possibly shortened, text rather than the QUrl.
void PageGuard::OpenExternally(const QUrl& url) {
  const std::string text = Printable(url);
  std::function<void(const std::string&)> opener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.externalLinks.push_back(text);
    opener = opener_;
  }
  pcl::Console().NoteLn(pcl::String::UTF8ToUTF16("WebView: opening in the system browser: " + text));
  if (opener)
    opener(text);
  else
    QDesktopServices::openUrl(url);
}

// Returns a copy, so the caller can read it while pages keep adding to the record.
PageGuardRecord PageGuard::Record() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

void PageGuard::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  record_ = PageGuardRecord();
}

void PageGuard::SetExternalLinkOpener(std::function<void(const std::string&)> opener) {
  std::lock_guard<std::mutex> lock(mutex_);
  opener_ = std::move(opener);
}

} // namespace host::qt
