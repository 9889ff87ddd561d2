// Read-only global settings of the host application.
#pragma once
#include <pcl/String.h>

namespace pcl {

class PixInsightSettings {
public:
  // "Application/ConfigDirectory", "Application/BaseDirectory",
  // "Application/HomeDirectory", ... An unknown id reads as an empty text.
  static String GlobalString(const IsoString& id);
};

} // namespace pcl
