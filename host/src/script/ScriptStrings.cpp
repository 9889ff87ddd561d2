/*
 * Converts text between the host's UTF-16 strings and the engine's byte form, and pushes or reads
 * JavaScript strings through these two conversions.
 */
#include "ScriptStrings.h"

namespace host::script {

std::string ToEngineBytes(const pcl::String& text) {
  std::string out;
  // Each UTF-16 unit takes at most three bytes, so this reserve is enough for the whole result.
  out.reserve(text.Length() * 3);
  for (char16_t u : text) {
    const unsigned c = u;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      // Units from 0x800 up, surrogates included, take three bytes: U+20AC gives E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

pcl::String FromEngineBytes(const char* bytes, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string out;
  out.reserve(length);
  std::size_t i = 0;
  while (i < length) {
    const unsigned b = p[i];
    unsigned extra = 0;
    unsigned cp = 0;
    unsigned minimum = 0;
    if (b < 0x80) {
      out += char16_t(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      // Four-byte leads are accepted so that standard UTF-8 above U+FFFF also decodes.
      extra = 3, cp = b & 0x07, minimum = 0x10000;
    } else {
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (unsigned k = 1; ok && k <= extra; ++k) {
      // A sequence cut short by the end of input, or a byte that is not 10xxxxxx, fails the whole
      // sequence.
      if (i + k >= length || (p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms are rejected: C0 80 builds 0, below the minimum of 0x80, so it gives U+FFFD.
    // Only the lead byte is consumed, so the 80 then gives a second U+FFFD.
    if (!ok || cp < minimum || cp > 0x10FFFF) {
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    // U+1F600 leaves 0xF600 after the subtraction and splits into D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += extra + 1;
  }
  return pcl::String(std::move(out));
}

void PushString(duk_context* ctx, const pcl::String& text) {
  const std::string bytes = ToEngineBytes(text);
  duk_push_lstring(ctx, bytes.data(), bytes.size());
}

pcl::String GetString(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  // Non-strings go through the safe variant, which replaces the value at the index with its string
  // form.
  const char* bytes = duk_is_string(ctx, index) ? duk_get_lstring(ctx, index, &length)
                                                 : duk_safe_to_lstring(ctx, index, &length);
  return bytes ? FromEngineBytes(bytes, length) : pcl::String();
}

} // namespace host::script
