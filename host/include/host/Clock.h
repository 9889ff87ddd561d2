// The host clock: real in the program, virtual in tests.
#pragma once
#include <cstdint>

namespace host {

// Switches to a virtual clock standing at the given Unix time (ms); both
// TimePoint::Now and MonotonicMilliseconds then move only through AdvanceClock.
void SetVirtualClock(std::int64_t unixMilliseconds);
void AdvanceClock(std::int64_t milliseconds);
void UseRealClock();
bool ClockIsVirtual();

// Makes the calling thread the host's GUI (root) thread.
void MakeCurrentThreadRoot();

} // namespace host
