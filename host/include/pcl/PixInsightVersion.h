// Version of the (stand-in) host platform.
#pragma once
#include <pcl/String.h>

namespace pcl {

class PixInsightVersion {
public:
  static int Major();
  static int Minor();
  static int Release();
  static int Build();
  static String Codename();
  // "PixInsight Core 1.9.3-1", followed by " (<codename>)" when asked.
  static String AsString(bool withCodename = true);
};

} // namespace pcl
