// The host's GUI event loop: timers, web-view events and posted work run on
// the GUI thread, in order of their due time on the host clock. Tests run it
// on the virtual clock (Pump advances it); the program runs it in real time.
#pragma once
#include <cstdint>
#include <functional>

namespace host {

// Queues fn to run on the GUI thread once delayMs have elapsed on the host
// clock. Returns an id for CancelEvent. Any thread may post.
std::uint64_t PostEvent(std::function<void()> fn, std::int64_t delayMs = 0);
void CancelEvent(std::uint64_t id);

// Virtual clock: runs every event due within the next ms milliseconds in due
// order, advancing the clock to each event's time, then to the end. Real
// clock: the same, sleeping until each event is due. Returns the number of
// events run. Events posted while pumping run too when they fall due in time.
int Pump(std::int64_t ms);
// Runs the events already due, without moving the clock.
int ProcessEvents();
// Pumps in steps of stepMs until done() is true or maxMs have been pumped
// (virtual clock) or elapsed (real clock); also sleeps a little between steps
// on the virtual clock so that worker threads make progress. Returns done().
bool PumpUntil(const std::function<bool()>& done, std::int64_t maxMs, std::int64_t stepMs = 10);
// Milliseconds until the next event is due, or -1 when none is queued.
std::int64_t NextEventDelay();
// Drops every queued event (between tests).
void ClearEvents();

// Called on the posting thread after each PostEvent (null: none). A backend
// that runs this loop inside a toolkit's own loop uses it to wake that loop.
void SetEventPostedHook(void (*hook)());

} // namespace host
