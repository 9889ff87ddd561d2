// Download sinks, per-thread channels, abort flags and stream consumers,
// first through the download callback itself, then with real transfers
// against the local test provider.
#include <gtest/gtest.h>

#include <FakeProvider.h>

#include <llm/PixInsightHttpTransport.h>
#include <requests/QuorvelTransport.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using pcl::IsoString;
using pcl::QuorvelDownloadChannel;
using pcl::QuorvelDownloadSink;
using pcl::QuorvelScopedDownloadChannel;

// A consumer that records every block, can throw on demand, and reports itself done once finishOn
// has appeared anywhere in all bytes seen so far.
class RecordingConsumer : public pcl::QuorvelStreamConsumer {
public:
  std::string seen;
  int calls = 0;
  bool fail = false;
  bool done = false;
  std::string finishOn; // once seen, the consumer wants no more bytes
  void OnStreamBytes(const IsoString& bytes) override {
    // The call is counted before the throw, so a failing call still counts.
    ++calls;
    if (fail) throw std::runtime_error("consumer failed");
    seen += bytes.Std();
    if (!finishOn.empty() && seen.find(finishOn) != std::string::npos) done = true;
  }
  bool WantsNoMoreBytes() const override { return done; }
};

// Two sinks are registered as the chat and configuration sinks. TearDown clears the thread's abort
// flag and unregisters them, so no later test reaches this fixture's members.
class Sinks : public ::testing::Test {
protected:
  QuorvelDownloadSink chat;
  QuorvelDownloadSink config;
  pcl::NetworkTransfer transfer;
  std::atomic<bool> abortFlag{false};

  void SetUp() override { pcl::QuorvelRegisterDownloadSinks(&chat, &config); }
  void TearDown() override {
    pcl::QuorvelSetThreadDownloadAbortFlag(nullptr);
    pcl::QuorvelUnregisterDownloadSinks();
  }

  // Calls the sink's download callback directly, as a transfer would. The result says whether the
  // transfer may go on.
  bool Deliver(QuorvelDownloadSink& sink, const std::string& bytes) {
    return sink.OnDownload(transfer, bytes.data(), pcl::int64(bytes.size()));
  }
};

// With no sinks registered, on both channels, binding and attaching a consumer return false and
// taking gives nothing.
TEST_F(Sinks, WithoutRegisteredSinksEverythingDeclines) {
  pcl::QuorvelUnregisterDownloadSinks();
  RecordingConsumer consumer;
  for (QuorvelDownloadChannel channel : {QuorvelDownloadChannel::Chat, QuorvelDownloadChannel::Configuration}) {
    QuorvelScopedDownloadChannel scope(channel);
    EXPECT_FALSE(pcl::QuorvelBindDownloadSink(transfer));
    EXPECT_FALSE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
    pcl::QuorvelClearStreamConsumerForCurrentChannel(&consumer);
    EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString());
  }
}

// Bytes are put into each sink directly, then each take shows which sink the current channel
// selects. A guard restores the channel it replaced when it leaves scope, so chat is back after
// innermost ends, and configuration after inner ends.
TEST_F(Sinks, ChannelsSelectTheSinkAndNestedGuardsRestoreInReverseOrder) {
  ASSERT_TRUE(Deliver(chat, "chat bytes"));
  ASSERT_TRUE(Deliver(config, "config bytes"));
  {
    QuorvelScopedDownloadChannel outer(QuorvelDownloadChannel::Configuration);
    {
      QuorvelScopedDownloadChannel inner(QuorvelDownloadChannel::Chat);
      {
        QuorvelScopedDownloadChannel innermost(QuorvelDownloadChannel::Configuration);
      }
      EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString("chat bytes"));
    }
    EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString("config bytes"));
    EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString()); // taking empties the sink
  }
  ASSERT_TRUE(Deliver(chat, "again"));
  EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString("again"));
  // Values other than the configuration channel select the chat sink.
  ASSERT_TRUE(Deliver(chat, "odd"));
  QuorvelScopedDownloadChannel odd(static_cast<QuorvelDownloadChannel>(7));
  EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString("odd"));
}

