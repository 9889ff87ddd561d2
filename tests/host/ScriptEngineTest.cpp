/*
 * Exercises the JavaScript engine reached through the module's EvaluateScript. It checks how
 * completion values become Variants and how characters outside the basic plane cross in both
 * directions. It also checks that script errors become host Errors, that other threads and other
 * languages are refused, and that an injected fatal fault leaves a working engine. Two more areas
 * are the fresh global state of each evaluation and the native FileFind object. Each test owns a
 * ScopedScriptModule, and TearDown clears any injected faults.
 */
#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/MetaModule.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "support/ScopedScriptModule.h"

namespace pcl {
namespace {

std::string U8(const String& s) { return s.ToStdString(); }

class ScriptEngine : public ::testing::Test {
protected:
  void TearDown() override { host::ClearFaults(); }

  // Names the language explicitly; CompletionValues checks the default used when it is omitted.
  Variant Eval(const String& source) { return module_->EvaluateScript(source, "JavaScript"); }

  // The message of the host error the evaluation raised ("" when none).
  std::string ErrorOf(const String& source) {
    try {
      Eval(source);
    } catch (const Error& e) {
      return U8(e.Message());
    }
    return "";
  }

  qvltest::ScopedScriptModule module_;
};

// Strings map to String, numbers to Double even when integral, and booleans to Bool. Undefined,
// null and plain objects all give an invalid Variant, which is why an object must be turned into
// text with JSON.stringify first.
TEST_F(ScriptEngine, CompletionValues) {
  struct Case {
    const char* source;
    Variant::Type type;
    const char* text;
  } cases[] = {
      {"'abc'", Variant::Type::String, "abc"},
      {"var x = 5; x * 2", Variant::Type::Double, "10"},
      {"1 < 2", Variant::Type::Bool, "true"},
      {"(function () { return JSON.stringify({a: [1, 'b']}); })()", Variant::Type::String, "{\"a\":[1,\"b\"]}"},
      {"undefined", Variant::Type::Invalid, nullptr},
      {"null", Variant::Type::Invalid, nullptr},
      {"({a: 1})", Variant::Type::Invalid, nullptr},
  };
  for (const auto& c : cases) {
    const Variant v = Eval(String(c.source));
    EXPECT_EQ(v.GetType(), c.type) << c.source;
    if (c.text) {
      EXPECT_EQ(U8(v.ToString()), c.text) << c.source;
    }
  }
  EXPECT_EQ(U8(module_->EvaluateScript("'default language'").ToString()), "default language");
}

// Strings are UTF-16, so a character above the basic plane is a surrogate pair. 'a', the pair and
// 'b' give length 4, and charCodeAt(1) is the high surrogate 0xD83D.
TEST_F(ScriptEngine, CharactersOutsideTheBasicPlaneCrossBothWays) {
  const String emoji(u"a\U0001F600b");
  // into the engine: a literal in the source is two code units long
  EXPECT_EQ(Eval(u"'" + emoji + u"'.length").ToDouble(), 4.0);
  EXPECT_EQ(Eval(u"'" + emoji + u"'.charCodeAt(1)").ToDouble(), double(0xD83D));
  // out of the engine, whichever way the script made the string
  EXPECT_EQ(Eval(u"'" + emoji + u"'").ToString(), emoji);
  EXPECT_EQ(Eval(u"'a' + String.fromCharCode(0xD83D, 0xDE00) + 'b'").ToString(), emoji);
  EXPECT_EQ(Eval(u"'a\\uD83D\\uDE00b'").ToString(), emoji);
  EXPECT_EQ(Eval(u"JSON.parse(JSON.stringify({s: '" + emoji + u"'})).s").ToString(), emoji);
  // from a UTF-8 file through File.readTextFile
  const String path = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-", ".txt");
  File::WriteTextFile(path, emoji.ToUTF8());
  EXPECT_EQ(Eval(u"File.readTextFile('" + path + u"').length").ToDouble(), 4.0);
  EXPECT_EQ(Eval(u"File.readTextFile('" + path + u"')").ToString(), emoji);
  File::Remove(path);
}

// Messages are the error name, a colon, and the message. Syntax and reference errors are checked
// by prefix only, since the rest is the engine's own wording.
TEST_F(ScriptEngine, ScriptErrorsBecomeHostErrors) {
  EXPECT_EQ(ErrorOf("throw new Error('boom')"), "Error: boom");
  EXPECT_EQ(ErrorOf(u"throw new TypeError('\u00e9')"), "TypeError: \u00e9");
  EXPECT_EQ(ErrorOf("var = ;").rfind("SyntaxError", 0), 0u) << ErrorOf("var = ;");
  EXPECT_EQ(ErrorOf("undefinedFunction()").rfind("ReferenceError", 0), 0u);
  // a host failure inside a native call is a JavaScript error the script can catch
  EXPECT_EQ(U8(Eval("try { File.readTextFile('/nonexistent/qvl'); 'read' } catch (e) { 'caught: ' + (e instanceof Error) }")
                   .ToString()),
            "caught: true");
  EXPECT_NE(ErrorOf("File.readTextFile('/nonexistent/qvl')"), "");
  EXPECT_NE(ErrorOf("FileFind()"), ""); // constructor called without new
}

// A call from a worker thread is refused with a message mentioning the GUI thread. Empty source
// gives an invalid Variant, and an unknown language is rejected with a message naming it.
TEST_F(ScriptEngine, RefusesOtherThreadsAndLanguages) {
  std::string message;
  std::thread worker([&] {
    try {
      pcl::Module->EvaluateScript("'x'");
    } catch (const Error& e) {
      message = U8(e.Message());
    }
  });
  worker.join();
  EXPECT_NE(message.find("GUI thread"), std::string::npos) << message;
  EXPECT_FALSE(Eval(String()).IsValid());
  try {
    module_->EvaluateScript("1", "Python");
    ADD_FAILURE() << "another language was accepted";
  } catch (const Error& e) {
    EXPECT_NE(U8(e.Message()).find("Python"), std::string::npos);
  }
}

TEST_F(ScriptEngine, FatalEngineErrorNeverEndsTheProcess) {
  host::InjectFault("JavaScript::Fatal", "forced engine failure", 0, 2);
  // not even a catch block in the script gets control back
  const std::string first = ErrorOf("try { File.exists('/'); } catch (e) {} 'after'");
  EXPECT_NE(first.find("fatal"), std::string::npos) << first;
  EXPECT_NE(first.find("forced engine failure"), std::string::npos) << first;
  // the fault fires inside a deeper call chain as well
  EXPECT_NE(ErrorOf("function f(n) { return n ? f(n - 1) : new FileFind().begin('/*'); } f(50)").find("fatal"),
            std::string::npos);
  // the next evaluation gets a healthy engine
  EXPECT_EQ(U8(Eval("'still running'").ToString()), "still running");
}

// Neither a var nor an implicit global survives into the next evaluation.
TEST_F(ScriptEngine, EachEvaluationStartsClean) {
  Eval("var leaked = 1; globalThisLeak = 2;");
  EXPECT_EQ(U8(Eval("typeof leaked + ',' + typeof globalThisLeak").ToString()), "undefined,undefined");
}

// The folder holds a subdirectory, two files and a symbolic link to the subdirectory. The listing
// includes "." and "..", and the link reports both D and L. begin returns whether anything matched
// and sets name to the first match; next returns false after the last match or when begin was
// never called; begin on a missing folder returns false.
TEST_F(ScriptEngine, FileFindListsOneFolderAndReportsLinks) {
  const String dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-find-");
  File::CreateDirectory(dir + "/sub");
  File::WriteTextFile(dir + "/a.js", "x");
  File::WriteTextFile(dir + "/b.txt", "yy");
  ASSERT_EQ(symlink((dir + "/sub").ToStdString().c_str(), (dir + "/link").ToStdString().c_str()), 0);
  const String listing = Eval(u"var f = new FileFind, out = [];"
                              u"if (f.begin('" + dir + u"/*')) do {"
                              u"  out.push(f.name + ':' + (f.isFile ? 'F' : '') + (f.isDirectory ? 'D' : '') +"
                              u"           (f.isSymbolicLink ? 'L' : ''));"
                              u"} while (f.next());"
                              u"f.end(); out.sort().join(' ')")
                             .ToString();
  EXPECT_EQ(U8(listing), "..:D .:D a.js:F b.txt:F link:DL sub:D");
  EXPECT_EQ(U8(Eval(u"new FileFind().begin('" + dir + u"/*.js')").ToString()), "true");
  EXPECT_EQ(U8(Eval(u"var f = new FileFind; f.begin('" + dir + u"/*.js') + ',' + f.name + ',' + f.next()").ToString()),
            "true,a.js,false");
  EXPECT_EQ(U8(Eval(u"new FileFind().begin('" + dir + u"/missing/*')").ToString()), "false");
  EXPECT_EQ(U8(Eval(u"new FileFind().next()").ToString()), "false");
  // Removed innermost first: the link and files, then the subdirectory, then the folder.
  unlink((dir + "/link").ToStdString().c_str());
  File::Remove(dir + "/a.js");
  File::Remove(dir + "/b.txt");
  File::RemoveDirectory(dir + "/sub");
  File::RemoveDirectory(dir);
}

} // namespace
} // namespace pcl
