/*
 * Reports a fixed version and codename; AsString gives "PixInsight Core 1.9.3-1", with "
 * (Lockhart)" appended when the codename is asked for.
 */
#include <pcl/PixInsightVersion.h>

#include <host/Faults.h>

namespace pcl {

int PixInsightVersion::Major() { return 1; }
int PixInsightVersion::Minor() { return 9; }
int PixInsightVersion::Release() { return 3; }
int PixInsightVersion::Build() { return 1; }
String PixInsightVersion::Codename() { return "Lockhart"; }

String PixInsightVersion::AsString(bool withCodename) {
  host::CheckFault("PixInsightVersion::AsString");
  String s = String::Format("PixInsight Core %d.%d.%d-%d", Major(), Minor(), Release(), Build());
  if (withCodename) s += " (" + Codename() + ")";
  return s;
}

} // namespace pcl
