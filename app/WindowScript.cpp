/*
 * Load reads a window script, one step per line, and checks every verb and argument, so a bad line
 * fails before any window opens. Run then replays the steps in order through the QtGui backend,
 * using the probes to wait for the window to be ready and to count turns. Because Load has already
 * checked the key, wait, wait-answer and answer arguments, Run parses them again without testing
 * the result. Any step's error is rethrown prefixed with the script path, line and verb.
 */
#include "WindowScript.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <stdexcept>

#include <host/FileDialogs.h>
#include <host/QtGui.h>
#include <pcl/Control.h>
#include <pcl/MessageBox.h>
#include <pcl/WebView.h>

namespace {

struct Verb {
  const char* name;
  bool needsArgument;
};

// Load enforces needsArgument; wait-answer's argument is optional and is range-checked only when
// given.
const Verb verbs[] = {
    {"type", true},  {"send", false},         {"click", true},       {"click-page", true}, {"key", true},
    {"wait-answer", false}, {"wait-page", true}, {"check-page", true}, {"wait", true}, {"answer", true}, {"choose-file", true},
};

// MessageBoxButton matches these names case-insensitively; NoButton marks an unknown name.
const struct {
  const char* name;
  int button;
} buttons[] = {
    {"ok", pcl::StdButton::Ok},       {"cancel", pcl::StdButton::Cancel}, {"yes", pcl::StdButton::Yes},
    {"no", pcl::StdButton::No},       {"abort", pcl::StdButton::Abort},   {"retry", pcl::StdButton::Retry},
    {"ignore", pcl::StdButton::Ignore},
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "\n" is a line break and "\\" a backslash; any other backslash stays.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A whole number within [low, high], or -1.
long Number(const std::string& text, long low, long high) {
  // Nine digits at most, so the value fits even a 32-bit long; a sign or any other character gives
  // -1.
  if (text.empty() || text.size() > 9) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return n >= low && n <= high ? n : -1;
}

int MessageBoxButton(const std::string& name) {
  for (const auto& b : buttons)
    if (Lower(name) == b.name) return b.button;
  return pcl::StdButton::NoButton;
}

// "ctrl+return" -> the host's key code and modifiers; false when unknown.
bool ParseKeys(const std::string& text, int& key, unsigned& modifiers) {
  static const struct {
    const char* name;
    int key;
  } named[] = {
      {"return", pcl::KeyCode::Return}, {"enter", pcl::KeyCode::Enter},   {"escape", pcl::KeyCode::Escape},
      {"esc", pcl::KeyCode::Escape},    {"tab", pcl::KeyCode::Tab},       {"backspace", pcl::KeyCode::Backspace},
      {"delete", pcl::KeyCode::Delete}, {"space", pcl::KeyCode::Space},
  };
  modifiers = pcl::KeyModifier::None;
  std::string rest = Lower(text);
  // Each "name+" prefix is taken off while something follows the '+': "ctrl++" takes "ctrl" and
  // leaves "+", which the single-character case then reads as the key.
  for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string modifier = rest.substr(0, plus);
    if (modifier == "ctrl" || modifier == "control") modifiers |= pcl::KeyModifier::Control;
    else if (modifier == "shift") modifiers |= pcl::KeyModifier::Shift;
    else if (modifier == "alt") modifiers |= pcl::KeyModifier::Alt;
    else if (modifier == "meta") modifiers |= pcl::KeyModifier::Meta;
    else return false;
    // "ctrl+shift+a" ends here with Control|Shift and rest "a".
    rest = rest.substr(plus + 1);
  }
  for (const auto& n : named)
    if (rest == n.name) {
      key = n.key;
      return true;
    }
  if (rest.size() == 1 && std::isgraph(static_cast<unsigned char>(rest[0]))) {
    // Uppercased, so "ctrl+a" and "ctrl+A" give the same key.
    key = std::toupper(static_cast<unsigned char>(rest[0]));
    return true;
  }
  return false;
}

// Both no match and several matches are errors, so a step never acts on an ambiguous control.
pcl::Control& OnlyOne(const std::vector<pcl::Control*>& found, const std::string& what) {
  if (found.empty()) throw std::runtime_error("no " + what + " is shown");
  if (found.size() > 1) throw std::runtime_error(std::to_string(found.size()) + " controls are " + what);
  return *found.front();
}

} // namespace

