// Process parameters as the host sees them. Each parameter is a child of its
// process in the meta-object tree, in the order of construction. Instances
// keep the values; the host reaches them through the instance's
// LockParameter / AllocateParameter / ParameterLength protocol, with these
// storage types: MetaFloat a float, MetaInt32 an int32, MetaBoolean a
// pcl_bool (0 or 1), MetaEnumeration a pcl_enum (element index), MetaString
// an array of UTF-16 code units.
#pragma once
#include <pcl/MetaObject.h>
#include <pcl/String.h>

namespace pcl {

class MetaProcess;

using pcl_bool = int32;
using pcl_enum = uint32;

class MetaParameter : public MetaObject {
public:
  // Throws Error when `process` is null.
  explicit MetaParameter(MetaProcess* process);
  ~MetaParameter() override;

  virtual IsoString Id() const = 0;
  // Comma-separated identifiers the parameter was known by before.
  virtual IsoString Aliases() const { return IsoString(); }
  virtual String Description() const { return String(); }
  virtual String Comment() const { return String(); }
  virtual bool IsRequired() const { return false; }
  virtual bool IsReadOnly() const { return false; }
  virtual bool NeedsUnlocking() const { return false; }
  virtual bool NeedsValidation() const { return false; }
  // First process version that has the parameter.
  virtual uint32 FirstProcessVersion() const { return 0; }
  // Name of the value type ("float", "int32", "boolean", "enumeration", "string").
  virtual const char* TypeName() const = 0;
};

class MetaFloat : public MetaParameter {
public:
  using MetaParameter::MetaParameter;
  ~MetaFloat() override;
  virtual double DefaultValue() const { return 0; }
  virtual double MinimumValue() const;
  virtual double MaximumValue() const;
  // Decimal digits shown and written.
  virtual int Precision() const { return 3; }
  virtual bool ScientificNotation() const { return false; }
  const char* TypeName() const override { return "float"; }
};

class MetaInt32 : public MetaParameter {
public:
  using MetaParameter::MetaParameter;
  ~MetaInt32() override;
  virtual double DefaultValue() const { return 0; }
  virtual double MinimumValue() const;
  virtual double MaximumValue() const;
  const char* TypeName() const override { return "int32"; }
};

class MetaBoolean : public MetaParameter {
public:
  using MetaParameter::MetaParameter;
  ~MetaBoolean() override;
  virtual bool DefaultValue() const { return false; }
  const char* TypeName() const override { return "boolean"; }
};

class MetaEnumeration : public MetaParameter {
public:
  using MetaParameter::MetaParameter;
  ~MetaEnumeration() override;
  virtual size_type NumberOfElements() const = 0;
  virtual IsoString ElementId(size_type index) const = 0;
  virtual int ElementValue(size_type index) const = 0;
  virtual size_type DefaultValueIndex() const { return 0; }
  virtual IsoString ElementAliases() const { return IsoString(); }
  const char* TypeName() const override { return "enumeration"; }
};

class MetaString : public MetaParameter {
public:
  using MetaParameter::MetaParameter;
  ~MetaString() override;
  virtual String DefaultValue() const { return String(); }
  virtual size_type MinLength() const { return 0; }
  // 0: no maximum.
  virtual size_type MaxLength() const { return 0; }
  // Empty: any character.
  virtual String AllowedCharacters() const { return String(); }
  const char* TypeName() const override { return "string"; }
};

} // namespace pcl
