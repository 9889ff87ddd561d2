// The process Quorvel: identity, description, icon, instances and command line.
#pragma once
#include <pcl/MetaProcess.h>

namespace pcl {

class QuorvelProcess : public MetaProcess {
public:
  // Registers with the module object (Error while none exists), sets
  // TheQuorvelProcess, then creates the five parameters in order.
  QuorvelProcess();
  ~QuorvelProcess() override;

  IsoString Id() const override;
  IsoString Category() const override;
  uint32 Version() const override;
  String Description() const override;
  IsoString IconImageSVG() const override;
  String IconImageSVGFile() const override;
  // TheQuorvelInterface: null while no interface object exists.
  ProcessInterface* DefaultInterface() const override;
  bool CanProcessCommandLines() const override;
  ProcessImplementation* Create() const override;
  // A copy of a QuorvelInstance; null for any other implementation.
  ProcessImplementation* Clone(const ProcessImplementation& source) const override;
  // Arguments: "--interface", "--help" and view ids (wildcards allowed).
  // Executes on each listed view at once, in order; opens the interface last
  // when asked; with no view and no "--interface", executes on the current
  // view. Raises Error for anything else (nothing is caught). Returns 0.
  // GUI thread.
  int ProcessCommandLine(const StringList& arguments) const override;
};

// Non-owning; set by the constructor, cleared by the destructor.
extern QuorvelProcess* TheQuorvelProcess;

} // namespace pcl
