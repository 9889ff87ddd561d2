// Text crossing the boundary of the JavaScript engine. Duktape keeps strings
// as CESU-8: every UTF-16 code unit, surrogates included, is its own 1- to
// 3-byte sequence, so that JavaScript sees the same code units as the host.
#pragma once
#include <string>

#include <duktape.h>

#include <pcl/String.h>

namespace host::script {

// CESU-8 bytes of the UTF-16 text (lone surrogates survive unchanged).
std::string ToEngineBytes(const pcl::String& text);
// UTF-16 text of engine bytes: CESU-8 sequences give their code units, 4-byte
// UTF-8 sequences a surrogate pair; malformed bytes become U+FFFD.
pcl::String FromEngineBytes(const char* bytes, std::size_t length);

// Pushes the text as a JavaScript string. May throw a Duktape error (out of memory).
void PushString(duk_context* ctx, const pcl::String& text);
// The string at the index, or the text of ToString() for any other value
// (never throws: errors while converting give an empty text).
pcl::String GetString(duk_context* ctx, duk_idx_t index);

} // namespace host::script
