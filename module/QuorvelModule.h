// The module object: answers the host's questions about the module file.
#pragma once
#include <pcl/MetaModule.h>

namespace pcl {

class QuorvelModule : public MetaModule {
public:
  // Becomes the module of this file; throws Error when one already exists.
  QuorvelModule();

  const char* Version() const override;
  IsoString Name() const override;
  String Description() const override;
  String Company() const override;
  String Author() const override;
  String Copyright() const override;
  String TradeMarks() const override;
  String OriginalFileName() const override;
  void GetReleaseDate(int& year, int& month, int& day) const override;
};

} // namespace pcl
