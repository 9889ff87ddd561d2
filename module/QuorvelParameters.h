// The five placeholder parameters of the Quorvel process. Nothing in the
// module reads their values; they give instances a parameter set that the
// host handles like any other process's.
#pragma once
#include <pcl/MetaParameter.h>

namespace pcl {

class QuorvelParameterOne : public MetaFloat {
public:
  // Sets TheQuorvelParameterOneParameter; `process` must not be null.
  explicit QuorvelParameterOne(MetaProcess* process);
  ~QuorvelParameterOne() override;
  IsoString Id() const override;
  double DefaultValue() const override;
  double MinimumValue() const override;
  double MaximumValue() const override;
  int Precision() const override;
};

class QuorvelParameterTwo : public MetaInt32 {
public:
  explicit QuorvelParameterTwo(MetaProcess* process);
  ~QuorvelParameterTwo() override;
  IsoString Id() const override;
  double DefaultValue() const override;
  double MinimumValue() const override;
  double MaximumValue() const override;
};

class QuorvelParameterThree : public MetaBoolean {
public:
  explicit QuorvelParameterThree(MetaProcess* process);
  ~QuorvelParameterThree() override;
  IsoString Id() const override;
  bool DefaultValue() const override;
};

class QuorvelParameterFour : public MetaEnumeration {
public:
  enum { FirstItem, SecondItem, ThirdItem, NumberOfItems };

  explicit QuorvelParameterFour(MetaProcess* process);
  ~QuorvelParameterFour() override;
  IsoString Id() const override;
  size_type NumberOfElements() const override;
  // "FirstItem" for every index but 1 and 2, so no index fails.
  IsoString ElementId(size_type index) const override;
  // The index itself.
  int ElementValue(size_type index) const override;
  size_type DefaultValueIndex() const override;
};

class QuorvelParameterFive : public MetaString {
public:
  explicit QuorvelParameterFive(MetaProcess* process);
  ~QuorvelParameterFive() override;
  IsoString Id() const override;
  size_type MinLength() const override;
};

// Non-owning; set by the constructors, cleared by the destructors (the
// process owns the parameters through the meta-object tree).
extern QuorvelParameterOne* TheQuorvelParameterOneParameter;
extern QuorvelParameterTwo* TheQuorvelParameterTwoParameter;
extern QuorvelParameterThree* TheQuorvelParameterThreeParameter;
extern QuorvelParameterFour* TheQuorvelParameterFourParameter;
extern QuorvelParameterFive* TheQuorvelParameterFiveParameter;

} // namespace pcl
