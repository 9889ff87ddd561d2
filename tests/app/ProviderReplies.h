// Scripted replies of the local test provider for the host program's tests.
#pragma once
#include <FakeProvider.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace apptest {

// A streamed chat completion: one event per piece, the last with "stop",
// then "[DONE]". `stallAfterPieces` >= 0 holds the stream after that many
// events until the provider releases its stalls.
inline fakeprovider::Reply StreamReply(const std::vector<std::string>& pieces, int stallAfterPieces = -1) {
  using nlohmann::json;
  fakeprovider::Reply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}};
  reply.chunked = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (int(i) == stallAfterPieces) reply.stallAfterBytes = long(reply.body.size());
    const json finish = i + 1 == pieces.size() ? json("stop") : json(nullptr);
    reply.body += "data: " +
                  json{{"object", "chat.completion.chunk"},
                       {"choices", json::array({{{"index", 0}, {"delta", {{"content", pieces[i]}}}, {"finish_reason", finish}}})}}
                      .dump() +
                  "\n\n";
  }
  reply.body += "data: [DONE]\n\n";
  return reply;
}

// An error reply with the provider's message.
inline fakeprovider::Reply ErrorReply(int status, const std::string& message) {
  fakeprovider::Reply reply;
  reply.status = status;
  reply.body = nlohmann::json{{"error", {{"message", message}}}}.dump();
  return reply;
}

} // namespace apptest
