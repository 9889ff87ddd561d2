// The host's network transfers as tests and the host program observe them.
#pragma once
#include <cstdint>

namespace host {

// How many network transfers (Download, POST) of this process have begun
// sending their request. Any thread.
std::uint64_t NetworkTransfersStarted();

// Whether transfers call their download handler with no data while they
// wait (about once a second). On by default; a test turns it off to show
// that a caller ends its transfer from the data it receives alone, as a host
// whose transfers make no such calls would need. Read when a transfer
// begins; any thread. Returns the previous setting.
bool SetNetworkIdleCallbacks(bool enabled);

} // namespace host
