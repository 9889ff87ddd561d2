/*
 * Derives five facts about an image, each a value paired with the evidence behind it: its kind
 * from FITS IMAGETYP, its frame kind, whether it looks linear or stretched, its role (starless,
 * stars-only or background model) and its lineage. QuorvelDeriveImageMetadata runs them in a fixed
 * order because frame kind reads the kind and lineage reads the role. Role tests work on lowercase
 * ASCII tokens split from the view id, the file name and the history identifiers.
 * EmitDerivedMetadata gathers the inputs from the window, its FITS keywords and the view, then
 * writes each fact as a key line and a matching .evidence line.
 */
#include "context/QuorvelDerivedMetadata.h"

#include <initializer_list>

#include "context/ContextFITSCollectors.h"
#include "context/QuorvelPrivacy.h"

namespace pcl {

namespace {

// Case-sensitive UTF-16 substring search; callers pass case-folded text and lowercase words.
bool Contains(const String& text, const char16_t* word) { return text.Std().find(word) != std::u16string::npos; }

bool HistoryContainsAny(const Array<String>& names, std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates)
    if (QuorvelHistoryContainsExact(names, String(candidate))) return true;
  return false;
}

bool EqualsAny(const String& text, std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates)
    if (text == candidate) return true;
  return false;
}

QuorvelDerivedKey Key(const String& value, const String& evidence) { return QuorvelDerivedKey{value, evidence}; }

// Shared by the role test and the lineage choice; its order decides which process lineage names
// when several appear in history.
const std::initializer_list<const char*> kBackgroundRemoval = {"AutomaticBackgroundExtractor",
                                                                "DynamicBackgroundExtraction", "GraXpert"};

// The starless / stars-only test on the tokens of one source.
QuorvelDerivedKey RoleFromTokens(const Array<String>& tokens, const String& label) {
  if (QuorvelHasToken(tokens, "starless")) return Key("starless", label + " token=starless");
  // Accepts a single "starsonly" token (which "StarsOnly" yields, since case changes do not split
  // runs) or "star"/"stars" together with "only" anywhere in the list, e.g. "stars_only".
  if (QuorvelHasToken(tokens, "starsonly") ||
      ((QuorvelHasToken(tokens, "stars") || QuorvelHasToken(tokens, "star")) && QuorvelHasToken(tokens, "only")))
    return Key("stars", label + " token=stars-only");
  return QuorvelDerivedKey();
}

bool AnyScreenStretch(const View& view) {
  View::stf_list functions;
  view.GetScreenTransferFunctions(functions);
  for (const HistogramTransformation& f : functions)
    if (!f.IsIdentity()) return true;
  return false;
}

// Each fact becomes two lines, the key and the key with ".evidence" appended.
void EmitKey(ContextBuilder& builder, const char* key, const QuorvelDerivedKey& derived) {
  builder.Emit(key, derived.value);
  builder.Emit(IsoString(key) + ".evidence", derived.evidence);
}

} // namespace

Array<String> QuorvelTokenizeIdentifier(const String& text) {
  Array<String> tokens;
  std::u16string run;
  auto flush = [&]() {
    if (!run.empty()) tokens.Add(String(std::move(run)));
    run.clear();
  };
  // ASCII letters are lowercased by adding 32, digits are kept, and every other character,
  // non-ASCII included, ends a run: "M31_Starless-v2" gives m31, starless and v2.
  for (char16_t c : text.Std()) {
    if (c >= u'A' && c <= u'Z')
      run += char16_t(c + 32);
    else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
      run += c;
    else
      flush();
  }
  // Flushes the trailing run, which no separator has closed.
  flush();
  return tokens;
}

bool QuorvelHasToken(const Array<String>& tokens, const String& token) {
  // Folds the query so a mixed-case token such as "Starless" still matches the lowercase tokens.
  return tokens.Contains(token.CaseFolded());
}

bool QuorvelHistoryContainsExact(const Array<String>& names, const String& name) { return names.Contains(name); }

QuorvelDerivedKey QuorvelDeriveKindFromFits(const String& imageType) {
  if (imageType.IsEmpty()) return Key("Unknown", "fits.IMAGETYP missing");
  const String t = imageType.CaseFolded();
  const String evidence = "fits.IMAGETYP=" + imageType;
  // The test order decides overlaps: "Dark Flat" is Dark because dark is checked before flat, and
  // "Master Light" is Light.
  if (Contains(t, u"bias") || Contains(t, u"offset")) return Key("Bias", evidence);
  if (Contains(t, u"dark")) return Key("Dark", evidence);
  if (Contains(t, u"flat")) return Key("Flat", evidence);
  if (Contains(t, u"light") || Contains(t, u"science")) return Key("Light", evidence);
  return Key("Unknown", evidence + " (unrecognized)");
}

