// Download sinks, per-thread download channels and abort flags.
//
// The host's network transfer hands downloaded data, on the thread that runs
// the transfer, to a member function of a control. The window registers two
// sinks: one for the chat worker (channel Chat) and one for the configuration
// worker (channel Configuration). A worker selects its channel for the
// duration of a task with QuorvelScopedDownloadChannel and publishes its abort
// flag with QuorvelSetThreadDownloadAbortFlag; a transfer bound with
// QuorvelBindDownloadSink then writes into that channel's sink and stops at
// the next callback after the flag is set. A task may also publish a time
// limit with QuorvelScopedTransferTimeLimit: a transfer bound while it is in
// force stops at the first callback after it has run that long. A streaming
// call may attach a QuorvelStreamConsumer that sees every block before it is
// buffered, and that ends the transfer once it has read all it needs.
#pragma once
#include <atomic>
#include <chrono>

#include <pcl/Control.h>
#include <pcl/Mutex.h>
#include <pcl/NetworkTransfer.h>
#include <pcl/String.h>

namespace pcl {

// Receiver of streamed bytes; both members run on the transfer's thread.
// Throwing from OnStreamBytes stops the transfer.
class QuorvelStreamConsumer {
public:
  virtual ~QuorvelStreamConsumer() = default;
  virtual void OnStreamBytes(const IsoString& bytes) = 0;
  // True once the consumer wants no more bytes: the transfer then ends in
  // the download callback that handed it the block after which it says so
  // (or at the next callback, if it says so between blocks), as an end the
  // consumer chose (see QuorvelDownloadEndedByConsumer), not a failure. A
  // server may keep the connection open after the end of its stream, or
  // after a stream the consumer has refused, and waiting for it would hang
  // the call.
  virtual bool WantsNoMoreBytes() const { return false; }
};

// With a consumer attached the buffer keeps only the stream's beginning.
constexpr size_type QuorvelStreamBufferLimit = 262144;
// Without a consumer the buffer is the whole response body; a body larger
// than this stops the transfer, so a hostile endpoint cannot exhaust memory.
constexpr size_type QuorvelDownloadBufferLimit = size_type(16) << 20;

// Receives the download data of transfers bound to it. A control only
// because the host delivers download data to controls; never shown.
class QuorvelDownloadSink : public Control {
public:
  QuorvelDownloadSink() = default;
  ~QuorvelDownloadSink() override = default;

  // The download callback (any thread, the transfer's own). Returns false,
  // which stops the transfer, when the current thread's abort flag is set,
  // when the consumer wants no more bytes, when the transfer has run past
  // the thread's time limit, when the consumer throws, when the consumer
  // wants no more bytes once it has taken this block (which is kept like
  // any other), or when the buffer would pass QuorvelDownloadBufferLimit
  // without a consumer; checked in that order, so a cancel is always a
  // cancel and a stream the consumer finished is never a time-out. A null
  // pointer or a size of 0 changes nothing else.
  bool OnDownload(NetworkTransfer& sender, const void* buffer, int64 size);

private:
  friend bool QuorvelBindDownloadSink(NetworkTransfer&);
  friend bool QuorvelSetStreamConsumerForCurrentChannel(QuorvelStreamConsumer*);
  friend void QuorvelClearStreamConsumerForCurrentChannel(QuorvelStreamConsumer*);
  friend IsoString QuorvelTakeDownloaded();
  friend bool QuorvelDownloadLimitReached();
  friend bool QuorvelDownloadTimedOut();
  friend bool QuorvelDownloadEndedByConsumer();

  IsoString buffer;
  Mutex mutex;               // guards buffer and the three flags below
  bool limitReached = false; // the current transfer was stopped at QuorvelDownloadBufferLimit
  bool timedOut = false;     // the current transfer was stopped at the thread's time limit
  bool endedByConsumer = false; // the current transfer was stopped because its consumer wanted no more
  std::atomic<QuorvelStreamConsumer*> consumer{nullptr};
};

enum class QuorvelDownloadChannel : int {
  Chat = 0,
  Configuration = 1, // any value other than this one selects the chat sink
};

// Stores the two sinks (GUI thread, before any worker starts). Both may be
// null; unregistering is registering nulls.
void QuorvelRegisterDownloadSinks(QuorvelDownloadSink* chatSink, QuorvelDownloadSink* configSink);
// Clears both pointers; call after the workers have stopped.
void QuorvelUnregisterDownloadSinks();

// Publishes the abort flag of the task running on the current thread (null
// clears it). The flag's owner may set it from any thread.
void QuorvelSetThreadDownloadAbortFlag(const std::atomic<bool>* flag);
// True when the current thread has an abort flag and it is set.
bool QuorvelIsDownloadAbortRequested();

// Limits every transfer that the current thread binds to a sink while the
// guard lives to `limit` from its binding (zero or less: no limit), and
// restores the previous limit afterwards. The limit is checked at each
// download callback, which comes about once a second even while nothing
// arrives. A new thread has no limit.
class QuorvelScopedTransferTimeLimit {
public:
  explicit QuorvelScopedTransferTimeLimit(std::chrono::milliseconds limit);
  ~QuorvelScopedTransferTimeLimit();
  QuorvelScopedTransferTimeLimit(const QuorvelScopedTransferTimeLimit&) = delete;
  QuorvelScopedTransferTimeLimit& operator=(const QuorvelScopedTransferTimeLimit&) = delete;

private:
  std::chrono::milliseconds saved;
};
// The current thread's transfer time limit; zero when there is none.
std::chrono::milliseconds QuorvelThreadTransferTimeLimit();

// Selects the current thread's download channel for its lifetime and
// restores the previous one afterwards; guards nest. A new thread starts on
// the chat channel.
class QuorvelScopedDownloadChannel {
public:
  explicit QuorvelScopedDownloadChannel(QuorvelDownloadChannel channel);
  ~QuorvelScopedDownloadChannel();
  QuorvelScopedDownloadChannel(const QuorvelScopedDownloadChannel&) = delete;
  QuorvelScopedDownloadChannel& operator=(const QuorvelScopedDownloadChannel&) = delete;

private:
  QuorvelDownloadChannel saved;
};

// Empties the current channel's sink and makes it the transfer's download
// handler. False when no sink is registered for the channel.
bool QuorvelBindDownloadSink(NetworkTransfer& transfer);
// Attaches a consumer to the current channel's sink; false without a sink.
bool QuorvelSetStreamConsumerForCurrentChannel(QuorvelStreamConsumer* consumer);
// Detaches `consumer` only if it is still the attached one, so a late detach
// cannot remove a newer consumer.
void QuorvelClearStreamConsumerForCurrentChannel(QuorvelStreamConsumer* consumer);
// The bytes of the current channel's sink, which is left empty; empty
// without a sink.
IsoString QuorvelTakeDownloaded();
// True when the last transfer bound to the current channel's sink was
// stopped because its body passed QuorvelDownloadBufferLimit.
bool QuorvelDownloadLimitReached();
// True when the last transfer bound to the current channel's sink was
// stopped at the thread's transfer time limit.
bool QuorvelDownloadTimedOut();
// True when the last transfer bound to the current channel's sink was
// stopped because its consumer wanted no more bytes.
bool QuorvelDownloadEndedByConsumer();
// Nothing beyond registration is needed to make the sinks usable; kept as the
// single place to add such set-up.
void QuorvelEnsureTransportHooks();

} // namespace pcl
