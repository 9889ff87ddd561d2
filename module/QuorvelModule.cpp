#include "module/QuorvelModule.h"

namespace pcl {

QuorvelModule::QuorvelModule() = default;

const char* QuorvelModule::Version() const { return "PIXINSIGHT_MODULE_VERSION_1.3.0.1064.eng.release"; }

IsoString QuorvelModule::Name() const { return "Quorvel"; }

String QuorvelModule::Description() const { return "Automated processing assistant for PixInsight."; }

String QuorvelModule::Company() const { return "Quorvel Project"; }

String QuorvelModule::Author() const { return "The Quorvel developers"; }

String QuorvelModule::Copyright() const { return "Copyright (c) 2026 The Quorvel developers"; }

String QuorvelModule::TradeMarks() const { return Company(); }

String QuorvelModule::OriginalFileName() const { return "Quorvel-pxm.so"; }

void QuorvelModule::GetReleaseDate(int& year, int& month, int& day) const {
  year = 2026;
  month = 6;
  day = 12;
}

} // namespace pcl