// Channel and abort flag belong to each thread. A new thread takes from the chat sink and sees no
// abort, though this thread has set both.
TEST_F(Sinks, ANewThreadStartsOnTheChatChannelWithoutAbortFlag) {
  ASSERT_TRUE(Deliver(chat, "for the chat channel"));
  // This thread is on the configuration channel and aborted; a new one is neither.
  QuorvelScopedDownloadChannel scope(QuorvelDownloadChannel::Configuration);
  abortFlag = true;
  pcl::QuorvelSetThreadDownloadAbortFlag(&abortFlag);
  ASSERT_TRUE(pcl::QuorvelIsDownloadAbortRequested());
  std::string taken;
  bool aborted = true;
  std::thread([&] {
    taken = pcl::QuorvelTakeDownloaded().Std();
    aborted = pcl::QuorvelIsDownloadAbortRequested();
  }).join();
  EXPECT_EQ(taken, "for the chat channel");
  EXPECT_FALSE(aborted);
}

// A null pointer or a length of zero or less is accepted as true, but reaches neither the consumer
// nor the buffer. Only "kept" counts as a call.
TEST_F(Sinks, EmptyDeliveriesChangeNothing) {
  RecordingConsumer consumer;
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
  ASSERT_TRUE(Deliver(chat, "kept"));
  EXPECT_TRUE(chat.OnDownload(transfer, nullptr, 0));
  EXPECT_TRUE(chat.OnDownload(transfer, nullptr, 12));
  EXPECT_TRUE(chat.OnDownload(transfer, "x", 0));
  EXPECT_TRUE(chat.OnDownload(transfer, "x", -1));
  EXPECT_EQ(consumer.calls, 1);
  EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString("kept"));
}

// The flag is read through its pointer at each callback, so setting it later stops the next block.
// "two" reaches neither the consumer nor the buffer, and even an empty callback is refused.
TEST_F(Sinks, AbortFlagStopsDeliveryAtTheNextBlock) {
  RecordingConsumer consumer;
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
  pcl::QuorvelSetThreadDownloadAbortFlag(&abortFlag);
  EXPECT_FALSE(pcl::QuorvelIsDownloadAbortRequested());
  EXPECT_TRUE(Deliver(chat, "one"));
  abortFlag = true; // as the window does from the GUI thread
  EXPECT_TRUE(pcl::QuorvelIsDownloadAbortRequested());
  EXPECT_FALSE(Deliver(chat, "two"));
  EXPECT_FALSE(chat.OnDownload(transfer, nullptr, 0)); // also while nothing arrives
  EXPECT_EQ(consumer.seen, "one");
  EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString("one"));
}

// start plus 144 equals QuorvelStreamBufferLimit. So while a consumer is attached, the buffer
// keeps only 144 of the 'b's and none of the 'c's. Every delivery still returns true, and the
// consumer sees all bytes.
TEST_F(Sinks, ConsumerSeesEveryByteWhileTheBufferKeepsTheBeginning) {
  RecordingConsumer consumer;
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
  const size_t start = pcl::QuorvelStreamBufferLimit - 144;
  ASSERT_TRUE(Deliver(chat, std::string(start, 'a')));
  ASSERT_TRUE(Deliver(chat, std::string(1000, 'b')));
  ASSERT_TRUE(Deliver(chat, std::string(10, 'c')));
  EXPECT_EQ(consumer.seen, std::string(start, 'a') + std::string(1000, 'b') + std::string(10, 'c'));
  EXPECT_EQ(pcl::QuorvelTakeDownloaded().Std(), std::string(start, 'a') + std::string(144, 'b'));
}

