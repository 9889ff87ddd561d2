// FNV-1a 64 over the UTF-8 bytes of a text, written "0x%016llX". Identifies
// system-prompt versions, context blocks and debug-bundle files. Any thread.
#pragma once
#include <pcl/String.h>

#include <string_view>

namespace pcl {

uint64 QuorvelFNV1a64(std::string_view bytes);
String QuorvelFNV1a64Hex(const String& text);
String QuorvelFNV1a64Hex(std::string_view utf8);
// "0x" and exactly 16 upper-case hexadecimal digits, leading zeros kept.
String QuorvelHex64(uint64 value);

} // namespace pcl
