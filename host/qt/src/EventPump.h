// Runs the host's GUI event loop (host/EventLoop.h) inside Qt's, in real
// time: a single-shot timer wakes when the next host event falls due, and a
// post from any thread wakes it at once. Host events therefore run on the
// GUI thread between Qt's own events, including inside modal dialogs, as the
// host's timers do.
#pragma once
#include <QObject>
#include <QTimer>

#include <atomic>

namespace host::qt {

class EventPump : public QObject {
public:
  EventPump();
  ~EventPump() override;

private:
  static void Posted();
  void Run();
  void Schedule();

  QTimer timer_;
  std::atomic<bool> wakePending_{false};
};

} // namespace host::qt
