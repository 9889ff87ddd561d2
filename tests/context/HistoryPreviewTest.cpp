/*
 * Checks the history-preview helpers from the smallest piece up to the whole pipeline. Statement
 * splitting, value normalisation, drop rules and pair composition each get a table of cases.
 * BuildHistoryPreview is then checked on whole step sources, and NormalizeHistoryEntries on lists
 * of raw entries. Test literals are UTF-8 and go through small converters to and from the
 * library's UTF-16 String, so every expectation is compared as std::string. Out-parameters are
 * seeded with the opposite of the expected value before each call, so a function that never writes
 * them fails instead of passing by accident.
 */
#include "context/QuorvelHistoryPreview.h"

#include <gtest/gtest.h>

namespace pcl {
namespace {

// Two overloads let table rows pass either string literals or std::string values built at run
// time, such as the 100-character cases.
String S(const char* utf8) { return String::UTF8ToUTF16(utf8); }
String S(const std::string& utf8) { return String::UTF8ToUTF16(utf8); }
std::string U8(const String& s) { return s.ToStdString(); }

// Turning the result into a std::vector lets EXPECT_EQ compare whole lists and show both sides on
// failure.
std::vector<std::string> U8List(const Array<String>& list) {
  std::vector<std::string> out;
  for (const String& s : list) out.push_back(U8(s));
  return out;
}

// Semicolons inside double or single quotes, square brackets or braces do not end a statement.
// Each statement keeps its own trailing semicolon, text after the last semicolon becomes a final
// statement, and the escaped quote in 'it\'s;' does not close the string.
TEST(HistoryPreview, StatementsSplitOutsideQuotesBracketsAndBraces) {
  const Array<String> statements =
      SplitHistoryStatements(S("var P = new X; P.a = \"x;y\"; P.b = [1;2]; P.c = {k: 1; j: 2};  P.d = 'it\\'s;'; tail"));
  EXPECT_EQ(U8List(statements), (std::vector<std::string>{"var P = new X;", "P.a = \"x;y\";", "P.b = [1;2];",
                                                          "P.c = {k: 1; j: 2};", "P.d = 'it\\'s;';", "tail"}));
  // Whitespace-only input yields no statements, while bare semicolons each survive as their own
  // statement with surrounding blanks trimmed.
  EXPECT_TRUE(SplitHistoryStatements(S(" \t ")).IsEmpty());
  EXPECT_EQ(U8List(SplitHistoryStatements(S(" ; ;"))), (std::vector<std::string>{";", ";"}));
  // an unterminated quote keeps the rest in one statement
  EXPECT_EQ(U8List(SplitHistoryStatements(S("P.a = \"open; P.b = 1;"))),
            (std::vector<std::string>{"P.a = \"open; P.b = 1;"}));
}

// Trailing delimiters are stripped and single quotes become double quotes. A path keeps only its
// file name, and a bare "/" becomes "<path>". Lists collapse to "list" or "list[n]" counting
// top-level elements only, and objects to "object". The PixelMath rescale row and the
// myExpressionX row keep their literal text. Re-quoting 'hello' does not count as summarising, but
// a path or list rewrite does.
TEST(HistoryPreview, ValueNormalisation) {
  // These lengths sit around the 96-unit cut. Quoted, 100 x's keep 96 plus "..." inside the
  // quotes; 97 bare digits become 96 plus "..."; exactly 96 digits pass unchanged.
  const std::string hundred(100, 'x');
  const std::string ninetySeven(97, '7');
  struct Case {
    const char* process;
    const char* key;
    std::string raw;
    std::string value;
    bool summarized;
    bool truncated;
  } cases[] = {
      {"Foo", "p", " ; ", "", false, false},
      {"Foo", "p", "\"/\";", "\"<path>\"", true, false},
      {"Foo", "p", "'a/b/c.fits'", "\"c.fits\"", true, false},
      {"Foo", "p", "\"dir\\\\m31.fit\"", "\"dir\\\\m31.fit\"", true, false}, // backslash: path rule, no "/" folder
      {"Foo", "p", "\" M31.XISF \"", "\"M31.XISF\"", true, false},
      {"Foo", "p", "\"model.onnx\"", "\"model.onnx\"", true, false},
      {"Foo", "p", "'hello'", "\"hello\"", false, false},
      {"Foo", "p", "\"" + hundred + "\"", "\"" + std::string(96, 'x') + "...\"", true, true},
      {"Foo", "p", "true;", "true", false, false},
      {"Foo", "p", "TRUE", "TRUE", false, false},
      {"Foo", "p", ninetySeven, std::string(96, '7') + "...", true, true},
      {"Foo", "p", std::string(96, '7'), std::string(96, '7'), false, false},
      {"PixelMath", "rescale", "[1, 2]", "[1, 2]", false, false},
      {"Foo", "myExpressionX", "{a: 1}", "{a: 1}", false, false},
      {"Foo", "p", "[]", "list", true, false},
      {"Foo", "p", "[", "list", true, false},
      {"Foo", "p", "[ ]", "list", true, false},
      {"Foo", "p", "[[1, 2, 3, 4], [5, 6, 7, 8]]", "list[2]", true, false},
      {"Foo", "p", "[1, 2, 3]", "list[3]", true, false},
      {"Foo", "p", "[\"a,b\", 'c]', [x]]", "list[3]", true, false},
      {"Foo", "p", "{a: [1, 2]}", "object", true, false},
  };
  for (const auto& c : cases) {
    // Seeded opposite to the expected flags so each flag must really be written.
    bool summarized = !c.summarized, truncated = !c.truncated;
    EXPECT_EQ(U8(NormalizeHistoryValue(S(c.process), S(c.key), S(c.raw), summarized, truncated)), c.value) << c.raw;
    EXPECT_EQ(summarized, c.summarized) << c.raw;
    EXPECT_EQ(truncated, c.truncated) << c.raw;
  }
  // expressions are cut at 160 code units, quotes counted
  bool s = false, t = false;
  // With its opening quote the value is 201 code units. The first 160 are kept (quote plus 159
  // A's) and "..." follows with no closing quote; it is marked truncated but not summarised.
  const String expression = S("\"" + std::string(200, 'A') + "\"");
  EXPECT_EQ(U8(NormalizeHistoryValue(S("Foo"), S("Expression"), expression, s, t)), "\"" + std::string(159, 'A') + "...");
  EXPECT_FALSE(s);
  EXPECT_TRUE(t);
}

// Empty strings survive only for keys such as expression, ID and filePath, while a blank value
// elsewhere is dropped. MD5sum and information are always dropped. Script parameters are dropped
// only for the Script process. Flags are dropped at the values shown: cacheGeneratedImages false
// (any case, even with ";"), singleThreaded false, optimization true, use64BitWorkingImage false.
TEST(HistoryPreview, DropRules) {
  // The context map is keyed by the lower-cased parameter name. PixelMath expression1 is dropped
  // only while useSingleExpression is true there, and plain expression never is.
  HistoryAssignmentMap single, multi;
  single[S("usesingleexpression")] = S("true");
  multi[S("usesingleexpression")] = S("false");
  struct Case {
    const char* process;
    const char* key;
    const char* raw;
    const HistoryAssignmentMap* map;
    bool drop;
  } cases[] = {
      {"Foo", "expression", "\"\"", nullptr, false},
      {"Foo", "ID", "'';", nullptr, false},
      {"Foo", "filePath", "\"\"", nullptr, false},
      {"Foo", "other", "\" \"", nullptr, true},
      {"Foo", "MD5sum", "\"abc\"", nullptr, true},
      {"Foo", "information", "x", nullptr, true},
      {"Script", "parameters", "[[\"a\", \"1\"]]", nullptr, true},
      {"Foo", "parameters", "[[\"a\", \"1\"]]", nullptr, false},
      {"Foo", "cacheGeneratedImages", "False;", nullptr, true},
      {"Foo", "cacheGeneratedImages", "true", nullptr, false},
      {"Foo", "clearImageCacheAndExit", "false", nullptr, true},
      {"Foo", "singleThreaded", "false", nullptr, true},
      {"Foo", "singleThreaded", "true", nullptr, false},
      {"Foo", "optimization", "TRUE", nullptr, true},
      {"Foo", "optimization", "false", nullptr, false},
      {"Foo", "use64BitWorkingImage", "false", nullptr, true},
      {"Foo", "use64BitWorkingImage", "true", nullptr, false},
      {"PixelMath", "expression1", "\"x\"", &single, true},
      {"PixelMath", "expression1", "\"x\"", &multi, false},
      {"PixelMath", "expression", "\"x\"", &single, false},
  };
  // Rows without a map are checked against this empty one.
  const HistoryAssignmentMap none;
  for (const auto& c : cases)
    EXPECT_EQ(ShouldDropHistoryAssignment(S(c.process), S(c.key), S(c.raw), c.map ? *c.map : none), c.drop)
        << c.key << " = " << c.raw;
}

// Pairs are joined as key=value with "; ". maxItems caps the count and adds a "+N more" tail, and
// maxChars 0 means no length limit. Trace with 8 chars: "a=1; b=2" is 8, and adding "; c=3" would
// reach 13, so composition stops with one pair omitted. With longFirst, "longkey=abcdefgh" (16) is
// cut to 10 units plus "...", and both pairs count as omitted.
TEST(HistoryPreview, Composition) {
  const Array<HistoryAssignmentPreview> abc = {{S("a"), S("1")}, {S("b"), S("2")}, {S("c"), S("3")}};
  const Array<HistoryAssignmentPreview> longFirst = {{S("longkey"), S("abcdefgh")}, {S("b"), S("2")}};
  struct Case {
    const Array<HistoryAssignmentPreview>* pairs;
    int maxItems;
    int maxChars;
    const char* text;
    int omitted;
    bool truncated;
  } cases[] = {
      {&abc, 8, 0, "a=1; b=2; c=3", 0, false},
      {&abc, 2, 0, "a=1; b=2; +1 more", 1, false},
      {&abc, 8, 8, "a=1; b=2", 1, false},           // stops at the first pair that does not fit
      {&abc, 2, 17, "a=1; b=2; +1 more", 1, false}, // the tail fits exactly
      {&abc, 2, 16, "a=1; b=2", 1, false},          // the tail does not fit
      {&abc, 3, 13, "a=1; b=2; c=3", 0, false},
      {&longFirst, 8, 10, "longkey=ab...", 2, true},
  };
  for (const auto& c : cases) {
    // -1 is never a valid count, so an unwritten count shows up as a failure.
    int omitted = -1;
    bool truncated = !c.truncated;
    EXPECT_EQ(U8(ComposeHistoryPreview(*c.pairs, c.maxItems, c.maxChars, omitted, truncated)), c.text);
    EXPECT_EQ(omitted, c.omitted) << c.text;
    EXPECT_EQ(truncated, c.truncated) << c.text;
  }
  // Empty input must reset both out-parameters even when they arrive holding stale values.
  int omitted = 5;
  bool truncated = true;
  EXPECT_EQ(U8(ComposeHistoryPreview({}, 8, 0, omitted, truncated)), "");
  EXPECT_EQ(omitted, 0);
  EXPECT_FALSE(truncated);
}

// One whole-step expectation. kind is "raw", "summarized" or "truncated". sourceIds is the
// comma-joined list of referenced views, and sourceSummary is its labelled form; nullptr in both
// means the row skips those checks.
struct PreviewCase {
  const char* name;
  const char* process;
  std::string source;
  int maxChars;
  const char* preview;
  const char* summary;
  const char* kind;
  bool previewTruncated;
  bool rawSourceTruncated;
  const char* sourceIds;
  const char* sourceSummary;
};

// The rows also pin the ordering rules: expression keys come first, then other parameters in tiers
// (id before amount before Sigma_low before zeta before singleThreaded), with source order kept
// inside a tier. Reordering alone leaves kind "raw". If every pair is dropped, the raw source text
// is shown instead. HISTORY text has whitespace runs collapsed. A source already ending in "..."
// sets rawSourceTruncated and keeps the dots on the last value. A repeated key appears twice.
TEST(HistoryPreview, StepPreviews) {
  const PreviewCase cases[] = {
      {"pixelmath single expression", "PixelMath",
       "var P = new PixelMath; P.expression = \"Ha*0.5\"; P.expression1 = \"\"; P.expression2 = \"x\"; "
       "P.useSingleExpression = true; P.optimization = true; P.createNewImage = false;",
       1024, "expression=\"Ha*0.5\"; useSingleExpression=true; createNewImage=false", "", "summarized", false, false,
       "Ha", "refs=Ha"},
      {"pixelmath per channel", "PixelMath",
       "P.rescale = false; P.singleThreaded = true; P.expression = \"Ha\"; P.expression1 = \"R_img\"; "
       "P.expression2 = \"G_img\"; P.expression3 = \"\"; P.useSingleExpression = false;",
       1024,
       "expression=\"Ha\"; expression1=\"R_img\"; expression2=\"G_img\"; rescale=false; useSingleExpression=false; "
       "singleThreaded=true",
       "expression=\"Ha\"; expression1=\"R_img\"; expression2=\"G_img\"; rescale=false; +2 more", "summarized", false,
       false, "Ha,R_img,G_img", "refs=Ha,R_img,G_img"},
      {"lists and objects", "ImageIntegration",
       "P.images = [[true, \"a.xisf\"], [false, \"b.xisf\"]]; P.empty = []; P.obj = {a: 1; b: 2}; P.numbers = [1, 2, 3];",
       1024, "images=list[2]; empty=list; obj=object; numbers=list[3]", "", "summarized", false, false, "", ""},
      {"more than eight pairs", "Foo",
       "P.p0 = 0; P.p1 = 1; P.p2 = 2; P.p3 = 3; P.p4 = 4; P.p5 = 5; P.p6 = 6; P.p7 = 7; P.p8 = 8; P.p9 = 9;", 1024,
       "p0=0; p1=1; p2=2; p3=3; p4=4; p5=5; p6=6; p7=7; +2 more", "", "summarized", false, false, "", ""},
      {"first pair longer than the limit", "Foo", "P.alpha = 123456789; P.b = 2;", 10, "alpha=1234...", "",
       "truncated", true, false, "", ""},
      {"importance tiers", "Curves",
       "P.zeta = 1; P.singleThreaded = true; P.amount = 0.5; P.id = \"K\"; P.Sigma_low = 2;", 1024,
       "id=\"K\"; amount=0.5; Sigma_low=2; zeta=1; singleThreaded=true", "", "raw", false, false, "", ""},
      {"everything dropped", "Foo", "P.md5sum = \"abc\"; P.information = \"x\";", 1024,
       "P.md5sum = \"abc\"; P.information = \"x\";", "", "raw", false, false, "", ""},
      {"everything dropped and cut", "Foo", "P.md5sum = \"abc\"; P.information = \"x\";", 10, "P.md5sum =...", "",
       "truncated", true, false, "", ""},
      {"fits history text", "HISTORY", "Calibrated with   master\tbias", 1024, "Calibrated with master bias", "", "raw",
       false, false, "", ""},
      {"cut by the host script", "Foo", "P.a = 1; P.b = 2...", 1024, "a=1; b=2...", "", "raw", false, true, "", ""},
      {"same parameter twice", "Foo", "P.a = 1; P.a = 2;", 1024, "a=1; a=2", "", "raw", false, false, "", ""},
      {"empty after redaction", "Foo", " \r\n\t ", 1024, "", "", "raw", false, false, "", ""},
      {"long expression", "PixelMath", "P.expression = \"" + std::string(200, 'A') + "\";", 1024,
       "", "", "truncated", true, false, nullptr, nullptr},
      {"quoted home path", "Foo", "P.outputDirectory = \"/home/ann/out/final.xisf\";", 1024,
       "outputDirectory=\"final.xisf\"", "", "summarized", false, false, "", ""},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row runs with its own maxChars, so the 10-unit rows exercise the cut paths.
    const HistoryPreviewResult r = BuildHistoryPreview(S(c.process), S(c.source), c.maxChars);
    // The expected 159-A text is built at run time because the table only holds const char*
    // previews. For this row the id fields are nullptr and are not compared.
    if (std::string(c.name) == "long expression") {
      EXPECT_EQ(U8(r.sourcePreview), "expression=\"" + std::string(159, 'A') + "...");
    } else {
      EXPECT_EQ(U8(r.sourcePreview), c.preview);
      EXPECT_EQ(U8(r.sourceIds), c.sourceIds);
      EXPECT_EQ(U8(r.sourceSummary), c.sourceSummary);
    }
    EXPECT_EQ(U8(r.summary), c.summary);
    EXPECT_EQ(U8(r.previewKind), c.kind);
    EXPECT_EQ(r.previewTruncated, c.previewTruncated);
    EXPECT_EQ(r.rawSourceTruncated, c.rawSourceTruncated);
  }
}

// The file-name facts are read from the raw source, so they must already be reduced to a name: the
// StarX path yields only "StarX.11.pb", in the preview too.
TEST(HistoryPreview, FactsTakenFromTheRawSourceAreFileNamesOnly) {
  const HistoryPreviewResult ai =
      BuildHistoryPreview(S("StarXTerminator"), S("P.ai_file = \"/home/u/models/StarX.11.pb\"; P.stride = 128;"), 1024);
  EXPECT_EQ(U8(ai.aiFile), "StarX.11.pb");
  EXPECT_EQ(U8(ai.sourcePreview), "ai_file=\"StarX.11.pb\"; stride=128");

  // a path the file-name rule cannot shorten must not reach a snapshot line
  const HistoryPreviewResult windows =
      BuildHistoryPreview(S("NoiseXTerminator"), S("P.ai_file = \"C:\\\\Models\\\\nx.pb\";"), 1024);
  // A backslash path that cannot be reduced is reported as "<path>", and its folder text must not
  // appear anywhere in the preview.
  EXPECT_EQ(U8(windows.aiFile), "<path>");
  EXPECT_EQ(windows.sourcePreview.Find(u"Models"), String::notFound) << U8(windows.sourcePreview);

  // Single quotes are accepted. An empty quoted value yields an empty name, and so does an
  // unterminated quote.
  EXPECT_EQ(U8(BuildHistoryPreview(S("X"), S("P.ai_file = 'single.pb'"), 1024).aiFile), "single.pb");
  EXPECT_EQ(U8(BuildHistoryPreview(S("X"), S("P.ai_file = \"\";"), 1024).aiFile), "");
  EXPECT_EQ(U8(BuildHistoryPreview(S("X"), S("P.ai_file = \"open"), 1024).aiFile), "");

  // md5sum and parameters are dropped for Script, leaving only the shortened filePath. The
  // shortening makes kind "summarized".
  const HistoryPreviewResult script = BuildHistoryPreview(
      S("Script"),
      S("var P = new Script; P.filePath = \"/home/u/scripts/MyTool.js\"; P.md5sum = \"abc\"; P.parameters = [[\"a\", \"1\"]];"),
      1024);
  EXPECT_EQ(U8(script.scriptFile), "MyTool.js");
  EXPECT_EQ(U8(script.sourcePreview), "filePath=\"MyTool.js\"");
  EXPECT_EQ(U8(script.previewKind), "summarized");

  // An empty filePath stays in the preview because filePath empties are never dropped, while
  // scriptFile stays empty.
  const HistoryPreviewResult emptyScript = BuildHistoryPreview(S("Script"), S("P.filePath = \"\"; P.md5sum = \"abc\";"), 1024);
  EXPECT_EQ(U8(emptyScript.scriptFile), "");
  EXPECT_EQ(U8(emptyScript.sourcePreview), "filePath=\"\"");

  const HistoryPreviewResult identifier =
      BuildHistoryPreview(S("ImageIdentifier"), S("var P = new ImageIdentifier; P.id = \"M31_L\";"), 1024);
  EXPECT_EQ(U8(identifier.imageIdentifierId), "M31_L");
}

// A file reference written without quotes takes the same reduction to its
// file name as a quoted one, in the step's name and in its preview.
TEST(HistoryPreview, UnquotedFileReferencesShowOnlyTheFileName) {
  // Unquoted values go through the same shortening. "Plain.js" has no folder, so nothing changes
  // and kind stays "raw". "1/2" under a non-file key is kept as written. scriptFile is filled only
  // for the Script process.
  const struct {
    const char* process;
    const char* source;
    const char* scriptFile;
    const char* preview;
    const char* kind;
  } cases[] = {
      {"Script", "var P = new Script; P.filePath = home/alice/private-project/Tool.js;", "Tool.js", "filePath=Tool.js",
       "summarized"},
      {"Script", "P.filePath = ./tools/Odd.js", "Odd.js", "filePath=Odd.js", "summarized"},
      {"Script", "P.filePath = Plain.js;", "Plain.js", "filePath=Plain.js", "raw"},
      {"StarXTerminator", "P.ai_file = models/private/StarX.pb; P.stride = 128;", "", "ai_file=StarX.pb; stride=128",
       "summarized"},
      {"Foo", "P.ratio = 1/2;", "", "ratio=1/2", "raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const HistoryPreviewResult r = BuildHistoryPreview(S(c.process), S(c.source), 1024);
    EXPECT_EQ(U8(r.scriptFile), c.scriptFile);
    EXPECT_EQ(U8(r.sourcePreview), c.preview);
    EXPECT_EQ(U8(r.previewKind), c.kind);
  }
  // The shortened name also replaces the entry's name and is what gets appended to the names list.
  Array<String> names, identifiers;
  const Array<NormalizedHistoryEntry> out = NormalizeHistoryEntries(
      {{S("Script"), S("Script"), S("P.filePath = home/alice/private-project/Tool.js;")}}, 1024, &names, &identifiers);
  ASSERT_EQ(out.Length(), 1u);
  EXPECT_EQ(U8(out[0].name), "Tool.js");
  EXPECT_EQ(U8List(names), std::vector<std::string>{"Tool.js"});
}

RawHistoryEntry Raw(const char* type, const char* name, const char* source) { return {S(type), S(name), S(source)}; }

// Identical adjacent entries fold into one with a repeatCount. The final CurvesTransformation
// equals the first three but is not adjacent, so it stays separate with a count of 1.
TEST(HistoryPreview, NormalisedEntriesCollapseNeighboursOnly) {
  const Array<RawHistoryEntry> raw = {
      Raw("Process", "CurvesTransformation", "P.K = [[0, 0], [1, 1]];"),
      Raw("Process", "CurvesTransformation", "P.K = [[0, 0], [1, 1]];"),
      Raw("Process", "CurvesTransformation", "P.K = [[0, 0], [1, 1]];"),
      Raw("", "ImageIdentifier", "P.id = \"A\";"),
      Raw("", "ImageIdentifier", "P.id = \"A\";"),
      Raw("Script", "Script", "P.filePath = \"/home/u/s/Tool.js\";"),
      Raw("Script", "", "P.md5sum = \"abc\";"),
      Raw("Process", "Script", "P.x = 1;"),
      Raw("Process", "CurvesTransformation", "P.K = [[0, 0], [1, 1]];"),
  };
  // Stale contents must be replaced, not appended to.
  Array<String> names = {S("stale")}, identifiers = {S("stale")};
  const Array<NormalizedHistoryEntry> out = NormalizeHistoryEntries(raw, 1024, &names, &identifiers);
  // Nine raw entries become six: three Curves fold into one, two ImageIdentifier into one, and
  // four entries stay single. Entries with an empty type come out as "Process".
  ASSERT_EQ(out.Length(), 6u);
  EXPECT_EQ(U8(out[0].name), "CurvesTransformation");
  EXPECT_EQ(out[0].repeatCount, 3);
  EXPECT_EQ(U8(out[0].preview.sourcePreview), "K=list[2]");
  EXPECT_EQ(U8(out[1].type), "Process");
  EXPECT_EQ(out[1].repeatCount, 2);
  EXPECT_EQ(U8(out[2].type), "Script");
  EXPECT_EQ(U8(out[2].name), "Tool.js");
  EXPECT_EQ(U8(out[3].name), "");
  EXPECT_EQ(U8(out[4].name), "Script");
  EXPECT_EQ(U8(out[5].name), "CurvesTransformation");
  EXPECT_EQ(out[5].repeatCount, 1);
  // names gets one item per raw entry with a non-empty name, in source order and without
  // collapsing, so the empty-named md5sum entry adds none. identifiers likewise keeps both "A"s.
  EXPECT_EQ(U8List(names), (std::vector<std::string>{"CurvesTransformation", "CurvesTransformation",
                                                     "CurvesTransformation", "ImageIdentifier", "ImageIdentifier",
                                                     "Tool.js", "Script", "CurvesTransformation"}));
  EXPECT_EQ(U8List(identifiers), (std::vector<std::string>{"A", "A"}));
}

} // namespace
} // namespace pcl
