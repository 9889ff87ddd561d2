// The host's network transfers as tests and the host program observe them.
#pragma once
#include <cstdint>

namespace host {

// How many network transfers (Download, POST) of this process have begun
// sending their request. Any thread.
std::uint64_t NetworkTransfersStarted();

} // namespace host
