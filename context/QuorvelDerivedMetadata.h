// Derived image facts: short judgements (frame kind, linear state, role,
// lineage) with the evidence they rest on, so the model need not infer them
// from scattered metadata. The rules are pure functions of
// QuorvelDerivedImageInputs; EmitDerivedMetadata gathers the inputs from the
// host and writes the "derived.*" lines.
#pragma once
#include <pcl/Array.h>
#include <pcl/ImageWindow.h>
#include <pcl/String.h>
#include <pcl/View.h>

#include "context/ContextBuilder.h"

namespace pcl {

struct QuorvelDerivedImageInputs {
  String viewId;
  String fileName;                  // file name of the window's path; empty when unsaved or unreadable
  String imageType;                 // IMAGETYP as normalised for derivations; empty when absent
  Array<String> historyProcessIds;  // process names of the history, newest first
  Array<String> historyIdentifiers; // ids set by ImageIdentifier steps, newest first
  bool stfEnabled = false;          // some screen transfer function is not the identity
  bool isSubframe = false;          // a single light subframe
  bool isMasterLight = false;       // a master light
  String createdByProcess;          // the process that created the image; may be empty
  bool hasObject = false;           // OBJECT, or else OBJNAME, has a value
  bool hasFilter = false;           // FILTER, or else FILTNAM, has a value
  bool isFloatSample = false;
  bool isColor = false;
};

// One judgement; an empty value means no judgement was made.
struct QuorvelDerivedKey {
  String value;
  String evidence;
};

struct QuorvelDerivedImageMetadata {
  QuorvelDerivedKey kind;
  QuorvelDerivedKey frameKind;
  QuorvelDerivedKey linearState;
  QuorvelDerivedKey role;
  QuorvelDerivedKey lineage;
};

// "Bias", "Dark", "Flat", "Light" or "Unknown" from the IMAGETYP text.
QuorvelDerivedKey QuorvelDeriveKindFromFits(const String& imageType);
// "subframe", "master_light", "master_calibration" or no judgement; `kind`
// is the result of QuorvelDeriveKindFromFits for the same inputs.
QuorvelDerivedKey QuorvelDeriveFrameKind(const QuorvelDerivedImageInputs& inputs, const QuorvelDerivedKey& kind);
// "LikelyStretched", "LikelyLinear" or "Unknown".
QuorvelDerivedKey QuorvelDeriveLinearState(const QuorvelDerivedImageInputs& inputs);
// "starless", "stars", "background_model" or no judgement.
QuorvelDerivedKey QuorvelDeriveRole(const QuorvelDerivedImageInputs& inputs);
// The tool that produced the image, given the role of QuorvelDeriveRole.
QuorvelDerivedKey QuorvelDeriveLineage(const QuorvelDerivedImageInputs& inputs, const QuorvelDerivedKey& role);
// All five judgements.
QuorvelDerivedImageMetadata QuorvelDeriveImageMetadata(const QuorvelDerivedImageInputs& inputs);

// Runs of ASCII letters and digits, lower-cased, in order; every other
// character ends a run.
Array<String> QuorvelTokenizeIdentifier(const String& text);
// Whether the token, lower-cased with the host's case mapping, is one of the tokens.
bool QuorvelHasToken(const Array<String>& tokens, const String& token);
// Whether one of the names equals `name` exactly (case-sensitive).
bool QuorvelHistoryContainsExact(const Array<String>& names, const String& name);

// Writes derived.kind and derived.linear_state with their evidence, then
// derived.frame_kind, derived.role and derived.lineage (each with evidence)
// when judged. Nothing for a null window or view; any host error ends it
// quietly, keeping the lines already written. GUI thread.
void EmitDerivedMetadata(ContextBuilder& builder, const ImageWindow& window, const View& view,
                         const Array<String>& historyProcessIds, const Array<String>& historyIdentifiers,
                         bool isSubframe, bool isMasterLight, const String& createdByProcess);

} // namespace pcl
