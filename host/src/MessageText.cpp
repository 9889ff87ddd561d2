/*
 * Makes texts quoted in messages printable and bounded, cutting long ones only where no UTF-8
 * character is split.
 */
#include "MessageText.h"

#include <cstdio>

namespace host {

namespace {

constexpr std::size_t kMessageKeyBytes = 80;
constexpr std::size_t kMessageReasonBytes = 500;

} // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 characters survive; a tab becomes "\x09".
    if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CutForMessage(const std::string& text, std::size_t bytes) {
  if (bytes >= text.size()) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

std::string KeyForMessage(const std::string& key) {
  if (key.size() <= kMessageKeyBytes) return Printable(key);
  // The cut comes before escaping, and the length added is the whole key's.
  return Printable(CutForMessage(key, kMessageKeyBytes)) + "... (" + std::to_string(key.size()) + " bytes)";
}

std::string ReasonForMessage(const std::string& reason) {
  if (reason.size() <= kMessageReasonBytes) return reason;
  return CutForMessage(reason, kMessageReasonBytes) + "...";
}

} // namespace host
