#include "module/QuorvelHash.h"

namespace pcl {

uint64 QuorvelFNV1a64(std::string_view bytes) {
  uint64 h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

String QuorvelHex64(uint64 value) { return String::Format("0x%016llX", static_cast<unsigned long long>(value)); }

String QuorvelFNV1a64Hex(std::string_view utf8) { return QuorvelHex64(QuorvelFNV1a64(utf8)); }

String QuorvelFNV1a64Hex(const String& text) { return QuorvelFNV1a64Hex(std::string_view(text.ToUTF8().Std())); }

} // namespace pcl