// Without a consumer the larger QuorvelDownloadBufferLimit applies. Whole 1 MiB blocks fill it
// exactly, so the next single byte is the first one over.
TEST_F(Sinks, WithoutConsumerTheWholeBodyIsKeptUpToTheDownloadLimit) {
  const std::string block(1 << 20, 'q');
  for (size_t i = 0; i < pcl::QuorvelDownloadBufferLimit / block.size(); ++i) ASSERT_TRUE(Deliver(chat, block)) << i;
  EXPECT_FALSE(Deliver(chat, "1")); // one byte past the limit stops the transfer
  EXPECT_TRUE(pcl::QuorvelDownloadLimitReached());
  EXPECT_EQ(pcl::QuorvelTakeDownloaded().Length(), pcl::QuorvelDownloadBufferLimit);
  // Binding the next transfer starts afresh.
  ASSERT_TRUE(pcl::QuorvelBindDownloadSink(transfer));
  EXPECT_FALSE(pcl::QuorvelDownloadLimitReached());
  // After rebinding, a body one byte over the stream limit is kept whole, so the smaller limit
  // holds only while a consumer is attached.
  EXPECT_TRUE(Deliver(chat, std::string(pcl::QuorvelStreamBufferLimit + 1, 'r')));
  EXPECT_EQ(pcl::QuorvelTakeDownloaded().Length(), pcl::QuorvelStreamBufferLimit + 1);
}

// A consumer that throws makes the callback return false, and the block it was given is not
// buffered.
TEST_F(Sinks, ThrowingConsumerStopsTheTransferAndTheBlockIsNotKept) {
  RecordingConsumer consumer;
  consumer.fail = true;
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
  EXPECT_FALSE(Deliver(chat, "lost"));
  EXPECT_EQ(pcl::QuorvelTakeDownloaded(), IsoString());
}

// A consumer that has all it needs ends the transfer at the next callback,
// with data or without, and that end is told apart from a cancel (which
// wins) and from a time-out (which it wins).
TEST_F(Sinks, ConsumerThatWantsNoMoreEndsTheTransferAsItsOwnEnd) {
  // done and aborted set the state before the checked callback; the last two fields are the end
  // reasons expected after it.
  struct Row {
    const char* name;
    bool done;
    bool aborted;
    bool pastTimeLimit;
    bool endedByConsumer;
    bool timedOut;
  } rows[] = {
      {"finished", true, false, false, true, false},
      {"finished_and_cancelled", true, true, false, false, false},
      {"finished_past_the_time_limit", true, false, true, true, false},
      {"unfinished_past_the_time_limit", false, false, true, false, true},
  };
  for (const Row& row : rows) {
    // Each row runs once with a data block and once with an empty callback, since the end must be
    // noticed either way.
    for (bool withData : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (withData ? ", data" : ", no data"));
      RecordingConsumer consumer;
      ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
      ASSERT_TRUE(Deliver(chat, "first"));
      std::unique_ptr<pcl::QuorvelScopedTransferTimeLimit> limit;
      // With a 1 ms limit, the 20 ms sleep below puts the checked callback well past it.
      if (row.pastTimeLimit) limit = std::make_unique<pcl::QuorvelScopedTransferTimeLimit>(std::chrono::milliseconds(1));
      // Binding clears the end reasons left over from the previous round.
      ASSERT_TRUE(pcl::QuorvelBindDownloadSink(transfer));
      consumer.done = row.done;
      abortFlag = row.aborted;
      pcl::QuorvelSetThreadDownloadAbortFlag(&abortFlag);
      if (row.pastTimeLimit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Every row refuses the callback, and "more" never reaches the consumer.
      EXPECT_FALSE(withData ? Deliver(chat, "more") : chat.OnDownload(transfer, nullptr, 0));
      EXPECT_EQ(consumer.seen, "first");
      EXPECT_EQ(pcl::QuorvelDownloadEndedByConsumer(), row.endedByConsumer);
      EXPECT_EQ(pcl::QuorvelDownloadTimedOut(), row.timedOut);
      pcl::QuorvelSetThreadDownloadAbortFlag(nullptr);
      pcl::QuorvelClearStreamConsumerForCurrentChannel(&consumer);
    }
  }
  // Binding the next transfer starts afresh.
  ASSERT_TRUE(pcl::QuorvelBindDownloadSink(transfer));
  EXPECT_FALSE(pcl::QuorvelDownloadEndedByConsumer());
}

