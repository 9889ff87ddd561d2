// The host's command-line parser: kinds, identifiers, values, item modes and
// wildcard expansion.
#include <gtest/gtest.h>

#include <host/Workspace.h>
#include <pcl/Arguments.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/ImageVariant.h>

#include <cmath>

using namespace pcl;

namespace {

// One expected parse of a single token; only the value field matching the kind is checked, the
// rest are filler.
struct Parsed {
  const char* token;
  Argument::Kind kind;
  const char* id;
  double number;       // numeric arguments
  const char* text;    // string arguments
  bool state;          // switches
};

// Converts UTF-8 literals to host strings and parses them with the given item mode and option
// bits; by default items are kept as written and no options are set.
ArgumentList Parse(std::initializer_list<const char*> tokens, int mode = ArgumentItemMode::AsIs, unsigned options = 0) {
  StringList list;
  for (const char* t : tokens) list.Add(String::UTF8ToUTF16(t));
  return ExtractArguments(list, mode, options);
}

// Flattens an argument's items to std strings so whole lists compare in one EXPECT_EQ.
std::vector<std::string> Items(const Argument& a) {
  std::vector<std::string> out;
  for (const String& s : a.Items()) out.push_back(s.ToStdString());
  return out;
}

} // namespace

TEST(ExtractArguments, ClassifiesParametricArguments) {
  using K = Argument::Kind;
  // An id drops only the first dash, so a double-dash token keeps one; a trailing + or - makes a
  // switch, and = makes a value that is numeric only when all of it parses as a number (0.5x and a
  // leading space stay strings). Surrounding quotes are stripped, a lone quote kept.
  const Parsed cases[] = {
      {"--interface", K::Literal, "-interface", 0, "", false},
      {"-interface", K::Literal, "interface", 0, "", false},
      {"-a", K::Literal, "a", 0, "", false},
      {"--interface+", K::Switch, "-interface", 0, "", true},
      {"-x-", K::Switch, "x", 0, "", false},
      {"--sampleOne=0.5", K::Numeric, "-sampleOne", 0.5, "", false},
      {"-n=-3", K::Numeric, "n", -3, "", false},
      {"-n=1e-3", K::Numeric, "n", 1e-3, "", false},
      {"--sampleFive=abc", K::String, "-sampleFive", 0, "abc", false},
      {"-s=0.5x", K::String, "s", 0, "0.5x", false},
      {"-s= 1", K::String, "s", 0, " 1", false},
      {"-s=", K::String, "s", 0, "", false},
      {"-s=\"a b=c\"", K::String, "s", 0, "a b=c", false},
      {"-s=\"", K::String, "s", 0, "\"", false},
      {"-my_id-2", K::Literal, "my_id-2", 0, "", false},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(c.token);
    ArgumentList list = Parse({c.token});
    ASSERT_EQ(list.Length(), 1u);
    const Argument& a = list[0];
    EXPECT_EQ(a.Type(), c.kind);
    EXPECT_EQ(a.Token(), String(c.token));
    EXPECT_EQ(a.Id(), String(c.id));
    // Parametric arguments never carry items.
    EXPECT_TRUE(a.Items().IsEmpty());
    if (c.kind == K::Numeric) {
      EXPECT_DOUBLE_EQ(a.NumericValue(), c.number);
    }
    if (c.kind == K::String) {
      EXPECT_EQ(a.StringValue(), String(c.text));
    }
    if (c.kind == K::Switch) {
      EXPECT_EQ(a.SwitchState(), c.state);
    }
  }
}

TEST(ExtractArguments, RejectsMalformedArgumentsBeforeAnythingElse) {
  // Each bad token follows a plain item and --help, yet the expected error names the bad token, so
  // the syntax check wins over both; a switch with a value and a dot in an id are both rejected.
  for (const char* token : {"-", "--", "---", "-+", "--=1", "-=x", "--a b", "--@@", "--a.b", "-x+=1"}) {
    SCOPED_TRACE(token);
    try {
      Parse({"fine", "--help", token});
      // Reached only if no exception was thrown.
      ADD_FAILURE() << "accepted";
    } catch (const Error& x) {
      EXPECT_EQ(x.Message(), "Invalid argument syntax: " + String(token));
    }
  }
}

TEST(ExtractArguments, ItemModes) {
  // In AsIs mode a wildcard is kept as written even when wildcards are allowed.
  EXPECT_EQ(Items(Parse({"Image*"}, ArgumentItemMode::AsIs, ArgumentOption::AllowWildcards)[0]),
            std::vector<std::string>{"Image*"});
  try {
    // NoItems mode throws on a non-parametric token and names it in the message.
    Parse({"--ok", "stray"}, ArgumentItemMode::NoItems);
    ADD_FAILURE() << "accepted";
  } catch (const Error& x) {
    EXPECT_EQ(x.Message(), String("Non-parametric arguments are not allowed: stray"));
  }
}

