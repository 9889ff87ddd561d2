// An ICC colour profile as raw bytes, with its description read from the
// profile's 'desc' tag (ICC v2 textDescriptionType or v4 multiLocalizedUnicode).
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

using ByteArray = Array<uint8>;

class ICCProfile {
public:
  ICCProfile() = default;
  explicit ICCProfile(const ByteArray& data) : data_(data) {}

  bool IsEmpty() const { return data_.IsEmpty(); }
  const ByteArray& ProfileData() const { return data_; }
  // The description in the given language and country (falls back to the
  // first record of a v4 profile); empty when the profile has none or is
  // malformed. Never throws.
  String Description(const char* language = "en", const char* country = "US") const;

private:
  ByteArray data_;
};

} // namespace pcl