// The block that completes the stream ends the transfer in its own
// callback, so the transfer never waits for another one (a server that keeps
// the connection open may send nothing more). The block is seen and kept
// like any other; a cancel or a time-out found before it is handed over
// still wins, and a consumer that throws is a failure, not its own end.
TEST_F(Sinks, BlockThatCompletesTheStreamEndsTheTransferInItsOwnCallback) {
  // The consumer counts as done once "[END]" has been seen; the second row shows that bytes after
  // the marker in the same block are kept too.
  struct Row {
    const char* name;
    std::string block;
    bool aborted;
    bool pastTimeLimit;
    bool fail;
    bool accepted;        // what the callback returns
    std::string seen;     // what the consumer has seen after it
    bool endedByConsumer;
    bool timedOut;
  } rows[] = {
      {"completing_block", "tail [END]", false, false, false, false, "head tail [END]", true, false},
      {"completing_block_with_bytes_after_the_end", "[END] more", false, false, false, false, "head [END] more", true,
       false},
      {"block_that_does_not_complete", "tail", false, false, false, true, "head tail", false, false},
      {"completing_block_after_a_cancel", "tail [END]", true, false, false, false, "head ", false, false},
      {"completing_block_past_the_time_limit", "tail [END]", false, true, false, false, "head ", false, true},
      {"completing_block_whose_consumer_throws", "tail [END]", false, false, true, false, "head ", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingConsumer consumer;
    consumer.finishOn = "[END]";
    ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&consumer));
    ASSERT_TRUE(Deliver(chat, "head "));
    std::unique_ptr<pcl::QuorvelScopedTransferTimeLimit> limit;
    if (row.pastTimeLimit) limit = std::make_unique<pcl::QuorvelScopedTransferTimeLimit>(std::chrono::milliseconds(1));
    ASSERT_TRUE(pcl::QuorvelBindDownloadSink(transfer)); // empties the buffer
    if (row.pastTimeLimit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    abortFlag = row.aborted;
    pcl::QuorvelSetThreadDownloadAbortFlag(&abortFlag);
    consumer.fail = row.fail;
    // A completing block is handed over and kept, yet the callback returns false so the transfer
    // ends now. A cancel or time-out found first stops the block before the consumer sees it. A
    // throwing consumer is a failure: its block is not kept.
    EXPECT_EQ(Deliver(chat, row.block), row.accepted);
    EXPECT_EQ(consumer.seen, row.seen);
    EXPECT_EQ(pcl::QuorvelDownloadEndedByConsumer(), row.endedByConsumer);
    EXPECT_EQ(pcl::QuorvelDownloadTimedOut(), row.timedOut);
    // The buffer holds the block exactly when the consumer took it.
    EXPECT_EQ(pcl::QuorvelTakeDownloaded().Std(), row.seen.substr(5));
    pcl::QuorvelSetThreadDownloadAbortFlag(nullptr);
    pcl::QuorvelClearStreamConsumerForCurrentChannel(&consumer);
  }
}

// Clearing with a pointer other than the attached consumer does nothing, so a late clear by an
// earlier consumer cannot detach a newer one. After b is cleared, data reaches no consumer.
TEST_F(Sinks, StaleDetachLeavesTheNewerConsumerAttached) {
  RecordingConsumer a, b;
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&a));
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&b));
  pcl::QuorvelClearStreamConsumerForCurrentChannel(&a);
  ASSERT_TRUE(Deliver(chat, "to b"));
  EXPECT_EQ(a.seen, "");
  EXPECT_EQ(b.seen, "to b");
  pcl::QuorvelClearStreamConsumerForCurrentChannel(&b);
  ASSERT_TRUE(Deliver(chat, "to nobody"));
  EXPECT_EQ(b.seen, "to b");
  // The consumer of one channel does not see the other channel's data.
  ASSERT_TRUE(pcl::QuorvelSetStreamConsumerForCurrentChannel(&a));
  ASSERT_TRUE(Deliver(config, "config data"));
  EXPECT_EQ(a.seen, "");
}

// Real transfers on worker threads, as the two workers run them.
class ChannelTransfers : public Sinks {
protected:
  fakeprovider::FakeProvider provider;

  // A new transport is made for each request, and a POST carries the body "{}". The calling
  // thread's channel and abort flag decide which sink and flag the transfer uses.
  static llm::HttpResponse Perform(const std::string& method, const std::string& url) {
    llm::HttpRequest request;
    request.method = method;
    request.url = url;
    if (method == "POST") request.body = "{}";
    llm::pixinsight::PixInsightHttpTransport transport;
    return transport.Perform(request);
  }
};