WindowScript WindowScript::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the window script " + path);
  WindowScript script;
  script.path_ = path;
  std::string text;
  // Blank and comment lines are counted too, so every message names the file's real line.
  for (int line = 1; std::getline(in, text); ++line) {
    // Drops the CR of CRLF files.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    text = text.substr(first);
    // The verb ends at the first space; everything after that space, including further spaces, is
    // the argument.
    const size_t space = text.find(' ');
    Step step{line, text.substr(0, space), space == std::string::npos ? std::string() : text.substr(space + 1)};
    const auto where = [&] { return path + ":" + std::to_string(line) + ": "; };
    const Verb* verb = nullptr;
    for (const Verb& v : verbs)
      if (step.verb == v.name) verb = &v;
    if (verb == nullptr) throw std::runtime_error(where() + "unknown step \"" + step.verb + "\"");
    if (verb->needsArgument && step.argument.empty()) throw std::runtime_error(where() + step.verb + " needs an argument");
    int key = 0;
    unsigned modifiers = 0;
    // wait is in milliseconds (0 to 3600000); wait-answer is in seconds (1 to 3600).
    if ((step.verb == "key" && !ParseKeys(step.argument, key, modifiers)) ||
        (step.verb == "wait" && Number(step.argument, 0, 3600000) < 0) ||
        (step.verb == "wait-answer" && !step.argument.empty() && Number(step.argument, 1, 3600) < 0) ||
        (step.verb == "answer" && MessageBoxButton(step.argument) == pcl::StdButton::NoButton))
      throw std::runtime_error(where() + "cannot read \"" + step.argument + "\" for " + step.verb);
    script.steps_.push_back(step);
  }
  return script;
}

