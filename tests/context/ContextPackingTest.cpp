// Greedy packing of prepared images into the snapshot text and budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <host/Clock.h>

#include "context/ContextPacking.h"
#include "context/ContextRouting.h"
#include "context/ContextWindowCollectors.h"

namespace {

using namespace pcl;

// Fixed virtual time installed by the fixture, so the timestamp line that CollectCoreMetadata
// writes is the same on every run and kCore can be compared verbatim.
constexpr std::int64_t kClock = 1781237278123; // 2026-06-12T04:07:58.123Z

// Expected core metadata under the fixed clock: four key/value lines joined by "\n" with no
// trailing break, and every packed or raw text in these tests begins with it.
const std::string kCore = "core.context_format: flat_kv_v2\n"
                          "core.quorvel_version: 1.3.0+20260612T040758Z.b1064.g1cb68de\n"
                          "core.pixinsight_version: PixInsight Core 1.9.3-1\n"
                          "core.timestamp: 2026-06-12T04:07:58.123Z";

// Fixture for tests whose output includes the core lines; tests declared with plain TEST only call
// the line helpers and never read the clock.
class ContextPacking : public ::testing::Test {
protected:
  // Pinning the clock before each test keeps the core timestamp and CoreLength() constant, which
  // the exact-boundary budgets below rely on; TearDown hands the real clock back so later tests
  // are unaffected.
  void SetUp() override { host::SetVirtualClock(kClock); }
  void TearDown() override { host::UseRealClock(); }
};

// Builds context lines from pairs, converting each value from UTF-8 to UTF-16; empty keys or
// values are kept here so tests can check that the packer skips them.
Array<ContextLine> L(std::initializer_list<std::pair<const char*, std::string>> pairs) {
  Array<ContextLine> lines;
  for (const auto& p : pairs) lines.Add(ContextLine{String(p.first), String::UTF8ToUTF16(p.second)});
  return lines;
}

// Wraps lines into a section with the given id and priority; the id later appears in bookkeeping
// as "image:id".
ContextSection Section(const char* id, ContextSectionPriority priority, Array<ContextLine> lines) {
  ContextSection s;
  s.id = id;
  s.priority = priority;
  s.lines = std::move(lines);
  return s;
}

// An image whose floor is "id" plus an optional filler, and the given further sections.
PreparedImageContext Image(const char* id, bool active, std::vector<ContextSection> sections = {},
                           const std::string& floorFiller = "") {
  // The floor lines are copied into an "image_floor" section at Floor priority after the optional
  // filler is added, so that section and floorLines hold the same lines, and the extra sections
  // follow it in the given order.
  PreparedImageContext p;
  p.imageId = id;
  p.isActive = active;
  AddContextLine(p.floorLines, "id", String(id));
  if (!floorFiller.empty()) AddContextLine(p.floorLines, "floor.filler", String::UTF8ToUTF16(floorFiller));
  p.sections.Add(Section("image_floor", ContextSectionPriority::Floor, p.floorLines));
  for (ContextSection& s : sections) p.sections.Add(std::move(s));
  return p;
}

// Converts a String array to std::string so EXPECT_EQ can compare whole vectors and print them on
// failure.
std::vector<std::string> Strings(const Array<String>& a) {
  std::vector<std::string> out;
  for (const String& s : a) out.push_back(s.ToStdString());
  return out;
}

// Splits on '\n' only, so each element is one key/value line as the packer wrote it.
std::vector<std::string> TextLines(const String& text) {
  std::vector<std::string> out;
  for (const String& s : text.Split(u'\n')) out.push_back(s.ToStdString());
  return out;
}

// Exact match on a whole line, value included.
bool HasLine(const String& text, const std::string& line) {
  for (const std::string& l : TextLines(text))
    if (l == line) return true;
  return false;
}

// Matches a line starting with key followed directly by ':', so "a" does not match a line keyed
// "ab" or "a.b"; a line shorter than the key simply compares unequal.
bool HasKey(const String& text, const std::string& key) {
  for (const std::string& l : TextLines(text))
    if (l.compare(0, key.size() + 1, key + ":") == 0) return true;
  return false;
}

// Measures the core block as the builder writes it, so budgets are derived from real output rather
// than from kCore; call it only under the fixture's fixed clock.
size_t CoreLength() {
  ContextBuilder b;
  CollectCoreMetadata(b);
  return b.Text().Length();
}

// Ties kCore to CollectCoreMetadata, so a change to the core lines shows up here first rather than
// as a confusing failure in a golden text.
TEST_F(ContextPacking, CoreLinesUnderTheFixedClock) { EXPECT_EQ(CoreLength(), kCore.size()); }

// The limit applies to the whole text after appending, not to the block alone; a non-empty text
// gets one "\n" before the block, so "x: 0" (4) + 1 + 9 = 14 fits at 14 and fails at 13.
TEST(ContextPackingLines, TryAppendLinesAtTheLimit) {
  // The block "a: 1\nb: 2" is 9 units long.
  const struct {
    // Text before the call.
    const char* before;
    // Limit passed to TryAppendLines; kNoContextLimit disables the check.
    size_type limit;
    // Whether the block is expected to be accepted.
    bool fits;
    // Expected text afterwards; a rejected block leaves the text unchanged.
    const char* after;
  } cases[] = {
      {"", 9, true, "a: 1\nb: 2"},             // ends exactly at the limit
      {"", 8, false, ""},                      // one unit more than the limit
      {"", 0, false, ""},
      {"x: 0", 14, true, "x: 0\na: 1\nb: 2"}, // the "\n" before the block counts
      {"x: 0", 13, false, "x: 0"},
      {"x: 0", kNoContextLimit, true, "x: 0\na: 1\nb: 2"},
  };
  // Each case starts with fresh keys, so the noted keys reflect only this one call: both keys on
  // success, none on rejection.
  for (const auto& c : cases) {
    String text(c.before);
    EmittedContextKeys keys;
    const bool fitted = TryAppendLines(text, L({{"a", "1"}, {"b", "2"}}), String(), keys, c.limit);
    EXPECT_EQ(fitted, c.fits) << c.before << " " << c.limit;
    EXPECT_EQ(text.ToStdString(), c.after) << c.before << " " << c.limit;
    const std::vector<std::string> noted = c.fits ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{};
    EXPECT_EQ(Strings(keys.Keys()), noted);
  }
}

// Lines with an empty key ("" -> "x") or an empty value ("b" -> "") are dropped, and the prefix is
// prepended to every written key.
TEST(ContextPackingLines, TryAppendLinesSkipsEmptyAndRepeatedKeys) {
  String text;
  EmittedContextKeys keys;
  const String prefix("workspace.image.0.");
  ASSERT_TRUE(TryAppendLines(text, L({{"a", "1"}, {"a", "2"}, {"", "x"}, {"b", ""}}), prefix, keys, kNoContextLimit));
  // Duplicates inside one block both stay.
  EXPECT_EQ(text.ToStdString(), "workspace.image.0.a: 1\nworkspace.image.0.a: 2");

  // A key an earlier block wrote is skipped; a block left with nothing counts
  // as fitted and changes nothing, even against a zero limit.
  const String before = text;
  // The only line repeats the already written key "workspace.image.0.a", so the block becomes
  // empty and is accepted even with limit 0, without a "\n" being added.
  EXPECT_TRUE(TryAppendLines(text, L({{"a", "3"}}), prefix, keys, 0));
  EXPECT_EQ(text, before);
  // The skipped repeat added no key to the set.
  EXPECT_EQ(keys.Keys().Length(), 2u);

  // The comparison is on the full key: the same key under another prefix is new.
  ASSERT_TRUE(TryAppendLines(text, L({{"a", "4"}, {"A", "5"}}), String(), keys, kNoContextLimit));
  // "a" is new because the earlier key carried the prefix, and "A" is new because keys compare
  // case-sensitively.
  EXPECT_EQ(TextLines(text), (std::vector<std::string>{"workspace.image.0.a: 1", "workspace.image.0.a: 2", "a: 4",
                                                      "A: 5"}));

  // A rejected block notes none of its keys.
  EXPECT_FALSE(TryAppendLines(text, L({{"c", "6"}}), String(), keys, text.Length()));
  // The limit equalled the current length, so any addition, even "\n", overflows; the rejected key
  // stays unnoted, which lets the same block be written by the unlimited call that follows.
  EXPECT_FALSE(keys.Contains("c"));
  EXPECT_TRUE(TryAppendLines(text, L({{"c", "6"}}), String(), keys, kNoContextLimit));
}

// The estimate counts only lines that would be written: "a: 1" is 4, and in the larger block "" ->
// "skip" and "c" -> "" are skipped, leaving "a: 1" (4) + "\n" (1) + "bb: 22" (6) = 11.
TEST(ContextPackingLines, SmallHelpers) {
  EXPECT_EQ(EstimateSerializedLinesLength(L({})), 0u);
  EXPECT_EQ(EstimateSerializedLinesLength(L({{"a", "1"}})), 4u);
  EXPECT_EQ(EstimateSerializedLinesLength(L({{"a", "1"}, {"", "skip"}, {"bb", "22"}, {"c", ""}})), 4u + 1 + 6);
  EXPECT_EQ(JoinImageIds(Array<String>{}).ToStdString(), "");
  // Ids are joined with a bare comma and taken as they are, so an id containing a space stays
  // intact.
  EXPECT_EQ(JoinImageIds(Array<String>{"Ha", "M31", "x y"}).ToStdString(), "Ha,M31,x y");
  // Section ids in the bookkeeping lists use this "image:section" form.
  EXPECT_EQ(MakeWorkspaceSectionId("M31", "must_keep").ToStdString(), "M31:must_keep");
}

// The flat reserve ignores the id list; in workspace mode each id list adds three times its
// comma-joined length, e.g. "Ha,M31" is 6 so 279 + 18 = 297 and "Image01" adds 21, matching the
// three status lines that can carry that list: the missing-floors notice and the two images_*
// lines.
TEST(ContextPackingLines, ReservesHoldEveryStatusLineAtItsLongest) {
  // Notice (the longer one) + status flags, every boolean as "false", + 2 line breaks.
  EXPECT_EQ(ContextStatusReserve(ContextPackingMode::Flat, {}), 186u);
  EXPECT_EQ(ContextStatusReserve(ContextPackingMode::Flat, {"Ha", "M31"}), 186u);
  EXPECT_EQ(ContextStatusReserve(ContextPackingMode::Workspace, {}), 199u);
  EXPECT_EQ(ContextStatusReserve(ContextPackingMode::Workspace, {"Ha", "M31"}), 279u + 3 * 6);
  EXPECT_EQ(ContextStatusReserve(ContextPackingMode::Workspace, {"Image01"}), 279u + 3 * 7);
}

// With no images, workspace mode still writes image_count 0 and active_image_index -1, omits
// image_ids, active_image_id and images_with_floor, and reports a complete floor.
TEST_F(ContextPacking, NoImages) {
  const QuorvelPackedContextResult w = PackPreparedImages({}, ContextPackingMode::Workspace, 32000, String(), false);
  EXPECT_EQ(w.packedText.ToStdString(), kCore + "\nworkspace.image_count: 0\nworkspace.active_image_index: -1\n"
                                                "workspace.floor_fit_complete: true\nworkspace.detail_reduced: false\n"
                                                "workspace.optional_sections_dropped: false");
  EXPECT_EQ(w.imageCount, 0);
  EXPECT_TRUE(w.imageOrder.IsEmpty() && w.imagesWithFloor.IsEmpty() && w.imagesWithoutFloor.IsEmpty() &&
              w.imageDetailLevels.IsEmpty() && w.includedSections.IsEmpty() && w.droppedSections.IsEmpty());
  // Raw text is only built on request, so with the last argument false it stays empty and its
  // build time stays zero.
  EXPECT_TRUE(w.activeImageId.IsEmpty() && w.imageIds.IsEmpty() && w.rawText.IsEmpty());
  EXPECT_EQ(w.rawBuildMs, 0);

  // Flat mode writes no image count or index lines, and the requested raw text is just the core
  // block, without any status lines.
  const QuorvelPackedContextResult f = PackPreparedImages({}, ContextPackingMode::Flat, 32000, String(), true);
  EXPECT_EQ(f.packedText.ToStdString(), kCore + "\ncontext.floor_fit_complete: true\ncontext.detail_reduced: false\n"
                                                "context.optional_sections_dropped: false");
  EXPECT_EQ(f.imageCount, 0);
  EXPECT_TRUE(f.activeImageId.IsEmpty());
  EXPECT_EQ(f.rawText.ToStdString(), kCore);
}

// Extra lines split at the first colon, so "session.note: a: b" keeps "a: b" as its value; keys
// and values are trimmed, and lines without a colon or with an empty key are dropped; budget 0
// here sets no limit.
TEST_F(ContextPacking, ExtraLinesAreSnapshotWide) {
  const QuorvelPackedContextResult r = PackPreparedImages(
      {}, ContextPackingMode::Flat, 0, "  session.mode : test \nno colon here\n: no key\nsession.note: a: b\n", false);
  // Indexes 0 to 3 are the core lines, so the extra lines land at 4 and 5, between the core and
  // the status lines.
  EXPECT_EQ(TextLines(r.packedText)[4], "session.mode: test");
  EXPECT_EQ(TextLines(r.packedText)[5], "session.note: a: b");
  EXPECT_EQ(TextLines(r.packedText)[6], "context.floor_fit_complete: true");
}

// Active images come first, then ordering is by UTF-16 code units, so uppercase sorts before
// lowercase ("B" before "a") and a prefix before its extensions ("a" before "ab"); the active id
// and the workspace.image.N indexes follow this order.
TEST_F(ContextPacking, SortsActiveFirstThenByCodeUnits) {
  Array<PreparedImageContext> images = {Image("b", false), Image("ab", false), Image("Z", true),
                                        Image("a", false), Image("B", false),  Image("Y", true)};
  const QuorvelPackedContextResult r = PackPreparedImages(images, ContextPackingMode::Workspace, 0, String(), false);
  EXPECT_EQ(Strings(r.imageOrder), (std::vector<std::string>{"Y", "Z", "B", "a", "ab", "b"}));
  EXPECT_EQ(r.imageIds.ToStdString(), "Y,Z,B,a,ab,b");
  EXPECT_EQ(r.activeImageId.ToStdString(), "Y");
  EXPECT_TRUE(HasLine(r.packedText, "workspace.active_image_index: 0"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.image.0.id: Y"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.image.3.id: a"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.image.5.id: b"));
  EXPECT_EQ(r.imageCount, 6);

  // Flat mode: the first image in packing order, active flag or not.
  const QuorvelPackedContextResult f =
      PackPreparedImages({Image("b", false), Image("a", false)}, ContextPackingMode::Flat, 0, String(), false);
  // Flat mode packs only the first image in sorted order, writes its keys without a prefix, and
  // leaves imageIds empty.
  EXPECT_EQ(f.activeImageId.ToStdString(), "a");
  EXPECT_EQ(Strings(f.imageOrder), std::vector<std::string>{"a"});
  EXPECT_EQ(f.imageCount, 1);
  EXPECT_TRUE(f.imageIds.IsEmpty());
  EXPECT_TRUE(HasLine(f.packedText, "id: a"));
}

// The floor block is "id: M31" (7) + 1 + "floor.filler: " (14) + 300 = 322; exact = core + the
// "\n" before the floor + 322 + the flat reserve, so the floor fits at exact and is rejected at
// exact - 1.
TEST_F(ContextPacking, FloorAtTheExactBoundary) {
  const PreparedImageContext image = Image("M31", true, {}, std::string(300, 'f'));
  const size_t floorBlock = EstimateSerializedLinesLength(image.floorLines);
  const uint32 reserve = ContextStatusReserve(ContextPackingMode::Flat, {});
  const uint32 exact = uint32(CoreLength() + 1 + floorBlock + reserve);

  const QuorvelPackedContextResult fits = PackPreparedImages({image}, ContextPackingMode::Flat, exact, String(), false);
  EXPECT_EQ(Strings(fits.imagesWithFloor), std::vector<std::string>{"M31"});
  EXPECT_TRUE(fits.floorFitComplete);
  EXPECT_FALSE(fits.truncated);
  EXPECT_LE(fits.packedText.Length(), exact);

  const QuorvelPackedContextResult over =
      PackPreparedImages({image}, ContextPackingMode::Flat, exact - 1, String(), false);
  // A rejected floor marks the image omitted, lists "M31:image_floor" as dropped, counts as
  // reduced detail and truncation, and makes flat mode write the floor notice.
  EXPECT_EQ(Strings(over.imagesWithoutFloor), std::vector<std::string>{"M31"});
  EXPECT_EQ(Strings(over.droppedSections), std::vector<std::string>{"M31:image_floor"});
  EXPECT_EQ(Strings(over.imageDetailLevels), std::vector<std::string>{"M31=omitted"});
  EXPECT_FALSE(over.floorFitComplete);
  EXPECT_TRUE(over.detailReduced && over.truncated);
  EXPECT_FALSE(HasKey(over.packedText, "floor.filler"));
  EXPECT_TRUE(HasLine(over.packedText, "context.notice: Context budget too small to preserve the minimum metadata floor."));
}

// Exact boundary for one detail line in workspace mode: the text without that section, plus the
// prefixed line with its leading "\n", plus the workspace reserve for the id list {"Ha"}.
TEST_F(ContextPacking, SectionAtTheExactBoundaryInWorkspaceMode) {
  const PreparedImageContext image =
      Image("Ha", true, {Section("fits_summary", ContextSectionPriority::Detail, L({{"fits.OBJECT", "M 31"}}))});
  const Array<String> ids = {"Ha"};
  // Everything but the section, as written with no limit.
  const QuorvelPackedContextResult base =
      PackPreparedImages({Image("Ha", true)}, ContextPackingMode::Workspace, 0, String(), false);
  // find returns the position of the "\n" before the first status line, so body ends on the last
  // content line without that break.
  const std::string body = base.packedText.ToStdString().substr(0, base.packedText.ToStdString().find("\nworkspace.floor_fit"));
  const uint32 exact = uint32(body.size() + std::string("\nworkspace.image.0.fits.OBJECT: M 31").size() +
                              ContextStatusReserve(ContextPackingMode::Workspace, ids));

  const QuorvelPackedContextResult fits =
      PackPreparedImages({image}, ContextPackingMode::Workspace, exact, String(), false);
  EXPECT_EQ(Strings(fits.includedSections), (std::vector<std::string>{"Ha:image_floor", "Ha:fits_summary"}));
  EXPECT_EQ(Strings(fits.imageDetailLevels), std::vector<std::string>{"Ha=detailed"});

  const QuorvelPackedContextResult over =
      PackPreparedImages({image}, ContextPackingMode::Workspace, exact - 1, String(), false);
  // Losing a Detail section sets detailReduced but not optionalSectionsDropped, which only
  // Optional sections set, and the notice switches to the workspace detail wording.
  EXPECT_EQ(Strings(over.droppedSections), std::vector<std::string>{"Ha:fits_summary"});
  EXPECT_EQ(Strings(over.imageDetailLevels), std::vector<std::string>{"Ha=floor_only"});
  EXPECT_TRUE(over.floorFitComplete);
  EXPECT_TRUE(over.detailReduced);
  EXPECT_FALSE(over.optionalSectionsDropped);
  EXPECT_TRUE(HasLine(over.packedText, "workspace.notice: Workspace detail reduced to preserve critical workflow context."));
  EXPECT_TRUE(HasLine(over.packedText, "workspace.detail_reduced: true"));
  EXPECT_LE(over.packedText.Length(), exact - 1);
}

// Levels come from what survived: detailed keeps every section, summary keeps the floor and some
// but not all other sections, floor_only keeps the floor alone, and omitted loses the floor.
TEST_F(ContextPacking, DetailLevelsAndFlags) {
  const std::string big(3000, 'x');
  // One line per section, keyed by the section id.
  const auto P = [](const char* id, ContextSectionPriority pr, const std::string& v) {
    return Section(id, pr, L({{id, v}}));
  };
  Array<PreparedImageContext> images = {
      Image("A", true, {P("must_keep", ContextSectionPriority::MustKeep, "1"), P("fits_summary", ContextSectionPriority::Detail, "2")}),
      Image("B", false, {P("must_keep", ContextSectionPriority::MustKeep, "1"), P("fits_summary", ContextSectionPriority::Detail, big)}),
      Image("C", false, {P("must_keep", ContextSectionPriority::MustKeep, big), P("fits_summary", ContextSectionPriority::Detail, big)}),
      Image("D", false, {}, big),
      Image("E", false, {P("image_metrics", ContextSectionPriority::Detail, "5")}),
      Image("F", true, {P("history_detail", ContextSectionPriority::Optional, big)}),
  };
  // D's 3000-unit filler cannot fit in 2000, yet E's later floor still fits; C's big must_keep is
  // dropped while B's small one fits, and F's big optional section is dropped.
  const QuorvelPackedContextResult r = PackPreparedImages(images, ContextPackingMode::Workspace, 2000, String(), false);
  EXPECT_EQ(Strings(r.imageOrder), (std::vector<std::string>{"A", "F", "B", "C", "D", "E"}));
  EXPECT_EQ(Strings(r.imageDetailLevels), (std::vector<std::string>{"A=detailed", "F=floor_only", "B=summary",
                                                                     "C=floor_only", "D=omitted", "E=detailed"}));
  EXPECT_EQ(Strings(r.imagesWithoutFloor), std::vector<std::string>{"D"});
  EXPECT_EQ(Strings(r.includedSections),
            (std::vector<std::string>{"A:image_floor", "F:image_floor", "B:image_floor", "C:image_floor", "E:image_floor",
                                      "A:must_keep", "B:must_keep", "A:fits_summary", "E:image_metrics"}));
  // Attempt order: floors, then priority 1, 2, 3 (active images first in each).
  EXPECT_EQ(Strings(r.droppedSections),
            (std::vector<std::string>{"D:image_floor", "C:must_keep", "B:fits_summary", "C:fits_summary",
                                      "F:history_detail"}));
  // One missing floor makes floorFitComplete false, and the optional drop also sets
  // optionalSectionsDropped.
  EXPECT_FALSE(r.floorFitComplete);
  EXPECT_TRUE(r.detailReduced && r.truncated && r.optionalSectionsDropped);
  // In workspace mode the floor notice lists the missing ids and outranks the detail notice;
  // images_with_floor lists the kept floors in packing order.
  EXPECT_TRUE(HasLine(r.packedText, "workspace.notice: Context budget too small to preserve minimum metadata for all "
                                    "images. Missing floors: D"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.images_without_floor: D"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.images_with_floor: A,F,B,C,E"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.optional_sections_dropped: true"));
  EXPECT_LE(r.packedText.Length(), 2000u);
}

// A lone dropped Optional section still counts as reduced detail, leaves the image floor_only, and
// in flat mode selects the "Image detail reduced" notice.
TEST_F(ContextPacking, OnlyAnOptionalSectionDroppedStillReducesDetail) {
  const QuorvelPackedContextResult r = PackPreparedImages(
      {Image("A", true, {Section("optional_detail", ContextSectionPriority::Optional, L({{"k", std::string(900, 'x')}}))})},
      ContextPackingMode::Flat, 600, String(), false);
  EXPECT_EQ(Strings(r.imageDetailLevels), std::vector<std::string>{"A=floor_only"});
  EXPECT_TRUE(r.floorFitComplete);
  EXPECT_TRUE(r.optionalSectionsDropped && r.detailReduced && r.truncated);
  EXPECT_TRUE(HasLine(r.packedText, "context.notice: Image detail reduced to preserve critical workflow context."));
  EXPECT_TRUE(HasLine(r.packedText, "context.optional_sections_dropped: true"));
}

// An omitted image keeps its index in packing order: A holds index 0 with no lines, and B is still
// written as image 1.
TEST_F(ContextPacking, LaterSmallerBlocksStillFit) {
  // A's floor is too large, B's fits; the notice names A.
  const QuorvelPackedContextResult floors = PackPreparedImages(
      {Image("A", false, {}, std::string(1000, 'x')), Image("B", false)}, ContextPackingMode::Workspace, 900, String(),
      false);
  EXPECT_EQ(Strings(floors.imageDetailLevels), (std::vector<std::string>{"A=omitted", "B=floor_only"}));
  EXPECT_TRUE(HasLine(floors.packedText, "workspace.image.1.id: B"));
  EXPECT_TRUE(HasLine(floors.packedText, "workspace.notice: Context budget too small to preserve minimum metadata for "
                                         "all images. Missing floors: A"));

  // Within one pass a rejected section does not stop the smaller ones after it.
  const QuorvelPackedContextResult sections = PackPreparedImages(
      {Image("A", true,
             {Section("identity_detail", ContextSectionPriority::Detail, L({{"a", std::string(1000, 'x')}})),
              Section("fits_summary", ContextSectionPriority::Detail, L({{"b", "small"}}))})},
      ContextPackingMode::Flat, 800, String(), false);
  // identity_detail (over 1000 units) fails against 800 but the small fits_summary after it is
  // tried and kept, so the image is summary rather than floor_only.
  EXPECT_EQ(Strings(sections.droppedSections), std::vector<std::string>{"A:identity_detail"});
  EXPECT_EQ(Strings(sections.includedSections), (std::vector<std::string>{"A:image_floor", "A:fits_summary"}));
  EXPECT_EQ(Strings(sections.imageDetailLevels), std::vector<std::string>{"A=summary"});
}

// Budget 0 sets no limit, yet the Optional section of an inactive image is never packed: M31
// (image 1) lacks stf.enabled while Ha (active, image 0) has it, and this skip sets no flag, lists
// nothing as dropped and leaves M31 detailed.
TEST_F(ContextPacking, BudgetZeroPacksEverythingButInactiveOptionalDetail) {
  const auto image = [](const char* id, bool active) {
    return Image(id, active,
                 {Section("fits_summary", ContextSectionPriority::Detail, L({{"fits.OBJECT", id}})),
                  Section("optional_detail", ContextSectionPriority::Optional, L({{"stf.enabled", "true"}}))});
  };
  const QuorvelPackedContextResult r =
      PackPreparedImages({image("M31", false), image("Ha", true)}, ContextPackingMode::Workspace, 0, String(), true);
  EXPECT_TRUE(HasLine(r.packedText, "workspace.image.0.stf.enabled: true"));
  EXPECT_FALSE(HasKey(r.packedText, "workspace.image.1.stf.enabled"));
  EXPECT_TRUE(HasLine(r.packedText, "workspace.image.1.fits.OBJECT: M31"));
  EXPECT_FALSE(HasKey(r.packedText, "workspace.notice"));
  EXPECT_FALSE(r.truncated || r.detailReduced || r.optionalSectionsDropped);
  EXPECT_EQ(Strings(r.imageDetailLevels), (std::vector<std::string>{"Ha=detailed", "M31=detailed"}));
  for (const char* line : {"workspace.floor_fit_complete: true", "workspace.detail_reduced: false",
                           "workspace.images_with_floor: Ha,M31", "workspace.optional_sections_dropped: false"})
    EXPECT_TRUE(HasLine(r.packedText, line)) << line;
  // The unbudgeted text has every section, and no notice or status line.
  EXPECT_TRUE(HasLine(r.rawText, "workspace.image.1.stf.enabled: true"));
  EXPECT_FALSE(HasKey(r.rawText, "workspace.floor_fit_complete"));
  EXPECT_FALSE(HasKey(r.rawText, "workspace.images_with_floor"));
}

TEST_F(ContextPacking, RawTextIgnoresTheBudget) {
  const PreparedImageContext big = Image(
      "A", true, {Section("fits_summary", ContextSectionPriority::Detail, L({{"fits.OBJECT", "M 31"}}))},
      std::string(1000, 'x'));
  // A 1000-unit floor filler cannot fit in 400, so the packed text omits the image while the raw
  // text still carries every line, unprefixed in flat mode.
  const QuorvelPackedContextResult r = PackPreparedImages({big}, ContextPackingMode::Flat, 400, String(), true);
  EXPECT_EQ(Strings(r.imageDetailLevels), std::vector<std::string>{"A=omitted"});
  EXPECT_EQ(r.rawText.ToStdString(), kCore + "\nid: A\nfloor.filler: " + std::string(1000, 'x') + "\nfits.OBJECT: M 31");
  EXPECT_FALSE(r.packedText.EndsWith("\n"));
  // Without the request the raw text is neither built nor timed.
  const QuorvelPackedContextResult noRaw = PackPreparedImages({big}, ContextPackingMode::Flat, 400, String(), false);
  EXPECT_TRUE(noRaw.rawText.IsEmpty());
  EXPECT_EQ(noRaw.rawBuildMs, 0);
}

// The image repeats two core keys; since the core keys are already noted, both are skipped, even
// the timestamp whose value differs, and the raw text applies the same rule.
TEST_F(ContextPacking, FlatImageRepeatingTheCoreLinesWritesThemOnce) {
  PreparedImageContext image = Image(
      "M31", true,
      {Section("fits_summary", ContextSectionPriority::Detail,
               L({{"core.context_format", "flat_kv_v2"}, {"core.timestamp", "1999-01-01T00:00:00.000Z"}, {"fits.OBJECT", "M 31"}}))});
  const QuorvelPackedContextResult r = PackPreparedImages({image}, ContextPackingMode::Flat, 32000, String(), true);
  EXPECT_EQ(r.packedText.ToStdString(),
            kCore + "\nid: M31\nfits.OBJECT: M 31\ncontext.floor_fit_complete: true\ncontext.detail_reduced: false\n"
                    "context.optional_sections_dropped: false");
  EXPECT_EQ(r.rawText.ToStdString(), kCore + "\nid: M31\nfits.OBJECT: M 31");
}

// The status lines must fit whatever the content did: a floor that fails
// after the snapshot-wide lines filled the room to its last code unit.
TEST_F(ContextPacking, StatusLinesSurviveARoomFilledToTheLastUnit) {
  // room is the budget left after reserving the status lines; fill sizes the extra line so core +
  // "\n" + "session.fill: " (14) + fill ends exactly at room, leaving no space for the floor's
  // "\n" and "id: M31".
  const uint32 budget = 1000;
  const uint32 room = budget - ContextStatusReserve(ContextPackingMode::Flat, {});
  const size_t fill = room - CoreLength() - 1 - std::string("session.fill: ").size();
  const String extra = "session.fill: " + String(std::string(fill, 'x').c_str());
  const QuorvelPackedContextResult r =
      PackPreparedImages({Image("M31", true)}, ContextPackingMode::Flat, budget, extra, false);
  // The failed floor sets floorFitComplete false and detail_reduced true, while
  // optionalSectionsDropped stays false because no Optional section was lost.
  EXPECT_FALSE(r.floorFitComplete);
  EXPECT_FALSE(r.optionalSectionsDropped);
  const std::vector<std::string> lines = TextLines(r.packedText);
  ASSERT_GE(lines.size(), 4u);
  // The notice and the three flat status lines still close the text, so the reserve held even
  // though the extra line used up all the room.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"context.notice: Context budget too small to preserve the minimum metadata floor.",
                                      "context.floor_fit_complete: false", "context.detail_reduced: true",
                                      "context.optional_sections_dropped: false"}));
  EXPECT_TRUE(HasKey(r.packedText, "session.fill"));
  EXPECT_LE(r.packedText.Length(), budget);
}

// The notice and status lines of a packing in which nothing else fitted.
struct LowBudgetCase {
  // Mode under test.
  ContextPackingMode mode;
  // Prefix of every notice and status key in this mode.
  const char* prefix;
  // Expected notice and status lines, in order, when neither image fits anything.
  std::vector<std::string> statusLines;
};

// Joins with "\n" between lines and none at the end, matching how the packer writes text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& l : lines) joined += (joined.empty() ? "" : "\n") + l;
  return joined;
}

// The first core line; at low budgets it is the only core line that can appear.
const std::string kMarker = "core.context_format: flat_kv_v2";

// Two images, M31 active with a detail section, Ha with a longer floor.
Array<PreparedImageContext> TwoImages() {
  // M31 is active and sorts first, so in flat mode it is the image packed; Ha's 40-unit filler
  // gives it the longer floor.
  return {Image("M31", true, {Section("fits_summary", ContextSectionPriority::Detail, L({{"fits.OBJECT", "M 31"}}))}),
          Image("Ha", false, {}, std::string(40, 'h'))};
}

// The workspace case lists both ids as missing and writes no images_with_floor line, since that
// list is empty.
const LowBudgetCase kLowBudgetCases[] = {
    {ContextPackingMode::Flat, "context.",
     {"context.notice: Context budget too small to preserve the minimum metadata floor.",
      "context.floor_fit_complete: false", "context.detail_reduced: true", "context.optional_sections_dropped: false"}},
    {ContextPackingMode::Workspace, "workspace.",
     {"workspace.notice: Context budget too small to preserve minimum metadata for all images. Missing floors: M31,Ha",
      "workspace.floor_fit_complete: false", "workspace.detail_reduced: true",
      "workspace.images_without_floor: M31,Ha", "workspace.optional_sections_dropped: false"}},
};

// The notice and status lines alone take 184 units in flat mode: at that
// budget all four stand, and the marker leads them once it fits beside them.
TEST_F(ContextPacking, LowBudgetsKeepEveryStatusLineBeforeTheMarker) {
  // Four budgets per mode around the status length: one short, so the last status line gives way
  // and the marker fits; exactly the status; status plus the marker's 31 units, still too small
  // for the marker's "\n"; and one more, where the marker leads (flat: 184 + 32 = 216).
  for (const LowBudgetCase& c : kLowBudgetCases) {
    const std::string status = JoinLines(c.statusLines);
    const uint32 statusOnly = uint32(status.size());
    if (c.mode == ContextPackingMode::Flat) {
      // Flat status lines alone are 184 units; the workspace total depends on the ids in its
      // notice and list line.
      EXPECT_EQ(statusOnly, 184u);
    }
    const struct {
      uint32 budget;
      std::string text;
    } cases[] = {
        // the last status line cannot fit; the marker fits beside the others
        {statusOnly - 1,
         kMarker + "\n" + JoinLines(std::vector<std::string>(c.statusLines.begin(), c.statusLines.end() - 1))},
        {statusOnly, status},
        {statusOnly + uint32(kMarker.size()), status},
        {statusOnly + uint32(kMarker.size()) + 1, kMarker + "\n" + status},
    };
    for (const auto& k : cases) {
      const QuorvelPackedContextResult r = PackPreparedImages(TwoImages(), c.mode, k.budget, String(), false);
      EXPECT_EQ(r.packedText.ToStdString(), k.text) << c.prefix << " " << k.budget;
      EXPECT_FALSE(r.floorFitComplete);
      // At these budgets not even a floor is packed.
      EXPECT_TRUE(r.includedSections.IsEmpty());
    }
  }
}

// Every budget: the text fits; it is empty below the marker's length; any
// line besides the notice and the status lines comes behind the marker and
// with every status line; every status line stands once the budget holds
// them, and the marker leads once it fits beside them.
TEST_F(ContextPacking, EveryBudgetKeepsTheStatusCompleteAndTheMarkerFirst) {
  // Sweeps every budget from 1 to 700 for each mode and checks the packer's invariants on the text
  // it returns.
  for (const LowBudgetCase& c : kLowBudgetCases) {
    const bool ws = c.mode == ContextPackingMode::Workspace;
    const std::string p = c.prefix;
    const std::vector<std::string> flagKeys =
        ws ? std::vector<std::string>{"floor_fit_complete", "detail_reduced", "images_without_floor",
                                      "images_with_floor", "optional_sections_dropped"}
           : std::vector<std::string>{"floor_fit_complete", "detail_reduced", "optional_sections_dropped"};
    const uint32 statusOnly = uint32(JoinLines(c.statusLines).size());
    // full is the budget at which the marker plus the whole reserve fit; flat mode passes only M31
    // because its reserve ignores the ids.
    const uint32 full =
        uint32(kMarker.size()) + ContextStatusReserve(c.mode, ws ? Array<String>{"Ha", "M31"} : Array<String>{"M31"});
    bool contentSeen = false;
    for (uint32 budget = 1; budget <= 700; ++budget) {
      SCOPED_TRACE(p + std::to_string(budget));
      const QuorvelPackedContextResult r = PackPreparedImages(TwoImages(), c.mode, budget, String(), false);
      const std::string text = r.packedText.ToStdString();
      ASSERT_LE(r.packedText.Length(), budget);
      // Below the marker's 31 units nothing, not even a status line, is written.
      if (budget < kMarker.size()) {
        ASSERT_TRUE(text.empty());
        continue;
      }
      bool content = false;
      for (const std::string& line : TextLines(r.packedText)) {
        // The key is the text before the first colon; a line is a status line when that key is the
        // mode's notice or one of its flag keys, and content is any other line except the marker.
        const std::string key = line.substr(0, line.find(':'));
        const bool statusLine =
            key == p + "notice" ||
            std::find_if(flagKeys.begin(), flagKeys.end(), [&](const std::string& f) { return key == p + f; }) !=
                flagKeys.end();
        if (!statusLine && line != kMarker) content = true;
      }
      contentSeen = contentSeen || content;
      // Status completeness is enforced once content appears or the budget reaches the status
      // length; images_without_floor and images_with_floor must appear exactly when their lists
      // are non-empty, and every other flag always.
      const bool holdsEveryStatusLine = content || budget >= statusOnly;
      if (holdsEveryStatusLine) {
        for (const std::string& f : flagKeys) {
          const bool expected = f == "images_without_floor" ? !r.imagesWithoutFloor.IsEmpty()
                                : f == "images_with_floor"  ? !r.imagesWithFloor.IsEmpty()
                                                            : true;
          ASSERT_EQ(HasKey(r.packedText, p + f), expected) << f;
        }
        // Any incomplete floor or reduced detail must be explained by a notice.
        if (!r.floorFitComplete || r.detailReduced) {
          ASSERT_TRUE(HasKey(r.packedText, p + "notice"));
        }
      }
      // The marker must lead whenever content appears, when the budget exceeds the status length
      // plus the marker's length (leaving room for its "\n"), or once the full reserve fits.
      if (content || budget > statusOnly + kMarker.size() || budget >= full) {
        ASSERT_EQ(text.compare(0, kMarker.size(), kMarker), 0);
      }
      // A packed section must show up as at least one content line.
      if (!r.includedSections.IsEmpty()) {
        ASSERT_TRUE(content);
      }
    }
    // Guards against a sweep that never reaches a budget large enough for content, which would
    // leave the content checks untested.
    EXPECT_TRUE(contentSeen) << "no budget up to 700 let content in";
  }
}

// Two images, Ha active: the order, prefixes, reserve and bookkeeping of a
// workspace packing, as a whole text.
TEST_F(ContextPacking, WorkedExampleWorkspaceGolden) {
  // Builds images from raw key/value text, so this golden covers how
  // BuildPreparedImageContextFromRawEntry spreads raw keys into floor, must_keep and priority
  // sections, as well as the packing itself.
  const auto entry = [](const char* id, bool active, const char* text) {
    WorkspaceContextImageEntry e;
    e.imageId = id;
    e.isActive = active;
    e.text = text;
    return BuildPreparedImageContextFromRawEntry(e);
  };
  const char* haText = "active_view.width_px: 64\n"
                       "astrometry.solved: true\n"
                       "astrometry.projection: Gnomonic\n"
                       "fits.FILTER: Ha\n"
                       "integration.target: M 31\n"
                       "statistics.median: 0.1000\n"
                       "stf.enabled: true\n"
                       "history.count: 1\n"
                       "history.0.name: ImageIntegration\n"
                       "history.0.source_preview: ImageIntegration {}\n"
                       "derived.kind: Light\n"
                       "derived.kind.evidence: fits.IMAGETYP=Light";
  const char* m31Text = "active_view.width_px: 32\n"
                        "astrometry.solved: false\n"
                        "fits.OBJECT: M 31\n"
                        "stf.enabled: false\n"
                        "derived.kind: Unknown\n"
                        "derived.kind.evidence: fits.IMAGETYP missing";
  const Array<PreparedImageContext> images = {entry("M31", false, m31Text), entry("Ha", true, haText)};
  // 279 + 3 * length("Ha,M31") = 279 + 18.
  EXPECT_EQ(ContextStatusReserve(ContextPackingMode::Workspace, {"Ha", "M31"}), 297u);

  // Ha is active and packs first as image 0, while M31, listed first here, becomes image 1.
  const QuorvelPackedContextResult r = PackPreparedImages(images, ContextPackingMode::Workspace, 32000, String(), false);
  // Each floor carries this scope line ahead of its workflow flags.
  const std::string flags = "workflow.flags_scope: local_history\n";
  // Writes the eight workflow flags with the given prefix; only integration_ran varies, and in the
  // golden only Ha, whose history names ImageIntegration, sets it true.
  const auto wf = [](const char* p, bool integration) {
    std::string s;
    for (const char* k : {"solver_ran", "crop_ran", "background_extraction_ran", "gradient_correction_ran",
                          "calibration_ran", "combination_ran", "integration_ran", "stretch_ran"})
      s += std::string(p) + "workflow." + k + ": " +
           (integration && std::string(k) == "integration_ran" ? "true" : "false") + "\n";
    return s;
  };
  // Order of the golden: core, workspace header, all floors, then the must_keep lines of every
  // image, priority 2 of Ha then M31, priority 3 of the active image only (M31's "stf.enabled:
  // false" is absent), and finally the status lines without a notice.
  const std::string expected =
      kCore +
      "\nworkspace.image_count: 2\n"
      "workspace.image_ids: Ha,M31\n"
      "workspace.active_image_id: Ha\n"
      "workspace.active_image_index: 0\n"
      // floors
      "workspace.image.0.id: Ha\n"
      "workspace.image.0.is_active: true\n"
      "workspace.image.0.astrometry.solved: true\n"
      "workspace.image.0.derived.kind: Light\n"
      "workspace.image.0.summary.target: M 31\n"
      "workspace.image.0.summary.filter: Ha\n"
      "workspace.image.0.workflow.history_count: 1\n"
      "workspace.image.0.workflow.latest_process: ImageIntegration\n"
      "workspace.image.0." + flags + wf("workspace.image.0.", true) +
      "workspace.image.1.id: M31\n"
      "workspace.image.1.is_active: false\n"
      "workspace.image.1.astrometry.solved: false\n"
      "workspace.image.1.derived.kind: Unknown\n"
      "workspace.image.1.summary.target: M 31\n"
      "workspace.image.1." + flags + wf("workspace.image.1.", false) +
      // must_keep, Ha then M31
      "workspace.image.0.derived.kind.evidence: fits.IMAGETYP=Light\n"
      "workspace.image.1.derived.kind.evidence: fits.IMAGETYP missing\n"
      // priority 2 of Ha, then of M31
      "workspace.image.0.active_view.width_px: 64\n"
      "workspace.image.0.astrometry.projection: Gnomonic\n"
      "workspace.image.0.fits.FILTER: Ha\n"
      "workspace.image.0.integration.target: M 31\n"
      "workspace.image.0.statistics.median: 0.1000\n"
      "workspace.image.0.history.count: 1\n"
      "workspace.image.0.history.0.name: ImageIntegration\n"
      "workspace.image.1.active_view.width_px: 32\n"
      "workspace.image.1.fits.OBJECT: M 31\n"
      // priority 3 of the active image only
      "workspace.image.0.history.0.source_preview: ImageIntegration {}\n"
      "workspace.image.0.stf.enabled: true\n"
      // no notice; status
      "workspace.floor_fit_complete: true\n"
      "workspace.detail_reduced: false\n"
      "workspace.images_with_floor: Ha,M31\n"
      "workspace.optional_sections_dropped: false";
  EXPECT_EQ(r.packedText.ToStdString(), expected);
  EXPECT_EQ(Strings(r.imageDetailLevels), (std::vector<std::string>{"Ha=detailed", "M31=detailed"}));
  // Attempt order, not image order: floors of both images, must_keep of both, then each image's
  // priority 2 sections in turn, then Ha's Optional ones.
  EXPECT_EQ(Strings(r.includedSections),
            (std::vector<std::string>{"Ha:image_floor", "M31:image_floor", "Ha:must_keep", "M31:must_keep",
                                      "Ha:identity_detail", "Ha:astrometry_detail", "Ha:fits_summary",
                                      "Ha:integration_summary", "Ha:image_metrics", "Ha:history_summary",
                                      "M31:identity_detail", "M31:fits_summary", "Ha:history_detail",
                                      "Ha:optional_detail"}));
  EXPECT_TRUE(r.droppedSections.IsEmpty());
  EXPECT_EQ(r.imageCount, 2);
  EXPECT_EQ(r.activeImageId.ToStdString(), "Ha");
  EXPECT_EQ(r.imageIds.ToStdString(), "Ha,M31");

  // The same with a fits_summary of M31 too large for the budget.
  Array<PreparedImageContext> large = images;
  // large[0] is M31, since this array keeps input order; a 32000-unit value guarantees that its
  // fits_summary overflows the 32000 budget.
  for (ContextSection& s : large[0].sections)
    if (s.id == "fits_summary") s.lines.Add(ContextLine{"fits.HUGE", String(32000, u'x')});
  const QuorvelPackedContextResult d = PackPreparedImages(large, ContextPackingMode::Workspace, 32000, String(), false);
  // Only that section is dropped: M31 keeps identity_detail and becomes summary, and the notice is
  // the workspace detail wording.
  EXPECT_EQ(Strings(d.droppedSections), std::vector<std::string>{"M31:fits_summary"});
  EXPECT_EQ(Strings(d.imageDetailLevels), (std::vector<std::string>{"Ha=detailed", "M31=summary"}));
  // Takes the last five lines, the notice followed by the four status lines.
  const std::vector<std::string> tail = [&] {
    std::vector<std::string> all = TextLines(d.packedText);
    return std::vector<std::string>(all.end() - 5, all.end());
  }();
  EXPECT_EQ(tail, (std::vector<std::string>{"workspace.notice: Workspace detail reduced to preserve critical workflow context.",
                                            "workspace.floor_fit_complete: true", "workspace.detail_reduced: true",
                                            "workspace.images_with_floor: Ha,M31",
                                            "workspace.optional_sections_dropped: false"}));
  // M31's other priority 2 line, tried before the oversized section, is still written.
  EXPECT_TRUE(HasLine(d.packedText, "workspace.image.1.active_view.width_px: 32"));
}

} // namespace