// Priority: the integration flags first, then an IMAGETYP naming both master and light or science,
// then any bias, dark or flat kind, even without "master" in it; Light and Unknown kinds give an
// empty result.
QuorvelDerivedKey QuorvelDeriveFrameKind(const QuorvelDerivedImageInputs& inputs, const QuorvelDerivedKey& kind) {
  if (inputs.isSubframe) return Key("subframe", "integration.is_subframe=true");
  if (inputs.isMasterLight) return Key("master_light", "integration.is_master_light=true");
  const String t = inputs.imageType.CaseFolded();
  if (Contains(t, u"master") && (Contains(t, u"light") || Contains(t, u"science")))
    return Key("master_light", "fits.IMAGETYP=" + inputs.imageType);
  const String k = kind.value.CaseFolded();
  if (k == "bias" || k == "dark" || k == "flat") return Key("master_calibration", "derived.kind=" + kind.value);
  return QuorvelDerivedKey();
}

QuorvelDerivedKey QuorvelDeriveLinearState(const QuorvelDerivedImageInputs& inputs) {
  const Array<String>& ids = inputs.historyProcessIds;
  // A stretch process anywhere in history wins over every other sign, including an active screen
  // stretch.
  if (HistoryContainsAny(ids, {"HistogramTransformation", "MaskedStretch", "ArcsinhStretch",
                               "GeneralizedHyperbolicStretch", "MultiscaleAdaptiveStretch"}))
    return Key("LikelyStretched", "history contains a stretch process");
  if (HistoryContainsAny(ids, {"CurvesTransformation", "ColorSaturation", "SCNR"}))
    return Key("LikelyStretched", "history contains a typically-nonlinear process");
  if (inputs.stfEnabled) return Key("LikelyLinear", "stf.enabled=true and no stretch processes in history");
  if (inputs.isMasterLight)
    return Key("LikelyLinear", "integration.is_master_light=true and no stretch processes in history");
  // Without stretches, STF or the master flag, a float light frame (not a subframe) still counts
  // as linear if it carries an object, a filter or colour.
  if (!inputs.isSubframe && QuorvelDeriveKindFromFits(inputs.imageType).value == "Light" && inputs.isFloatSample &&
      (inputs.hasObject || inputs.hasFilter || inputs.isColor))
    return Key("LikelyLinear", "float light image metadata with no stretch processes detected");
  return Key("Unknown", "no stretch processes in history and stf.enabled=false");
}

QuorvelDerivedKey QuorvelDeriveRole(const QuorvelDerivedImageInputs& inputs) {
  const Array<String> viewTokens = QuorvelTokenizeIdentifier(inputs.viewId);
  const Array<String> fileTokens = QuorvelTokenizeIdentifier(inputs.fileName);
  Array<Array<String>> identifierTokens;
  for (const String& identifier : inputs.historyIdentifiers)
    identifierTokens.Add(QuorvelTokenizeIdentifier(identifier));

  bool backgroundToken = QuorvelHasToken(viewTokens, "background") || QuorvelHasToken(fileTokens, "background");
  for (const Array<String>& tokens : identifierTokens) backgroundToken = backgroundToken || QuorvelHasToken(tokens, "background");
  // A background token in any source counts, but only together with a background-removal process
  // in history or as the creating process.
  if (backgroundToken && (HistoryContainsAny(inputs.historyProcessIds, kBackgroundRemoval) ||
                          EqualsAny(inputs.createdByProcess, kBackgroundRemoval)))
    return Key("background_model", "background token with background-removal history");

  // Sources are tried in order, view id, file name and then each history identifier, and the first
  // match wins.
  if (!inputs.viewId.IsEmpty()) {
    QuorvelDerivedKey role = RoleFromTokens(viewTokens, "view id");
    if (!role.value.IsEmpty()) return role;
  }
  if (!inputs.fileName.IsEmpty()) {
    QuorvelDerivedKey role = RoleFromTokens(fileTokens, "file name");
    if (!role.value.IsEmpty()) return role;
  }
  for (size_type i = 0; i < identifierTokens.Length(); ++i) {
    QuorvelDerivedKey role = RoleFromTokens(identifierTokens[i], "ImageIdentifier history");
    if (!role.value.IsEmpty()) {
      // Adds the identifier that matched, so the evidence shows which history entry named the
      // role.
      role.evidence += "=" + inputs.historyIdentifiers[i];
      return role;
    }
  }
  return QuorvelDerivedKey();
}

