// The host's persistent key store. Every Read returns false and leaves the
// caller's variable untouched when the key is absent (or holds another type);
// Write and Remove throw Error when the store cannot be changed; removing an
// absent key succeeds.
#pragma once
#include <pcl/String.h>

namespace pcl {

class Settings {
public:
  static bool Read(const IsoString& key, String& value);
  static bool Read(const IsoString& key, double& value);
  static bool Read(const IsoString& key, bool& value);
  static bool Read(const IsoString& key, int32& value);
  static bool ReadI(const IsoString& key, int32& value) { return Read(key, value); }
  static bool Read(const IsoString& key, uint32& value);
  static bool ReadU(const IsoString& key, uint32& value) { return Read(key, value); }

  static void Write(const IsoString& key, const String& value);
  static void Write(const IsoString& key, const char* value) { Write(key, String(value)); }
  static void Write(const IsoString& key, double value);
  static void Write(const IsoString& key, bool value);
  static void Write(const IsoString& key, int32 value);
  static void WriteI(const IsoString& key, int32 value) { Write(key, value); }
  static void Write(const IsoString& key, uint32 value);
  static void WriteU(const IsoString& key, uint32 value) { Write(key, value); }

  static void Remove(const IsoString& key);
};

} // namespace pcl