// Both workers wait on one shared future so their transfers overlap. Replies arrive in small drips
// of 97 and 89 bytes, and the chat ones are chunked on even rounds. Each body ends with its round
// number, so a body from the other channel or another round counts as a mismatch.
TEST_F(ChannelTransfers, TwoWorkersOnTheirOwnChannelsGetTheirOwnBodies) {
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    fakeprovider::Reply a;
    a.body = std::string(3000, 'a') + std::to_string(i);
    a.dripBytes = 97;
    a.chunked = i % 2 == 0;
    provider.Enqueue(a, "/chat");
    fakeprovider::Reply b;
    b.body = std::string(5000, 'b') + std::to_string(i);
    b.dripBytes = 89;
    provider.Enqueue(b, "/config");
  }
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  auto worker = [&](QuorvelDownloadChannel channel, const std::string& method, const std::string& path, char fill,
                    size_t size) {
    QuorvelScopedDownloadChannel scope(channel);
    start.wait();
    int mismatches = 0;
    for (int i = 0; i < kRounds; ++i) {
      llm::HttpResponse r = Perform(method, provider.Url(path));
      if (r.failed || r.status != 200 || r.body != std::string(size, fill) + std::to_string(i)) ++mismatches;
    }
    return mismatches;
  };
  auto chatRun = std::async(std::launch::async, worker, QuorvelDownloadChannel::Chat, "POST", "/chat", 'a', 3000);
  auto configRun =
      std::async(std::launch::async, worker, QuorvelDownloadChannel::Configuration, "GET", "/config", 'b', 5000);
  go.set_value();
  EXPECT_EQ(chatRun.get(), 0);
  EXPECT_EQ(configRun.get(), 0);
  // Each queued reply was requested once, 20 per worker.
  EXPECT_EQ(provider.Requests().size(), size_t(2 * kRounds));
}

TEST_F(ChannelTransfers, AbortEndsAStalledTransferThatReceivesNothing) {
  // In one case the reply stalls before its headers; in the other it sends the headers and then no
  // body byte. Either way the transfer receives nothing, so only an abort check made while nothing
  // arrives can end it.
  for (bool stallBeforeHeaders : {true, false}) {
    fakeprovider::FakeProvider stalling;
    fakeprovider::Reply reply;
    reply.body = "never sent";
    reply.stallBeforeHeaders = stallBeforeHeaders;
    reply.stallAfterBytes = stallBeforeHeaders ? -1 : 0;
    stalling.Enqueue(reply);
    std::atomic<bool> cancel{false};
    auto run = std::async(std::launch::async, [&] {
      QuorvelScopedDownloadChannel scope(QuorvelDownloadChannel::Configuration);
      pcl::QuorvelSetThreadDownloadAbortFlag(&cancel);
      llm::HttpResponse r = Perform("GET", stalling.Url("/v1/models"));
      pcl::QuorvelSetThreadDownloadAbortFlag(nullptr);
      return r;
    });
    // The flag is set only after the provider has the request, so the abort hits a transfer
    // already under way.
    ASSERT_TRUE(stalling.WaitForRequests(1));
    cancel = true;
    // Guard only: a transfer that ignores the flag would otherwise hang the suite.
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      stalling.ReleaseStalls();
      ADD_FAILURE() << "the aborted transfer did not end";
    }
    // The aborted transfer reports failure with an error message and no body.
    llm::HttpResponse r = run.get();
    EXPECT_TRUE(r.failed) << "stall before headers: " << stallBeforeHeaders;
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.body, "");
  }
}

// With the flag already set, the first callback refuses, so no byte of the body is kept.
TEST_F(ChannelTransfers, AbortFlagSetBeforeTheTransferStopsItAtTheFirstCallback) {
  std::atomic<bool> cancel{true};
  pcl::QuorvelSetThreadDownloadAbortFlag(&cancel);
  llm::HttpResponse r = Perform("POST", provider.Url("/v1/chat/completions"));
  pcl::QuorvelSetThreadDownloadAbortFlag(nullptr);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.body, "");
}

} // namespace
