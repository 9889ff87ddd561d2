// An instance of the Quorvel process: the values of the five placeholder
// parameters. Executing it changes nothing; it points the user to the
// interface. GUI thread only.
#pragma once
#include <pcl/MetaParameter.h>
#include <pcl/ProcessImplementation.h>

namespace pcl {

class QuorvelInstance : public ProcessImplementation {
public:
  // Every value at its parameter's default; the process and its parameters
  // must exist (Error for a null process).
  explicit QuorvelInstance(const MetaProcess* process);
  QuorvelInstance(const QuorvelInstance& source);
  QuorvelInstance& operator=(const QuorvelInstance& source);

  // Copies the five values from another QuorvelInstance; any other
  // implementation leaves this one unchanged.
  void Assign(const ProcessImplementation& source) override;
  // Refuses complex-sample images with the reason
  // "Quorvel cannot be executed on complex images.".
  bool CanExecuteOn(const View& view, String& whyNot) const override;
  UndoFlags UndoMode(const View& view) const override;
  // Writes one console note for a real-sample image and returns true; false
  // (silently) for a complex image. The view is locked during the call and
  // unlocked on every exit, an exception included.
  bool ExecuteOn(View& view) override;
  bool CanExecuteGlobal(String& whyNot) const override;
  // Writes one console note pointing to the interface; returns true.
  bool ExecuteGlobal() override;
  // Address of the parameter's value (for sampleFive, of its first code unit
  // after making the text's storage this instance's own); null for a
  // parameter of another process.
  void* LockParameter(const MetaParameter* parameter, size_type tableRow) override;
  // sampleFive only: empties the text, then gives it `sizeOrLength` code
  // units for the host to fill. False for any other parameter.
  bool AllocateParameter(size_type sizeOrLength, const MetaParameter* parameter, size_type tableRow) override;
  // Length of sampleFive in UTF-16 code units; 0 for any other parameter.
  size_type ParameterLength(const MetaParameter* parameter, size_type tableRow) const override;

  float SampleOne() const { return sampleOne; }
  int32 SampleTwo() const { return sampleTwo; }
  bool SampleThree() const { return sampleThree != 0; }
  pcl_enum SampleFour() const { return sampleFour; }
  const String& SampleFive() const { return sampleFive; }

private:
  float sampleOne;
  int32 sampleTwo;
  pcl_bool sampleThree;
  pcl_enum sampleFour;
  String sampleFive;
};

} // namespace pcl