TEST(ExtractArguments, ViewPatternsMatchOpenViews) {
  // Starts from an empty workspace so only the three windows and one preview below can match;
  // everything is closed again at the end.
  host::CloseAllWindows();
  ImageWindow a = host::OpenImageWindow(ImageVariant::Create(8, false, false, 10, 10), "M31_L");
  host::OpenImageWindow(ImageVariant::Create(8, false, false, 10, 10), "M31_R");
  host::OpenImageWindow(ImageVariant::Create(8, false, false, 10, 10), "NGC7000");
  a.CreatePreview(Rect(0, 0, 5, 5), "Preview01");

  const unsigned wild = ArgumentOption::AllowWildcards;
  struct Case {
    const char* pattern;
    unsigned options;
    std::vector<std::string> ids;
  };
  // Patterns are matched against main view ids and full window->preview ids, main views listed
  // first; NoPreviews drops the preview ids.
  const Case cases[] = {
      {"M31_*", wild, {"M31_L", "M31_R", "M31_L->Preview01"}}, // previews by their full ids
      {"M31_*", wild | ArgumentOption::NoPreviews, {"M31_L", "M31_R"}},
      {"M31_?", wild, {"M31_L", "M31_R"}},
      {"*", wild, {"M31_L", "M31_R", "NGC7000", "M31_L->Preview01"}},
      {"*Preview*", wild, {"M31_L->Preview01"}},
      {"m31_*", wild, {}},              // case-sensitive
      {"Nothing*", wild, {}},
      {"M31_*", 0, {"M31_*"}},          // wildcards not allowed: kept as written
      {"Unknown", wild, {"Unknown"}},   // a plain id is not checked here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    ArgumentList list = Parse({c.pattern}, ArgumentItemMode::AsViews, c.options);
    ASSERT_EQ(list.Length(), 1u);
    // Even a pattern that matches nothing gives an item list, just an empty one.
    EXPECT_TRUE(list[0].IsItemList());
    EXPECT_EQ(Items(list[0]), c.ids);
  }
  host::CloseAllWindows();
}

TEST(ExtractArguments, FilePatternsMatchFilesOnly) {
  String dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-args-");
  File::CreateDirectory(dir);
  // Files are written out of name order; the expanded list comes back sorted.
  File::WriteFile(dir + "/b.fits", "x");
  File::WriteFile(dir + "/a.fits", "x");
  File::WriteFile(dir + "/c.xisf", "x");
  // A directory whose name matches the pattern must not be listed.
  File::CreateDirectory(dir + "/d.fits");
  ArgumentList list = Parse({(dir + "/*.fits").ToUTF8().c_str(), (dir + "/*.jpg").ToUTF8().c_str()},
                            ArgumentItemMode::AsFiles, ArgumentOption::AllowWildcards);
  std::string base = dir.ToStdString();
  // Only regular files match, so d.fits and c.xisf are excluded; a pattern with no match gives an
  // empty list, not an error.
  EXPECT_EQ(Items(list[0]), (std::vector<std::string>{base + "/a.fits", base + "/b.fits"}));
  EXPECT_TRUE(list[1].Items().IsEmpty());
  for (const char* name : {"/a.fits", "/b.fits", "/c.xisf"}) File::Remove(dir + name);
  File::RemoveDirectory(dir + "/d.fits");
  File::RemoveDirectory(dir);
}

TEST(WildcardMatch, Table) {
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
    bool match;
  };
  // Matching covers the whole text: * takes any run including none, ? exactly one character, case
  // counts, and characters beyond ASCII match as themselves; an empty pattern matches only empty
  // text.
  const Case cases[] = {
      {u"", u"", true},          {u"", u"a", false},         {u"*", u"", true},
      {u"*", u"anything", true}, {u"a*", u"abc", true},      {u"*c", u"abc", true},
      {u"a*c", u"ac", true},     {u"a*c", u"abcbc", true},   {u"a*c", u"abcb", false},
      {u"?", u"", false},        {u"??", u"ab", true},       {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},    {u"*a*a*", u"banana", true}, {u"*x*", u"banana", false},
      {u"abc", u"ABC", false},   {u"M31\u2605*", u"M31\u2605_L", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.pattern).ToStdString() + " / " + String(c.text).ToStdString());
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match);
  }
}
