// Faults of each kind, for callers that must tell the host's errors, its
// other exceptions, standard exceptions and anything else apart.
#include <gtest/gtest.h>

#include <stdexcept>

#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/Thread.h>

using namespace pcl;

namespace {

std::string Caught(host::FaultKind kind) {
  host::InjectFaultOfKind("Thread::Start", kind, "why");
  Thread thread;
  try {
    thread.Start();
  } catch (const Error& e) {
    return "Error: " + e.Message().ToStdString();
  } catch (const Exception& e) {
    return "Exception: " + e.Message().ToStdString();
  } catch (const std::exception& e) {
    return std::string("std: ") + e.what();
  } catch (...) {
    return "other";
  }
  return "nothing";
}

TEST(FaultKinds, EachKindReachesItsOwnHandler) {
  host::ClearFaults();
  EXPECT_EQ(Caught(host::FaultKind::HostError), "Error: why");
  EXPECT_EQ(Caught(host::FaultKind::HostException), "Exception: why");
  EXPECT_EQ(Caught(host::FaultKind::Standard), "std: why");
  EXPECT_EQ(Caught(host::FaultKind::Foreign), "other");
  // Armed once: the next start runs.
  Thread thread;
  EXPECT_NO_THROW(thread.Start());
  thread.Wait();
  EXPECT_EQ(host::FaultCallCount("Thread::Start"), 5);
  host::ClearFaults();
}

} // namespace
