// Derived image facts: the rule tables and their evidence, and the lines
// written for a window of the workspace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <host/Faults.h>
#include <host/Workspace.h>
#include <support/WorkspaceFixtures.h>

#include "CollectorTestSupport.h"
#include "context/QuorvelDerivedMetadata.h"

namespace {

using namespace pcl;

// A short conversion helper for readable EXPECT_EQ lines.
std::string S(const String& s) { return s.ToStdString(); }

// Builds a PCL string array from a brace list of names.
Array<String> Names(std::initializer_list<const char*> names) {
  Array<String> out;
  for (const char* n : names) out.Add(String(n));
  return out;
}

// IMAGETYP words map to a kind: OFFSET counts as Bias, "Dark Flat" as Dark, "Master Light" and
// "Science" as Light. An empty value reports "missing". An unknown word gives Unknown, and the
// evidence keeps the raw value with an "(unrecognized)" tag.
TEST(DerivedMetadata, KindFromImageType) {
  const struct {
    const char* imageType;
    const char* kind;
    const char* evidence;
  } cases[] = {
      {"", "Unknown", "fits.IMAGETYP missing"},
      {"Bias Frame", "Bias", "fits.IMAGETYP=Bias Frame"},
      {"OFFSET", "Bias", "fits.IMAGETYP=OFFSET"},
      {"Dark", "Dark", "fits.IMAGETYP=Dark"},
      {"Dark Flat", "Dark", "fits.IMAGETYP=Dark Flat"},
      {"FLAT", "Flat", "fits.IMAGETYP=FLAT"},
      {"Master Light", "Light", "fits.IMAGETYP=Master Light"},
      {"Science", "Light", "fits.IMAGETYP=Science"},
      {"Focus", "Unknown", "fits.IMAGETYP=Focus (unrecognized)"},
  };
  for (const auto& c : cases) {
    const QuorvelDerivedKey k = QuorvelDeriveKindFromFits(c.imageType);
    EXPECT_EQ(S(k.value), c.kind) << c.imageType;
    EXPECT_EQ(S(k.evidence), c.evidence) << c.imageType;
  }
}

// Frame kind precedence runs: the subframe flag, then the master-light flag, then a master word in
// IMAGETYP, then a calibration kind. The evidence names whichever source decided. A plain Light
// with no flags, or an empty type, yields neither value nor evidence.
TEST(DerivedMetadata, FrameKind) {
  const struct {
    const char* imageType;
    bool subframe, master;
    const char* value; // "" for none
    const char* evidence;
  } cases[] = {
      {"Light", true, true, "subframe", "integration.is_subframe=true"},
      {"Light", false, true, "master_light", "integration.is_master_light=true"},
      {"Master Light", false, false, "master_light", "fits.IMAGETYP=Master Light"},
      {"MASTERSCIENCE", false, false, "master_light", "fits.IMAGETYP=MASTERSCIENCE"},
      {"Dark Flat", false, false, "master_calibration", "derived.kind=Dark"},
      {"Bias", false, false, "master_calibration", "derived.kind=Bias"},
      {"Master Flat", false, false, "master_calibration", "derived.kind=Flat"},
      {"Light", false, false, "", ""},
      {"", false, false, "", ""},
  };
  for (const auto& c : cases) {
    QuorvelDerivedImageInputs in;
    in.imageType = c.imageType;
    in.isSubframe = c.subframe;
    in.isMasterLight = c.master;
    // The kind is derived from the same IMAGETYP and passed in, so calibration cases cite
    // "derived.kind=...".
    const QuorvelDerivedKey k = QuorvelDeriveFrameKind(in, QuorvelDeriveKindFromFits(in.imageType));
    EXPECT_EQ(S(k.value), c.value) << c.imageType;
    EXPECT_EQ(S(k.evidence), c.evidence) << c.imageType;
  }
}

// A stretch process in history wins even over an enabled STF. CurvesTransformation gives its own
// evidence, and the match is case-sensitive. Without one, the STF decides, then the master-light
// flag. A float light image that is not a subframe and has at least one of colour, object or
// filter is LikelyLinear. Every other case is Unknown with the stf.enabled=false evidence.
TEST(DerivedMetadata, LinearState) {
  const struct {
    std::vector<const char*> history;
    const char* imageType;
    bool stf, master, subframe, isFloat, object, filter, color;
    const char* value;
    const char* evidence;
  } cases[] = {
      {{"HistogramTransformation", "SCNR"}, "Light", true, true, false, true, true, true, true, "LikelyStretched",
       "history contains a stretch process"},
      {{"PixelMath", "MaskedStretch"}, "", false, false, false, false, false, false, false, "LikelyStretched",
       "history contains a stretch process"},
      {{"CurvesTransformation"}, "", true, false, false, false, false, false, false, "LikelyStretched",
       "history contains a typically-nonlinear process"},
      {{"histogramtransformation"}, "", false, false, false, false, false, false, false, "Unknown",
       "no stretch processes in history and stf.enabled=false"},
      {{}, "", true, false, false, false, false, false, false, "LikelyLinear",
       "stf.enabled=true and no stretch processes in history"},
      {{}, "", false, true, false, false, false, false, false, "LikelyLinear",
       "integration.is_master_light=true and no stretch processes in history"},
      {{}, "Light", false, false, false, true, false, false, true, "LikelyLinear",
       "float light image metadata with no stretch processes detected"},
      {{}, "Light", false, false, false, true, true, false, false, "LikelyLinear",
       "float light image metadata with no stretch processes detected"},
      {{}, "Light", false, false, false, true, false, true, false, "LikelyLinear",
       "float light image metadata with no stretch processes detected"},
      {{}, "Light", false, false, true, true, true, true, true, "Unknown",
       "no stretch processes in history and stf.enabled=false"},
      {{}, "Light", false, false, false, false, true, true, true, "Unknown",
       "no stretch processes in history and stf.enabled=false"},
      {{}, "Light", false, false, false, true, false, false, false, "Unknown",
       "no stretch processes in history and stf.enabled=false"},
      {{}, "Dark", false, false, false, true, true, true, true, "Unknown",
       "no stretch processes in history and stf.enabled=false"},
  };
  // An index labels each failure because the cases have no single name.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    QuorvelDerivedImageInputs in;
    for (const char* h : c.history) in.historyProcessIds.Add(String(h));
    in.imageType = c.imageType;
    in.stfEnabled = c.stf;
    in.isMasterLight = c.master;
    in.isSubframe = c.subframe;
    in.isFloatSample = c.isFloat;
    in.hasObject = c.object;
    in.hasFilter = c.filter;
    in.isColor = c.color;
    const QuorvelDerivedKey k = QuorvelDeriveLinearState(in);
    EXPECT_EQ(S(k.value), c.value) << "case " << i;
    EXPECT_EQ(S(k.evidence), c.evidence) << "case " << i;
  }
}

