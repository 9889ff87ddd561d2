// QtGui: Qt's application object, the backend, the event pump, the windows
// and the loops that run them.
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include <host/Clock.h>
#include <host/FileDialogs.h>
#include <pcl/Control.h>
#include <pcl/Thread.h>

#include "ControlPeer.h"
#include "QtDialogs.h"
#include "QtGuiImpl.h"
#include "WebViewPeer.h"

namespace host::qt {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool SandboxDisabled() {
  const char* disable = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  return (disable != nullptr && *disable != '\0' && std::strcmp(disable, "0") != 0) ||
         (flags != nullptr && std::strstr(flags, "--no-sandbox") != nullptr);
}

// Qt and Chromium would abort with a message of their own; these say what to do.
void CheckEnvironment() {
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
    throw std::runtime_error("no desktop to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "for a run without one, set QT_QPA_PLATFORM=offscreen");
  if (geteuid() == 0 && !SandboxDisabled())
    throw std::runtime_error("Chromium's sandbox does not run as root: run as an ordinary user, or, where the "
                             "sandbox cannot run (a container), set QTWEBENGINE_DISABLE_SANDBOX=1");
}

// Offscreen there is no OpenGL and no window manager: Qt says so at length
// on every start and for every window; those notes are dropped there.
QtMessageHandler nextMessageHandler = nullptr;

void FilterOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  if (offscreen && (message.startsWith(QLatin1String("This plugin does not support")) ||
                    message.startsWith(QLatin1String("WebEngineContext used before")) ||
                    message.startsWith(QLatin1String("No suitable graphics backend found")) ||
                    (context.category != nullptr && std::strcmp(context.category, "qt.webenginecontext") == 0)))
    return;
  if (nextMessageHandler != nullptr) nextMessageHandler(type, context, message);
}

pcl::ControlPeer* TopLevelPeer(const pcl::Control& window) {
  pcl::ControlPeer* peer = window.Peer();
  return peer != nullptr && peer->IsTopLevel() && peer->Widget() != nullptr ? peer : nullptr;
}

// Ends a loop when the window is closed or its widget is gone.
class CloseWatcher : public QObject {
public:
  CloseWatcher(QWidget* window, QEventLoop& loop) : loop_(loop) {
    window->installEventFilter(this);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) loop_.quit();
    return false;
  }

private:
  QEventLoop& loop_;
};

} // namespace

QtGui::QtGui() : impl_(std::make_unique<Impl>()) {
  static bool made = false;
  if (made) throw std::runtime_error("Qt WebEngine starts once per process: a second window backend cannot be made");
  if (!pcl::Thread::IsRootThread()) throw std::runtime_error("the window backend must be made on the GUI thread");
  if (host::ClockIsVirtual()) throw std::runtime_error("the window runs on the real clock, not on a virtual one");
  CheckEnvironment();
  made = true;

  nextMessageHandler = qInstallMessageHandler(FilterOffscreenNotes);
  RegisterDocumentScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  static int argc = 1;
  static char name[] = "quorvel-host";
  static char* argv[] = {name, nullptr};
  impl_->app = std::make_unique<QApplication>(argc, argv);
  // The program decides when it ends, not the last window: dialogs come and go.
  QApplication::setQuitOnLastWindowClosed(false);

  impl_->guard = std::make_unique<PageGuard>();
  impl_->backend = std::make_unique<QtGuiBackend>(*impl_->guard);
  host::SetGuiBackend(impl_->backend.get());
  host::SetFileDialogHandler(AskForFile);
  impl_->pump = std::make_unique<EventPump>();
}

QtGui::~QtGui() {
  host::SetFileDialogHandler(nullptr);
  impl_->pump.reset();
  host::SetGuiBackend(nullptr);
  // Peers and widgets, then whatever was already on its way out; every page
  // must be gone before the profile they share.
  impl_->backend.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  impl_->guard.reset();
  impl_->app.reset();
  qInstallMessageHandler(nextMessageHandler);
}

void QtGui::ShowWindow(pcl::Control& window, int width, int height) {
  QWidget* top = impl_->backend->BuildWindow(window);
  top->resize(top->sizeHint().expandedTo(QSize(width, height)));
  top->show();
  top->activateWindow();
}

bool QtGui::IsWindowOpen(const pcl::Control& window) const {
  const pcl::ControlPeer* peer = TopLevelPeer(window);
  return peer != nullptr && peer->Widget()->isVisible();
}

void QtGui::CloseWindow(pcl::Control& window) {
  if (pcl::ControlPeer* peer = TopLevelPeer(window)) peer->Widget()->close();
}

void QtGui::RunUntilClosed(const pcl::Control& window) {
  if (!IsWindowOpen(window)) return;
  QEventLoop loop;
  CloseWatcher watcher(TopLevelPeer(window)->Widget(), loop);
  loop.exec();
}

bool QtGui::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(5);
  // What the tick saw is the answer: events handled after it quit the loop
  // (a page's next poll script, say) may already have made it false again.
  bool met = false;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    met = done();
    if (met || clock.elapsed() >= timeoutMs) loop.quit();
  });
  tick.start();
  loop.exec();
  return met || done();
}

void QtGui::RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

PageGuardRecord QtGui::GuardRecord() const { return impl_->guard->Record(); }

void QtGui::ClearGuardRecord() { impl_->guard->ClearRecord(); }

void QtGui::SetExternalLinkOpener(std::function<void(const std::string&)> opener) {
  impl_->guard->SetExternalLinkOpener(std::move(opener));
}

void QtGui::AnswerDialogsAutomatically(bool automatic) {
  impl_->backend->SetAutomaticAnswers(automatic);
  host::SetFileDialogHandler(automatic ? FileDialogHandler() : FileDialogHandler(AskForFile));
}

void QtGui::QueueMessageBoxAnswer(int button) { impl_->backend->QueueMessageBoxAnswer(button); }

void QtGui::DelayLoadEvents(int minMs, int maxMs) { pcl::SetLoadEventDelay(minMs, maxMs); }

} // namespace host::qt
