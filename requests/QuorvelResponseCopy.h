// What the chat worker keeps of a non-streaming reply: the copy exported as
// the debug bundle's response.json (QuorvelWorker::rawResponseJson) and the
// preview in the debug log. Pure; any thread.
#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <pcl/String.h>

namespace pcl {

// The indented copy may be at most this many times the received size, plus
// QuorvelResponseCopySlackBytes. Indenting adds two bytes per level to every
// element, so a reply of small values nested a few hundred levels deep (as
// deep as llm::kMaxReplyNesting lets through) would grow a hundredfold and
// more. Ordinary replies grow far less: a chat answer by under 1.5 times, a
// reply with per-token log probabilities (eight levels of small values) by
// about 3.6 times.
constexpr size_type QuorvelResponseCopyGrowthLimit = 4;
// Lets a small reply grow past QuorvelResponseCopyGrowthLimit times its
// size. The indented form is still refused when it would pass the bound, and
// indentation alone costs about 2 * depth * depth bytes along a chain nested
// `depth` levels: a 2.5 KB reply with a member nested 199 deep is kept as
// received.
constexpr size_type QuorvelResponseCopySlackBytes = 65536;

// `reply` serialised with an indent of 2 (nlohmann's dump(2): object keys
// sorted), empty when that fails. When that text would pass
// QuorvelResponseCopyGrowthLimit times `received`'s size plus
// QuorvelResponseCopySlackBytes, `received` (the bytes `reply` was parsed
// from, UTF-8) is kept as it is instead; the size is counted before any
// text is made. Never throws.
String QuorvelResponseCopyJson(const nlohmann::json& reply, const std::string& received);

// The first min(512, length) bytes of reply.dump() (compact), one character
// per byte, or "Unable to preview response." when that fails. Never holds
// the whole compact text. Never throws.
String QuorvelResponsePreview(const nlohmann::json& reply);

} // namespace pcl