// Identifiers split on any non-alphanumeric character and are lowercased. camelCase is not split,
// so "BackgroundModel" stays one token. The non-ASCII byte in the last case also acts as a
// separator.
TEST(DerivedMetadata, Tokens) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"M31_Ha-Starless.xisf", {"m31", "ha", "starless", "xisf"}},
      {"BackgroundModel", {"backgroundmodel"}},
      {"", {}},
      {"__--..", {}},
      {"NGC 7000 stars_only", {"ngc", "7000", "stars", "only"}},
      {"Caf\xE9Stars", {"caf", "stars"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const String& t : QuorvelTokenizeIdentifier(String(c.text))) got.push_back(S(t));
    EXPECT_EQ(got, c.tokens) << c.text;
  }
  const Array<String> tokens = QuorvelTokenizeIdentifier("M31_Starless");
  // Token lookup ignores case but needs the whole token: "star" does not match "starless".
  EXPECT_TRUE(QuorvelHasToken(tokens, "STARLESS"));
  EXPECT_FALSE(QuorvelHasToken(tokens, "star"));
  // The exact history check is case-sensitive, unlike the process-name matching of the routing
  // flags.
  EXPECT_TRUE(QuorvelHistoryContainsExact(Names({"SCNR", "PixelMath"}), "PixelMath"));
  EXPECT_FALSE(QuorvelHistoryContainsExact(Names({"SCNR", "PixelMath"}), "pixelmath"));
}

