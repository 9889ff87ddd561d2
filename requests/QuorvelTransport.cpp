/*
 * Routes the host's download callbacks into one of two registered sinks, chosen by the calling
 * thread's channel, and applies that thread's abort flag, time limit and stream consumer to each
 * block. A worker sets its channel, abort flag and time limit in thread_local state, then binds a
 * transfer, which resets the sink and fixes the deadline. After the transfer it reads the sink's
 * bytes and flags with the take and query functions. The sink pointers are global atomics shared
 * by all threads, the buffer and flags are guarded by each sink's mutex, and the consumer pointer
 * is atomic so it can change without that lock.
 */
#include <requests/QuorvelTransport.h>

#include <algorithm>

namespace pcl {

namespace {

// Written on the GUI thread, read by every transfer's thread.
std::atomic<QuorvelDownloadSink*> g_chatSink{nullptr};
std::atomic<QuorvelDownloadSink*> g_configSink{nullptr};

thread_local QuorvelDownloadChannel g_threadDownloadChannel = QuorvelDownloadChannel::Chat;
thread_local const std::atomic<bool>* g_threadDownloadAbortFlag = nullptr;
// Zero or less means no limit; it is read only when a transfer is bound, to compute the deadline
// below.
thread_local std::chrono::milliseconds g_threadTransferTimeLimit{0};
// When the transfer bound last on this thread must stop; max() for never.
thread_local std::chrono::steady_clock::time_point g_threadTransferDeadline = std::chrono::steady_clock::time_point::max();

// Null when the selected sink is not registered, before registration or after unregistering.
QuorvelDownloadSink* CurrentSink() {
  return g_threadDownloadChannel == QuorvelDownloadChannel::Configuration ? g_configSink.load() : g_chatSink.load();
}

} // namespace

bool QuorvelDownloadSink::OnDownload(NetworkTransfer&, const void* data, int64 size) {
  if (QuorvelIsDownloadAbortRequested()) return false;
  QuorvelStreamConsumer* streamConsumer = consumer.load();
  if (streamConsumer != nullptr && streamConsumer->WantsNoMoreBytes()) {
    AutoLock lock(mutex);
    endedByConsumer = true;
    return false;
  }
  // The deadline belongs to the transfer last bound on this thread; with no limit it is max(), so
  // this test never passes.
  if (std::chrono::steady_clock::now() >= g_threadTransferDeadline) {
    AutoLock lock(mutex);
    timedOut = true;
    return false;
  }
  // A null or empty block still went through the checks above, so an idle callback can stop the
  // transfer on abort or time-out.
  const bool hasData = data != nullptr && size > 0;
  if (streamConsumer != nullptr && hasData) {
    try {
      // A throw stops the transfer without setting any of the three flags, so the caller sees
      // neither a time-out nor a consumer end.
      streamConsumer->OnStreamBytes(IsoString(static_cast<const char*>(data), size_type(size)));
    } catch (...) {
      return false;
    }
  }
  if (!hasData) return true;

  AutoLock lock(mutex);
  if (streamConsumer != nullptr) {
    // The consumer has seen every byte; keep only the stream's beginning.
    if (buffer.Length() < QuorvelStreamBufferLimit) {
      // Example: with 262000 bytes buffered and a 4096-byte block, room is 144, so only 144 bytes
      // are kept and later blocks add none.
      const size_type room = QuorvelStreamBufferLimit - buffer.Length();
      buffer.Std().append(static_cast<const char*>(data), std::min(room, size_type(size)));
    }
    // A block that completes the stream ends the transfer here: a server that
    // keeps the connection open may send nothing more, and the host need not
    // call again while nothing arrives.
    if (streamConsumer->WantsNoMoreBytes()) {
      endedByConsumer = true;
      return false;
    }
    return true;
  }
  // Written as a subtraction so that length plus size cannot overflow; Length() never exceeds the
  // limit here, so it cannot wrap.
  if (size_type(size) > QuorvelDownloadBufferLimit - buffer.Length()) {
    // The block that would pass the limit is dropped whole; the bytes before it stay in the
    // buffer.
    limitReached = true;
    return false;
  }
  buffer.Std().append(static_cast<const char*>(data), size_type(size));
  return true;
}

void QuorvelRegisterDownloadSinks(QuorvelDownloadSink* chatSink, QuorvelDownloadSink* configSink) {
  // Two independent stores, not one swap of the pair.
  g_chatSink.store(chatSink);
  g_configSink.store(configSink);
}

void QuorvelUnregisterDownloadSinks() { QuorvelRegisterDownloadSinks(nullptr, nullptr); }

void QuorvelSetThreadDownloadAbortFlag(const std::atomic<bool>* flag) { g_threadDownloadAbortFlag = flag; }

bool QuorvelIsDownloadAbortRequested() {
  // No flag published on this thread reads as not aborted.
  return g_threadDownloadAbortFlag != nullptr && g_threadDownloadAbortFlag->load();
}

QuorvelScopedTransferTimeLimit::QuorvelScopedTransferTimeLimit(std::chrono::milliseconds limit)
    : saved(g_threadTransferTimeLimit) {
  g_threadTransferTimeLimit = limit;
}

QuorvelScopedTransferTimeLimit::~QuorvelScopedTransferTimeLimit() {
  g_threadTransferTimeLimit = saved;
  // The deadline is cleared, not restored, so once any guard ends no transfer bound on this thread
  // is timed until the next bind, even under an outer guard.
  g_threadTransferDeadline = std::chrono::steady_clock::time_point::max();
}

std::chrono::milliseconds QuorvelThreadTransferTimeLimit() {
  // Negative limits are reported as zero, so every kind of "no limit" reads the same.
  return g_threadTransferTimeLimit > std::chrono::milliseconds::zero() ? g_threadTransferTimeLimit
                                                                       : std::chrono::milliseconds::zero();
}

QuorvelScopedDownloadChannel::QuorvelScopedDownloadChannel(QuorvelDownloadChannel channel)
    : saved(g_threadDownloadChannel) {
  g_threadDownloadChannel = channel;
}

QuorvelScopedDownloadChannel::~QuorvelScopedDownloadChannel() { g_threadDownloadChannel = saved; }

bool QuorvelBindDownloadSink(NetworkTransfer& transfer) {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return false;
  {
    AutoLock lock(sink->mutex);
    // Reset under the lock before the handler is attached, so bytes and flags of the previous
    // transfer on this channel never show in this one; the consumer pointer is left as it is.
    sink->buffer.Clear();
    sink->limitReached = false;
    sink->timedOut = false;
    sink->endedByConsumer = false;
  }
  const std::chrono::milliseconds limit = QuorvelThreadTransferTimeLimit();
  // Example: a 30000 ms limit bound at time t gives a deadline of t + 30 s, tested only in
  // OnDownload.
  g_threadTransferDeadline = limit > std::chrono::milliseconds::zero() ? std::chrono::steady_clock::now() + limit
                                                                       : std::chrono::steady_clock::time_point::max();
  transfer.OnDownloadDataAvailable(static_cast<NetworkTransfer::download_event_handler>(&QuorvelDownloadSink::OnDownload),
                                   *sink);
  return true;
}

bool QuorvelSetStreamConsumerForCurrentChannel(QuorvelStreamConsumer* consumer) {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return false;
  // Stored without the sink's mutex; OnDownload loads it once per block, so a change takes effect
  // at the next block.
  sink->consumer.store(consumer);
  return true;
}

void QuorvelClearStreamConsumerForCurrentChannel(QuorvelStreamConsumer* consumer) {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return;
  QuorvelStreamConsumer* expected = consumer;
  // `expected` is a local copy because the exchange overwrites it when another consumer has been
  // attached since; in that case the pointer is left alone.
  sink->consumer.compare_exchange_strong(expected, nullptr);
}

IsoString QuorvelTakeDownloaded() {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return IsoString();
  AutoLock lock(sink->mutex);
  // Clear() below leaves the buffer empty whatever state the move left in it.
  IsoString bytes = std::move(sink->buffer);
  sink->buffer.Clear();
  return bytes;
}

bool QuorvelDownloadLimitReached() {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return false;
  AutoLock lock(sink->mutex);
  return sink->limitReached;
}

bool QuorvelDownloadTimedOut() {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return false;
  AutoLock lock(sink->mutex);
  return sink->timedOut;
}

bool QuorvelDownloadEndedByConsumer() {
  QuorvelDownloadSink* sink = CurrentSink();
  if (sink == nullptr) return false;
  AutoLock lock(sink->mutex);
  return sink->endedByConsumer;
}

void QuorvelEnsureTransportHooks() {}

} // namespace pcl
