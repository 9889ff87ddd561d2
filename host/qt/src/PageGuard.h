// What the web views' pages may load and where they may go. Documents are
// served from memory through the stand-in's own URL scheme (no files, no
// network, and no 2 MB limit of a data: URL); every other request is blocked
// and recorded by the profile's request interceptor. The pages share one
// off-the-record profile: nothing is written to disk.
#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <host/QtGui.h>

class QWebEngineProfile;

namespace host::qt {

// Registers the document scheme with Qt WebEngine; must run before the
// QApplication is made, once per process.
void RegisterDocumentScheme();

class PageGuard {
public:
  PageGuard();
  ~PageGuard();
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  QWebEngineProfile* Profile() const { return profile_.get(); }

  // Keeps the document of one view (named by `view`) and returns the URL
  // that serves it; the view's previous document is dropped.
  QUrl AddDocument(const QString& view, const QByteArray& html);
  void RemoveDocuments(const QString& view);
  // The handler's side: the document at this URL, if it is still kept.
  bool TakeDocument(const QUrl& url, QByteArray& html);
  static bool IsDocumentUrl(const QUrl& url);

  // Each is recorded and written to the host console.
  void RecordBlockedRequest(const QUrl& url);
  void RecordRefusedNavigation(const QUrl& url);
  void RecordConsoleError(const QString& message);
  // Hands a web link to the system browser (or the opener set).
  void OpenExternally(const QUrl& url);

  PageGuardRecord Record() const;
  void ClearRecord();
  void SetExternalLinkOpener(std::function<void(const std::string&)> opener);

private:
  class SchemeHandler;
  class Interceptor;

  mutable std::mutex mutex_;  // the interceptor may be called off the GUI thread
  QMap<QString, QString> currentPath_;  // view -> path of its document
  QMap<QString, QByteArray> documents_;  // path -> document
  quint64 nextDocument_ = 1;
  PageGuardRecord record_;
  std::function<void(const std::string&)> opener_;
  std::unique_ptr<SchemeHandler> handler_;
  std::unique_ptr<Interceptor> interceptor_;
  std::unique_ptr<QWebEngineProfile> profile_;
};

} // namespace host::qt