// Role comes from the view id, then the file name, then ImageIdentifier history names. stars_only,
// starsonly and star_only all mean stars, but a bare "stars" does not. A background role needs
// background-removal history or a creator. In these cases, lineage from history appears only
// alongside a matching role, while a creator such as ChannelCombination gives lineage without one,
// and StarNet2 as creator gives none.
TEST(DerivedMetadata, RoleAndLineage) {
  const struct {
    const char* viewId;
    const char* fileName;
    std::vector<const char*> identifiers;
    std::vector<const char*> history;
    const char* createdBy;
    const char* role;
    const char* roleEvidence;
    const char* lineage;
    const char* lineageEvidence;
  } cases[] = {
      {"M31_stars_only", "", {}, {}, "", "stars", "view id token=stars-only", "", ""},
      {"M31_starsonly", "", {}, {}, "", "stars", "view id token=stars-only", "", ""},
      {"M31_star_only", "", {}, {}, "", "stars", "view id token=stars-only", "", ""},
      {"M31_stars", "", {}, {}, "", "", "", "", ""},
      {"bg", "M31_starless.xisf", {}, {}, "", "starless", "file name token=starless", "", ""},
      {"M31", "", {"Temp", "NGC7000_starless"}, {}, "", "starless",
       "ImageIdentifier history token=starless=NGC7000_starless", "", ""},
      {"background", "", {}, {"DynamicBackgroundExtraction"}, "", "background_model",
       "background token with background-removal history", "DynamicBackgroundExtraction",
       "history contains DynamicBackgroundExtraction"},
      {"background", "", {}, {"GraXpert", "AutomaticBackgroundExtractor"}, "", "background_model",
       "background token with background-removal history", "AutomaticBackgroundExtractor",
       "history contains AutomaticBackgroundExtractor"},
      {"bg", "m31_background.fits", {}, {}, "GraXpert", "background_model",
       "background token with background-removal history", "GraXpert", "history.created_by_process"},
      {"background", "", {}, {}, "", "", "", "", ""},
      {"BackgroundModel", "", {}, {"DynamicBackgroundExtraction"}, "", "", "", "", ""},
      {"M31_starless", "", {}, {"StarXTerminator"}, "", "starless", "view id token=starless", "StarXTerminator",
       "history contains StarXTerminator"},
      {"M31_starless", "", {}, {}, "StarXTerminator", "starless", "view id token=starless", "StarXTerminator",
       "history.created_by_process"},
      {"M31_starless", "", {}, {}, "StarNet2", "starless", "view id token=starless", "", ""},
      {"RGB", "", {}, {}, "ChannelCombination", "", "", "ChannelCombination", "history.created_by_process"},
      {"RGB", "", {}, {"StarXTerminator"}, "", "", "", "", ""},
      // The view id wins over the file name.
      {"M31_starless", "M31_stars_only.xisf", {}, {}, "", "starless", "view id token=starless", "", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    QuorvelDerivedImageInputs in;
    in.viewId = c.viewId;
    in.fileName = c.fileName;
    for (const char* id : c.identifiers) in.historyIdentifiers.Add(String(id));
    for (const char* h : c.history) in.historyProcessIds.Add(String(h));
    in.createdByProcess = c.createdBy;
    // Role and lineage are read from the combined result, not from separate derivation calls.
    const QuorvelDerivedImageMetadata m = QuorvelDeriveImageMetadata(in);
    EXPECT_EQ(S(m.role.value), c.role) << "case " << i;
    EXPECT_EQ(S(m.role.evidence), c.roleEvidence) << "case " << i;
    EXPECT_EQ(S(m.lineage.value), c.lineage) << "case " << i;
    EXPECT_EQ(S(m.lineage.evidence), c.lineageEvidence) << "case " << i;
  }
}

// The fixture supplies a live workspace for the emitter tests that need windows.
class DerivedMetadataEmit : public qvltest::WorkspaceTest {};

TEST_F(DerivedMetadataEmit, WritesTheJudgementsOfAWindow) {
  ImageVariant rgb = qvltest::MakeImage<FImage>(8, 6, 3, ColorSpace::RGB, [](int, int, int) { return 0.25f; });
  ImageWindow w = qvltest::OpenWindow(rgb, "M31_starless", "/data/secret/M31_starless.xisf");
  // IMAGETYP "Master Light" drives kind Light and frame kind master_light. A float RGB light with
  // OBJECT set makes the linear state LikelyLinear.
  w.SetKeywords({{"IMAGETYP", "'Master Light'"}, {"OBJECT", "'M 31'"}});
  ContextBuilder b;
  EmitDerivedMetadata(b, w, w.MainView(), Names({"StarXTerminator"}), Array<String>(), false, false, String());
  // Each judgement is followed by its evidence line in a fixed order. The window's directory path
  // appears in none of them.
  EXPECT_EQ(qvltest::Lines(b), (std::vector<std::string>{
                                   "derived.kind: Light",
                                   "derived.kind.evidence: fits.IMAGETYP=Master Light",
                                   "derived.linear_state: LikelyLinear",
                                   "derived.linear_state.evidence: float light image metadata with no stretch processes detected",
                                   "derived.frame_kind: master_light",
                                   "derived.frame_kind.evidence: fits.IMAGETYP=Master Light",
                                   "derived.role: starless",
                                   "derived.role.evidence: view id token=starless",
                                   "derived.lineage: StarXTerminator",
                                   "derived.lineage.evidence: history contains StarXTerminator",
                               }));
}

TEST_F(DerivedMetadataEmit, ScreenStretchAndFileName) {
  // The view id Image01 yields no tokens, so the role can only come from the file name.
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.1f), "Image01", "/home/u/stars_only.fits");
  // A non-empty STF list counts as enabled, which gives LikelyLinear. Empty frame kind and lineage
  // produce no lines at all.
  View::stf_list stf = {HistogramTransformation(0.5), HistogramTransformation(0.25)};
  w.MainView().SetScreenTransferFunctions(stf);
  ContextBuilder b;
  EmitDerivedMetadata(b, w, w.MainView(), Array<String>(), Array<String>(), false, false, String());
  EXPECT_EQ(qvltest::Lines(b), (std::vector<std::string>{
                                   "derived.kind: Unknown",
                                   "derived.kind.evidence: fits.IMAGETYP missing",
                                   "derived.linear_state: LikelyLinear",
                                   "derived.linear_state.evidence: stf.enabled=true and no stretch processes in history",
                                   "derived.role: stars",
                                   "derived.role.evidence: file name token=stars-only",
                               }));
}

