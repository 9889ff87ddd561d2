#include "TerminalText.h"

#include <cstdarg>
#include <vector>

namespace {

void AppendEscape(std::string& out, const char* form, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, form, value);
  out += text;
}

// Length of the well-formed UTF-8 sequence at `i` (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t SequenceLength(std::string_view s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  auto continuation = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return continuation(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    const unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0)) return 0;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    const unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

// Length of the SGR sequence (ESC [ parameters m) at `i`, or 0.
size_t SGRLength(std::string_view s, size_t i) {
  if (s.compare(i, 2, "\x1b[") != 0) return 0;
  for (size_t k = i + 2; k < s.size(); ++k) {
    if (s[k] == 'm') return k + 1 - i;
    if (!(s[k] >= '0' && s[k] <= '9') && s[k] != ';') return 0;
  }
  return 0;
}

} // namespace

std::string ConsoleLineText(std::string_view utf8, bool colours) {
  // The module's coloured lines start with a colour code; any other line may
  // quote a provider's text (an error, a debug line) and is escaped whole.
  if (SGRLength(utf8, 0) == 0) return TerminalText(utf8);
  std::string out;
  out.reserve(utf8.size());
  size_t plain = 0;  // start of the text not yet written
  for (size_t i = 0; i < utf8.size(); ++i) {
    const size_t n = utf8[i] == '\x1b' ? SGRLength(utf8, i) : 0;
    if (n == 0) continue;
    out += TerminalText(utf8.substr(plain, i - plain));
    if (colours) out.append(utf8, i, n);
    i += n - 1;
    plain = i + 1;
  }
  out += TerminalText(utf8.substr(plain));
  return out;
}

std::string TerminalText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const size_t n = SequenceLength(utf8, i);
    if (n == 0 || (n == 1 && ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F))) {
      AppendEscape(out, "\\x%02x", b);
      ++i;
    } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // U+0080 to U+009F: C1 controls, CSI (U+009B) among them.
      AppendEscape(out, "\\u%04x", static_cast<unsigned char>(utf8[i + 1]));
      i += 2;
    } else {
      out.append(utf8, i, n);
      i += n;
    }
  }
  return out;
}

void WriteTerminal(std::FILE* stream, std::string_view utf8) {
  const std::string text = TerminalText(utf8);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void PrintTerminal(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::vector<char> text(size_t(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    WriteTerminal(stream, std::string_view(text.data(), size_t(length)));
  }
  va_end(args);
}

std::string TerminalLine(std::string_view utf8) {
  std::string out;
  for (const char c : TerminalText(utf8)) {
    if (c == '\n' || c == '\t')
      AppendEscape(out, "\\x%02x", static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}