QuorvelDerivedKey QuorvelDeriveLineage(const QuorvelDerivedImageInputs& inputs, const QuorvelDerivedKey& role) {
  const Array<String>& ids = inputs.historyProcessIds;
  // Starless and stars-only images report only StarXTerminator as their lineage; without it they
  // get none, even when another process created them.
  if (role.value == "starless" || role.value == "stars") {
    if (QuorvelHistoryContainsExact(ids, "StarXTerminator"))
      return Key("StarXTerminator", "history contains StarXTerminator");
    if (inputs.createdByProcess == "StarXTerminator") return Key("StarXTerminator", "history.created_by_process");
    return QuorvelDerivedKey();
  }
  if (role.value == "background_model") {
    // Checks the removal processes in list order and reports the first one found in history.
    for (const char* name : kBackgroundRemoval)
      if (QuorvelHistoryContainsExact(ids, String(name))) return Key(name, String("history contains ") + name);
    if (EqualsAny(inputs.createdByProcess, kBackgroundRemoval))
      return Key(inputs.createdByProcess, "history.created_by_process");
    return QuorvelDerivedKey();
  }
  // Any other role falls back to the creating process when one is known.
  if (!inputs.createdByProcess.IsEmpty()) return Key(inputs.createdByProcess, "history.created_by_process");
  return QuorvelDerivedKey();
}

QuorvelDerivedImageMetadata QuorvelDeriveImageMetadata(const QuorvelDerivedImageInputs& inputs) {
  QuorvelDerivedImageMetadata m;
  m.kind = QuorvelDeriveKindFromFits(inputs.imageType);
  // Frame kind needs the kind and lineage needs the role, so these calls cannot be reordered.
  m.frameKind = QuorvelDeriveFrameKind(inputs, m.kind);
  m.linearState = QuorvelDeriveLinearState(inputs);
  m.role = QuorvelDeriveRole(inputs);
  m.lineage = QuorvelDeriveLineage(inputs, m.role);
  return m;
}

void EmitDerivedMetadata(ContextBuilder& builder, const ImageWindow& window, const View& view,
                         const Array<String>& historyProcessIds, const Array<String>& historyIdentifiers,
                         bool isSubframe, bool isMasterLight, const String& createdByProcess) {
  if (window.IsNull() || view.IsNull()) return;
  try {
    QuorvelDerivedImageInputs inputs;
    inputs.viewId = String(view.Id());
    // A file path that cannot be read leaves the file name empty instead of ending the derivation.
    try {
      inputs.fileName = QuorvelPrivacy::ExtractFileName(window.FilePath());
    } catch (...) {
      inputs.fileName.Clear();
    }
    const FITSKeywordArray keywords = window.Keywords();
    inputs.imageType = ExtractFitsValueForDerivations(keywords, "IMAGETYP");
    inputs.historyProcessIds = historyProcessIds;
    inputs.historyIdentifiers = historyIdentifiers;
    inputs.stfEnabled = AnyScreenStretch(view);
    inputs.isSubframe = isSubframe;
    inputs.isMasterLight = isMasterLight;
    inputs.createdByProcess = createdByProcess;
    // OBJECT or OBJNAME counts as an object, and FILTER or FILTNAM as a filter.
    inputs.hasObject = !ExtractFitsValueForDerivations(keywords, "OBJECT").IsEmpty() ||
                       !ExtractFitsValueForDerivations(keywords, "OBJNAME").IsEmpty();
    inputs.hasFilter = !ExtractFitsValueForDerivations(keywords, "FILTER").IsEmpty() ||
                       !ExtractFitsValueForDerivations(keywords, "FILTNAM").IsEmpty();
    const ImageVariant image = view.Image();
    // Without an image, the sample format and colour flags keep the values the inputs struct
    // starts with.
    if (!image.IsNull()) {
      inputs.isFloatSample = image.IsFloatSample();
      inputs.isColor = image.IsColor();
    }

    const QuorvelDerivedImageMetadata m = QuorvelDeriveImageMetadata(inputs);
    // Kind and linear state are always written; the other three only when they have a value.
    EmitKey(builder, "derived.kind", m.kind);
    EmitKey(builder, "derived.linear_state", m.linearState);
    if (!m.frameKind.value.IsEmpty()) EmitKey(builder, "derived.frame_kind", m.frameKind);
    if (!m.role.value.IsEmpty()) EmitKey(builder, "derived.role", m.role);
    if (!m.lineage.value.IsEmpty()) EmitKey(builder, "derived.lineage", m.lineage);
  } catch (...) {
    // A derived fact is a convenience: a host error ends the derivation quietly.
  }
}

} // namespace pcl