TEST_F(DerivedMetadataEmit, NullTargetsAndHostErrors) {
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.1f), "Image02", "/x/M31_starless.fits");
  ContextBuilder none;
  // A null window or a null view each leave the builder untouched.
  EmitDerivedMetadata(none, ImageWindow(), w.MainView(), {}, {}, false, false, String());
  EmitDerivedMetadata(none, w, View(), {}, {}, false, false, String());
  EXPECT_TRUE(none.lines.IsEmpty());

  ContextBuilder withPath;
  // The view id Image02 gives no role, so "starless" here comes from the file name.
  EmitDerivedMetadata(withPath, w, w.MainView(), {}, {}, true, false, String());
  EXPECT_EQ(qvltest::LinesWithPrefix(withPath, "derived.role:"), std::vector<std::string>{"derived.role: starless"});

  // An unreadable file path only loses the file name (and the role it gave).
  host::InjectFault("ImageWindow::FilePath");
  ContextBuilder noPath;
  EmitDerivedMetadata(noPath, w, w.MainView(), {}, {}, true, false, String());
  // The frame kind line is still written under the same arguments.
  EXPECT_EQ(qvltest::LinesWithPrefix(noPath, "derived.frame_kind:"),
            std::vector<std::string>{"derived.frame_kind: subframe"});
  // The file-name role is gone.
  EXPECT_TRUE(qvltest::LinesWithPrefix(noPath, "derived.role").empty());

  // Any other host error ends the derivation quietly.
  host::InjectFault("ImageWindow::Keywords");
  ContextBuilder failed;
  // No exception escapes, and nothing is written.
  EXPECT_NO_THROW(EmitDerivedMetadata(failed, w, w.MainView(), {}, {}, false, false, String()));
  EXPECT_TRUE(failed.lines.IsEmpty());
  host::InjectFault("View::GetScreenTransferFunctions");
  // The failed builder is reused. It stays empty after the STF fault as well.
  EXPECT_NO_THROW(EmitDerivedMetadata(failed, w, w.MainView(), {}, {}, false, false, String()));
  EXPECT_TRUE(failed.lines.IsEmpty());
}

} // namespace
