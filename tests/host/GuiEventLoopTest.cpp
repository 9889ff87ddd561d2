// The GUI event loop on the host clock: timers and posted events run on the
// GUI thread in due order; the virtual clock moves only through the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <host/Clock.h>
#include <host/EventLoop.h>
#include <pcl/Exception.h>
#include <pcl/TimePoint.h>
#include <pcl/Timer.h>

using namespace pcl;

namespace {

constexpr std::int64_t start = 1700000000000;

class GuiEventLoop : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClearEvents();
    host::SetVirtualClock(start);
  }
  void TearDown() override {
    host::ClearEvents();
    host::UseRealClock();
  }
  static std::int64_t Now() { return MonotonicMilliseconds(); }
};

// A timer that logs "<name>@<ms>" and runs an optional action in its handler.
struct Ticker : Control {
  Ticker(std::vector<std::string>& log, const char* name, double seconds, bool singleShot) : log(log), name(name) {
    timer.SetInterval(seconds);
    timer.SetSingleShot(singleShot);
    timer.OnTimer(static_cast<Timer::timer_event_handler>(&Ticker::Tick), *this);
  }
  void Tick(Timer& t) {
    log.push_back(std::string(name) + "@" + std::to_string(MonotonicMilliseconds()) +
                  (t.IsRunning() ? "" : " stopped"));
    if (action) action(t);
  }
  std::vector<std::string>& log;
  const char* name;
  std::function<void(Timer&)> action;
  Timer timer;
};

} // namespace

TEST_F(GuiEventLoop, TimersAndEventsRunInDueOrderOnTheVirtualClock) {
  std::vector<std::string> log;
  Ticker a(log, "A", 0.3, true), b(log, "B", 0.1, false), c(log, "C", 0.25, true);
  a.timer.Start();
  b.timer.Start();
  host::PostEvent([&] { log.push_back("P@" + std::to_string(Now())); }, 250);
  c.timer.Start();  // due with P: runs after it, in posting order
  EXPECT_EQ(host::NextEventDelay(), 100);
  EXPECT_TRUE(log.empty());  // nothing runs outside the loop
  EXPECT_EQ(host::Pump(700), 10);
  EXPECT_EQ(log, (std::vector<std::string>{"B@100", "B@200", "P@250", "C@250 stopped", "A@300 stopped", "B@300",
                                           "B@400", "B@500", "B@600", "B@700"}));
  EXPECT_EQ(Now(), 700);
  EXPECT_EQ(TimePoint::Now().UnixMilliseconds(), start + 700);
  EXPECT_FALSE(a.timer.IsRunning());
  EXPECT_TRUE(b.timer.IsRunning());
}

TEST_F(GuiEventLoop, TimersStopRestartAndDie) {
  std::vector<std::string> log;
  Ticker t(log, "T", 0.1, false);
  t.timer.Start();
  host::Pump(250);
  t.timer.Stop();
  host::Pump(500);
  EXPECT_EQ(log, (std::vector<std::string>{"T@100", "T@200"}));
  t.timer.Start();    // at 750
  host::Pump(50);
  t.timer.Start();    // restarted at 800: due at 900, not 850
  host::Pump(99);
  EXPECT_EQ(log.size(), 2u);
  host::Pump(1);
  EXPECT_EQ(log.back(), "T@900");

  // A periodic handler can stop its timer; a single shot can start itself again.
  log.clear();
  t.action = [](Timer& timer) { timer.Stop(); };
  Ticker once(log, "S", 0.05, true);
  int restarts = 1;
  once.action = [&](Timer& timer) {
    if (restarts-- > 0) timer.Start();
  };
  once.timer.Start();
  host::Pump(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"S@950 stopped", "T@1000", "S@1000 stopped"}));

  // A destroyed timer's pending event never runs.
  auto doomed = std::make_unique<Ticker>(log, "D", 0.01, false);
  doomed->timer.Start();
  doomed.reset();
  EXPECT_EQ(host::NextEventDelay(), -1);
  EXPECT_EQ(host::Pump(100), 0);
}

TEST_F(GuiEventLoop, ProcessEventsRunsOnlyWhatIsDueWithoutMovingTheClock) {
  std::vector<std::string> log;
  Ticker zero(log, "Z", 0, true);
  zero.timer.Start();
  std::function<void()> again = [&] {
    log.push_back("again");
    host::PostEvent(again);
  };
  host::PostEvent(again);
  std::uint64_t cancelled = host::PostEvent([&] { log.push_back("cancelled"); });
  host::PostEvent([&] { log.push_back("later"); }, 5);
  host::CancelEvent(cancelled);
  EXPECT_EQ(host::ProcessEvents(), 2);  // the repost waits for the next call
  EXPECT_EQ(log, (std::vector<std::string>{"Z@0 stopped", "again"}));
  EXPECT_EQ(host::ProcessEvents(), 1);
  EXPECT_EQ(Now(), 0);
  host::ClearEvents();
  EXPECT_EQ(host::NextEventDelay(), -1);
}

TEST_F(GuiEventLoop, EventsPostedFromOtherThreadsRunOnTheGuiThread) {
  const std::thread::id gui = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<int> offThread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        host::PostEvent(
            [&] {
              if (std::this_thread::get_id() != gui) ++offThread;
              ++ran;
            },
            (t * 50 + i) % 30);
    });
  // The loop runs while the posters are still posting.
  EXPECT_TRUE(host::PumpUntil([&] { return ran == 200; }, 60000, 10));
  for (std::thread& p : posters) p.join();
  EXPECT_EQ(ran, 200);
  EXPECT_EQ(offThread, 0);
  // Pumping belongs to the GUI thread.
  bool threw = false;
  std::thread([&] {
    try {
      host::Pump(1);
    } catch (const Error&) {
      threw = true;
    }
  }).join();
  EXPECT_TRUE(threw);
}

TEST_F(GuiEventLoop, PumpUntilStepsTheVirtualClock) {
  bool flag = false;
  host::PostEvent([&] { flag = true; }, 35);
  EXPECT_TRUE(host::PumpUntil([&] { return flag; }, 1000, 10));
  EXPECT_EQ(Now(), 40);  // stopped at the first step after the event
  EXPECT_FALSE(host::PumpUntil([] { return false; }, 95, 10));
  EXPECT_EQ(Now(), 135);  // exactly the maximum, the last step shortened
  EXPECT_TRUE(host::PumpUntil([] { return true; }, 1000));
  EXPECT_EQ(Now(), 135);  // already done: no pumping
}

TEST_F(GuiEventLoop, RealClockPumpWaitsForDueEvents) {
  host::UseRealClock();
  std::vector<int> order;
  // Posted in due order, so a descheduled test thread cannot swap them.
  host::PostEvent([&] { order.push_back(1); });
  host::PostEvent([&] { order.push_back(2); }, 5);
  const std::int64_t before = Now();
  EXPECT_EQ(host::Pump(20), 2);
  EXPECT_GE(Now() - before, 20);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  bool flag = false;
  std::thread worker([&] { host::PostEvent([&] { flag = true; }); });
  EXPECT_TRUE(host::PumpUntil([&] { return flag; }, 60000));
  worker.join();
}
