#include "module/QuorvelInstance.h"

#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/ImageVariant.h>
#include <pcl/StatusMonitor.h>
#include <pcl/View.h>

#include "module/QuorvelParameters.h"

namespace pcl {

namespace {

// Holds a view locked for reading and writing until the scope ends, however
// it ends.
class ViewLock {
public:
  explicit ViewLock(const View& view) : view_(view) { view_.Lock(true); }
  ~ViewLock() { view_.Unlock(true); }
  ViewLock(const ViewLock&) = delete;
  ViewLock& operator=(const ViewLock&) = delete;

private:
  const View& view_;
};

// Keeps a progress callback attached to an image for the scope only: the
// image outlives the callback, which lives on this call's stack.
class StatusAttachment {
public:
  StatusAttachment(const ImageVariant& image, StatusCallback& callback)
      : image_(image), previous_(image.SetStatusCallback(&callback)) {}
  ~StatusAttachment() { image_.SetStatusCallback(previous_); }
  StatusAttachment(const StatusAttachment&) = delete;
  StatusAttachment& operator=(const StatusAttachment&) = delete;

private:
  const ImageVariant& image_;
  StatusCallback* previous_;
};

bool IsSupportedRealFormat(const ImageVariant& image) {
  int bits = image.BitsPerSample();
  if (image.IsFloatSample()) return bits == 32 || bits == 64;
  return bits == 8 || bits == 16 || bits == 32;
}

void RequireParameters() {
  if (TheQuorvelParameterOneParameter == nullptr || TheQuorvelParameterTwoParameter == nullptr ||
      TheQuorvelParameterThreeParameter == nullptr || TheQuorvelParameterFourParameter == nullptr ||
      TheQuorvelParameterFiveParameter == nullptr)
    throw Error("QuorvelInstance: The Quorvel process parameters do not exist.");
}

} // namespace

QuorvelInstance::QuorvelInstance(const MetaProcess* process) : ProcessImplementation(process) {
  RequireParameters();
  sampleOne = float(TheQuorvelParameterOneParameter->DefaultValue());
  sampleTwo = int32(TheQuorvelParameterTwoParameter->DefaultValue());
  sampleThree = pcl_bool(TheQuorvelParameterThreeParameter->DefaultValue());
  sampleFour = 0;
  sampleFive = TheQuorvelParameterFiveParameter->DefaultValue();
}

QuorvelInstance::QuorvelInstance(const QuorvelInstance& source) : ProcessImplementation(source) { Assign(source); }

QuorvelInstance& QuorvelInstance::operator=(const QuorvelInstance& source) {
  Assign(source);
  return *this;
}

void QuorvelInstance::Assign(const ProcessImplementation& source) {
  const auto* x = dynamic_cast<const QuorvelInstance*>(&source);
  if (x == nullptr || x == this) return;
  sampleOne = x->sampleOne;
  sampleTwo = x->sampleTwo;
  sampleThree = x->sampleThree;
  sampleFour = x->sampleFour;
  sampleFive = x->sampleFive;
}

bool QuorvelInstance::CanExecuteOn(const View& view, String& whyNot) const {
  if (view.Image().IsComplexSample()) {
    whyNot = "Quorvel cannot be executed on complex images.";
    return false;
  }
  return true;
}

UndoFlags QuorvelInstance::UndoMode(const View&) const { return UndoFlag::PixelData; }

bool QuorvelInstance::ExecuteOn(View& view) {
  ViewLock lock(view);
  ImageVariant image = view.Image();
  if (image.IsComplexSample()) return false;

  StandardStatus status;
  StatusAttachment attachment(image, status);
  Console().EnableAbort();

  if (IsSupportedRealFormat(image))
    Console().WriteLn("<end><cbr>Quorvel: No image processing performed. Use the Quorvel interface for AI-assisted guidance.");
  return true;
}

bool QuorvelInstance::CanExecuteGlobal(String&) const { return true; }

bool QuorvelInstance::ExecuteGlobal() {
  Console().WriteLn("<end><cbr>Quorvel: Use the Quorvel interface for AI-assisted guidance.");
  return true;
}

void* QuorvelInstance::LockParameter(const MetaParameter* p, size_type) {
  if (p == nullptr) return nullptr;
  if (p == TheQuorvelParameterOneParameter) return &sampleOne;
  if (p == TheQuorvelParameterTwoParameter) return &sampleTwo;
  if (p == TheQuorvelParameterThreeParameter) return &sampleThree;
  if (p == TheQuorvelParameterFourParameter) return &sampleFour;
  if (p == TheQuorvelParameterFiveParameter) {
    // The host writes through this address: the text must not share storage
    // with any copy (the string type never shares, so this is its own).
    return sampleFive.Std().data();
  }
  return nullptr;
}

bool QuorvelInstance::AllocateParameter(size_type sizeOrLength, const MetaParameter* p, size_type) {
  if (p == nullptr || p != TheQuorvelParameterFiveParameter) return false;
  sampleFive.Clear();
  if (sizeOrLength > 0) sampleFive.Std().resize(sizeOrLength);
  return true;
}

size_type QuorvelInstance::ParameterLength(const MetaParameter* p, size_type) const {
  if (p == nullptr || p != TheQuorvelParameterFiveParameter) return 0;
  return sampleFive.Length();
}

} // namespace pcl
