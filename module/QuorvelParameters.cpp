#include "module/QuorvelParameters.h"

namespace pcl {

QuorvelParameterOne* TheQuorvelParameterOneParameter = nullptr;
QuorvelParameterTwo* TheQuorvelParameterTwoParameter = nullptr;
QuorvelParameterThree* TheQuorvelParameterThreeParameter = nullptr;
QuorvelParameterFour* TheQuorvelParameterFourParameter = nullptr;
QuorvelParameterFive* TheQuorvelParameterFiveParameter = nullptr;

namespace {

// A destroyed parameter must not stay reachable: instances read defaults
// through these pointers.
template <class T>
void Forget(T*& pointer, const T* object) {
  if (pointer == object) pointer = nullptr;
}

} // namespace

QuorvelParameterOne::QuorvelParameterOne(MetaProcess* process) : MetaFloat(process) {
  TheQuorvelParameterOneParameter = this;
}
QuorvelParameterOne::~QuorvelParameterOne() { Forget(TheQuorvelParameterOneParameter, this); }
IsoString QuorvelParameterOne::Id() const { return "sampleOne"; }
double QuorvelParameterOne::DefaultValue() const { return 0.0; }
double QuorvelParameterOne::MinimumValue() const { return 0.0; }
double QuorvelParameterOne::MaximumValue() const { return 1.0; }
int QuorvelParameterOne::Precision() const { return 3; }

QuorvelParameterTwo::QuorvelParameterTwo(MetaProcess* process) : MetaInt32(process) {
  TheQuorvelParameterTwoParameter = this;
}
QuorvelParameterTwo::~QuorvelParameterTwo() { Forget(TheQuorvelParameterTwoParameter, this); }
IsoString QuorvelParameterTwo::Id() const { return "sampleTwo"; }
double QuorvelParameterTwo::DefaultValue() const { return 1; }
double QuorvelParameterTwo::MinimumValue() const { return 1; }
double QuorvelParameterTwo::MaximumValue() const { return 100; }

QuorvelParameterThree::QuorvelParameterThree(MetaProcess* process) : MetaBoolean(process) {
  TheQuorvelParameterThreeParameter = this;
}
QuorvelParameterThree::~QuorvelParameterThree() { Forget(TheQuorvelParameterThreeParameter, this); }
IsoString QuorvelParameterThree::Id() const { return "sampleThree"; }
bool QuorvelParameterThree::DefaultValue() const { return false; }

QuorvelParameterFour::QuorvelParameterFour(MetaProcess* process) : MetaEnumeration(process) {
  TheQuorvelParameterFourParameter = this;
}
QuorvelParameterFour::~QuorvelParameterFour() { Forget(TheQuorvelParameterFourParameter, this); }
IsoString QuorvelParameterFour::Id() const { return "sampleFour"; }
size_type QuorvelParameterFour::NumberOfElements() const { return NumberOfItems; }

IsoString QuorvelParameterFour::ElementId(size_type index) const {
  switch (index) {
  case SecondItem: return "SecondItem";
  case ThirdItem: return "ThirdItem";
  default: return "FirstItem";
  }
}

int QuorvelParameterFour::ElementValue(size_type index) const { return int(index); }
size_type QuorvelParameterFour::DefaultValueIndex() const { return FirstItem; }

QuorvelParameterFive::QuorvelParameterFive(MetaProcess* process) : MetaString(process) {
  TheQuorvelParameterFiveParameter = this;
}
QuorvelParameterFive::~QuorvelParameterFive() { Forget(TheQuorvelParameterFiveParameter, this); }
IsoString QuorvelParameterFive::Id() const { return "sampleFive"; }
size_type QuorvelParameterFive::MinLength() const { return 0; }

} // namespace pcl
