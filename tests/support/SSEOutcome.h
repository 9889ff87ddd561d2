// Everything the stream parser reports once a stream has been fed, in one
// value, so that runs of the same bytes cut into different chunks can be
// compared as a whole. Free of the test framework: the parser's fuzz target
// uses it too.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include <llm/SSEStreamParser.h>

namespace qvltest {

struct SSEOutcome {
  std::string content;
  std::string deltas; // every TakeDelta result, concatenated
  std::string finishReason;
  std::string errorMessage;
  bool complete = false;
  bool hasError = false;
  bool receivedAnyData = false;
  int64_t events = 0;
  int64_t dataEvents = 0;
  int promptTokens = -1;
  int completionTokens = -1;
  int totalTokens = -1;

  bool operator==(const SSEOutcome& o) const {
    return content == o.content && deltas == o.deltas && finishReason == o.finishReason &&
           errorMessage == o.errorMessage && complete == o.complete && hasError == o.hasError &&
           receivedAnyData == o.receivedAnyData && events == o.events && dataEvents == o.dataEvents &&
           promptTokens == o.promptTokens && completionTokens == o.completionTokens && totalTokens == o.totalTokens;
  }
};

// The parser's state at the end of a stream, with the deltas taken on the way.
inline SSEOutcome ReadOutcome(const llm::SSEStreamParser& parser, std::string deltas) {
  SSEOutcome out;
  out.content = parser.Content();
  out.deltas = std::move(deltas);
  out.finishReason = parser.FinishReason();
  out.errorMessage = parser.ErrorMessage();
  out.complete = parser.IsComplete();
  out.hasError = parser.HasError();
  out.receivedAnyData = parser.ReceivedAnyData();
  out.events = parser.EventsProcessed();
  out.dataEvents = parser.DataEventsProcessed();
  out.promptTokens = parser.PromptTokens();
  out.completionTokens = parser.CompletionTokens();
  out.totalTokens = parser.TotalTokens();
  return out;
}

inline std::ostream& operator<<(std::ostream& out, const SSEOutcome& o) {
  return out << "{content=\"" << o.content << "\" deltas=\"" << o.deltas << "\" finish=\"" << o.finishReason
             << "\" error=\"" << o.errorMessage << "\" complete=" << o.complete << " hasError=" << o.hasError
             << " any=" << o.receivedAnyData << " events=" << o.events << " dataEvents=" << o.dataEvents
             << " tokens=" << o.promptTokens << "/" << o.completionTokens << "/" << o.totalTokens << "}";
}

} // namespace qvltest