void WindowScript::Run(host::qt::QtGui& gui, pcl::Control& window, const WindowScriptProbes& probes) const {
  // The turns counted when the script began or when the last wait-answer
  // ended: a wait-answer with no turn after them would wait for nothing.
  std::uint64_t turnsAwaited = probes.turnsStarted();
  bool awaitedOne = false;
  for (const Step& step : steps_) {
    try {
      const auto page = [&]() -> pcl::WebView& {
        const std::vector<pcl::WebView*> views = gui.FindWebViews(window);
        if (views.size() != 1) throw std::runtime_error("the window shows no single web page");
        return *views.front();
      };
      // Whether the step's JavaScript expression is true in the page.
      const pcl::String condition = pcl::String::UTF8ToUTF16("(" + step.argument + ") ? 'yes' : 'no'");
      const auto pageShows = [&](pcl::WebView& view, int limitMs) {
        pcl::Variant value;
        // An evaluation that fails or runs out of time counts as false.
        return gui.EvaluateInPage(view, condition, value, limitMs) && value.IsString() && value.ToString() == "yes";
      };
      const auto press = [&](const std::string& name) {
        // Both Send and click go through this, waiting up to 10 s for the button to be enabled.
        pcl::Control& control = OnlyOne(gui.FindControls(window, pcl::String::UTF8ToUTF16(name)), "named " + name);
        // A person waits for the button to become enabled.
        if (!gui.RunUntil([&] { return control.IsEffectivelyEnabled(); }, 10000))
          throw std::runtime_error(name + " stays disabled");
        if (!gui.Click(control)) throw std::runtime_error(name + " does not take the click");
      };
      if (step.verb == "type") {
        pcl::Control& editor = OnlyOne(gui.FindEditors(window), "a text editor");
        if (!gui.Type(editor, pcl::String::UTF8ToUTF16(Unescape(step.argument))))
          throw std::runtime_error("the text editor does not take typing");
      } else if (step.verb == "send") {
        press("Send");
      } else if (step.verb == "click") {
        press(step.argument);
      } else if (step.verb == "click-page") {
        if (!gui.ClickPageElement(page(), pcl::String::UTF8ToUTF16(step.argument)))
          throw std::runtime_error("the page has no element " + step.argument);
      } else if (step.verb == "key") {
        int key = 0;
        unsigned modifiers = 0;
        // The result is not tested, because Load rejected keys it cannot read.
        ParseKeys(step.argument, key, modifiers);
        // The window refuses Ctrl+Return (as Send) until its page is ready,
        // some time after the page has loaded: a key pressed before would be
        // lost. A person waits for the window too.
        if (!gui.RunUntil(probes.ready, 60000)) throw std::runtime_error("the window did not get ready within 60 s");
        if (!gui.PressKey(OnlyOne(gui.FindEditors(window), "a text editor"), key, modifiers))
          throw std::runtime_error("the text editor does not take keys");
      } else if (step.verb == "wait-answer") {
        // 120 s when no argument is given.
        const long seconds = step.argument.empty() ? 120 : Number(step.argument, 1, 3600);
        // Fails at once rather than waiting out the whole limit for an answer no turn will bring.
        if (probes.turnsStarted() == turnsAwaited)
          throw std::runtime_error(std::string("no turn was started since ") +
                                   (awaitedOne ? "the answer the previous wait-answer waited for"
                                               : "the start of the script") +
                                   ", so there is no answer to wait for");
        const auto start = std::chrono::steady_clock::now();
        pcl::Control& cancel = OnlyOne(gui.FindControls(window, "Cancel"), "named Cancel");
        // The turn's end is taken as the moment Cancel turns disabled.
        if (!gui.RunUntil([&] { return !cancel.IsEnabled(); }, int(seconds * 1000)))
          throw std::runtime_error("no end of the answer within " + std::to_string(seconds) + " s");
        // The window rebuilds its page with the answer as the turn ends.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The page gets what is left of the limit, but at least 1 s: with 120 s given and 119.5 s
        // spent, 500 ms are left, raised to 1000.
        if (!gui.WaitForPage(page(), std::max(1000, int(seconds * 1000 - spent.count()))))
          throw std::runtime_error("the page did not show the answer within " + std::to_string(seconds) + " s");
        // The next wait-answer then needs a turn started after this point.
        turnsAwaited = probes.turnsStarted();
        awaitedOne = true;
      } else if (step.verb == "wait-page") {
        pcl::WebView& view = page();
        // Each evaluation may take 2 s, and the whole wait may take 60 s.
        if (!gui.RunUntil([&] { return pageShows(view, 2000); }, 60000))
          throw std::runtime_error("the page did not come to show " + step.argument + " within 60 s");
      } else if (step.verb == "check-page") {
        if (!pageShows(page(), 10000)) throw std::runtime_error("the page does not show " + step.argument);
      } else if (step.verb == "wait") {
        // Load checked the range, so Number never returns -1 here.
        gui.RunFor(int(Number(step.argument, 0, 3600000)));
      } else if (step.verb == "answer") {
        // The button is queued for a message box that a later step brings up.
        gui.QueueMessageBoxAnswer(MessageBoxButton(step.argument));
      } else if (step.verb == "choose-file") {
        // Sets the file that the host's file dialogs will answer with.
        host::ScriptFileDialogAnswers({host::ChooseFile(pcl::String::UTF8ToUTF16(step.argument))});
      }
    } catch (const std::runtime_error& x) {
      // Only runtime_error gets the prefix; other exceptions pass through unchanged.
      throw std::runtime_error(path_ + ":" + std::to_string(step.line) + ": " + step.verb + ": " + x.what());
    }
  }
}
