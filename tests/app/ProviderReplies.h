// Scripted replies of the local test provider for the host program's tests.
#pragma once
#include <FakeProvider.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace apptest {

// One event of a streamed reply.
inline std::string Event(const nlohmann::json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// The event of a streamed chat completion that carries a piece of text;
// `finish` is its finish_reason (null while more follows).
inline std::string TextEvent(const std::string& text, const nlohmann::json& finish = nullptr) {
  using nlohmann::json;
  return Event({{"object", "chat.completion.chunk"},
                {"choices", json::array({{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", finish}}})}});
}

// A streamed chat completion: one event per piece, the last with "stop",
// then "[DONE]". `stallAfterPieces` >= 0 holds the stream after that many
// events until the provider releases its stalls.
inline fakeprovider::Reply StreamReply(const std::vector<std::string>& pieces, int stallAfterPieces = -1) {
  fakeprovider::Reply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}};
  reply.chunked = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (int(i) == stallAfterPieces) reply.stallAfterBytes = long(reply.body.size());
    reply.body += TextEvent(pieces[i], i + 1 == pieces.size() ? nlohmann::json("stop") : nlohmann::json(nullptr));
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
