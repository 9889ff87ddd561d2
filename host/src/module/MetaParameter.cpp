/*
 * Parameter metadata: every parameter is created as a child of a process. The numeric types report
 * the range of their storage type as doubles.
 */
#include <pcl/Exception.h>
#include <pcl/MetaParameter.h>
#include <pcl/MetaProcess.h>

#include <limits>

namespace pcl {

namespace {

MetaObject* RequireProcess(MetaProcess* process) {
  // Checked in the base-class initializer, before MetaObject is constructed.
  if (process == nullptr) throw Error("MetaParameter: No parent process - illegal MetaParameter instantiation.");
  return process;
}

} // namespace

MetaParameter::MetaParameter(MetaProcess* process) : MetaObject(RequireProcess(process)) {}
MetaParameter::~MetaParameter() = default;

MetaFloat::~MetaFloat() = default;
// lowest() is the most negative finite float, not the smallest positive one.
double MetaFloat::MinimumValue() const { return std::numeric_limits<float>::lowest(); }
double MetaFloat::MaximumValue() const { return std::numeric_limits<float>::max(); }

MetaInt32::~MetaInt32() = default;
double MetaInt32::MinimumValue() const { return std::numeric_limits<int32>::min(); }
double MetaInt32::MaximumValue() const { return std::numeric_limits<int32>::max(); }

MetaBoolean::~MetaBoolean() = default;
MetaEnumeration::~MetaEnumeration() = default;
MetaString::~MetaString() = default;

} // namespace pcl
