// The scripted sequence of `quorvel-host window --script FILE`: what a
// person does in the chat window, one step per line. Blank lines and lines
// starting with '#' are skipped.
//
//   type TEXT            type into the window's text editor (the composer);
//                        "\n" in TEXT is a line break, "\\" a backslash
//   send                 press Send (as `click Send`)
//   click NAME           press the button or section bar captioned NAME (an
//                        icon button: whose tool tip starts with NAME), once
//                        it is enabled
//   click-page SELECTOR  click the first page element the CSS selector finds
//   key KEYS             press keys in the composer, e.g. ctrl+return, once
//                        the window takes input (its transcript page ready;
//                        until then it refuses Send and Ctrl+Return)
//   wait-answer [S]      wait until the running answer has ended (the Cancel
//                        button is disabled again) and the page shows it (its
//                        newest document loaded, the scripts queued for it
//                        run); S seconds at most (120). A turn must have
//                        started since the script began or since the answer
//                        the previous wait-answer waited for; the step fails
//                        otherwise
//   wait-page EXPR       wait until the JavaScript expression is true in the
//                        transcript page; 60 seconds at most
//   check-page EXPR      the JavaScript expression must be true in the
//                        transcript page now; the script fails otherwise
//   wait MS              let the window run for MS milliseconds
//   answer BUTTON        the next message box is answered with BUTTON (Ok,
//                        Cancel, Yes, No, Abort, Retry, Ignore)
//   choose-file PATH     the next file dialog chooses PATH
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pcl {
class Control;
}
namespace host::qt {
class QtGui;
}

// What a script reads of the window beyond its controls.
struct WindowScriptProbes {
  // The window takes a question: its transcript page is ready.
  std::function<bool()> ready;
  // The turns the window has started so far.
  std::function<std::uint64_t()> turnsStarted;
};

class WindowScript {
public:
  // Reads and checks the whole file; std::runtime_error names the line of
  // an unknown step or a missing or malformed argument.
  static WindowScript Load(const std::string& path);

  // Runs the steps in order on the shown window; std::runtime_error names
  // the line of a step that could not be done.
  void Run(host::qt::QtGui& gui, pcl::Control& window, const WindowScriptProbes& probes) const;

private:
  struct Step {
    int line;
    std::string verb;
    std::string argument;
  };
  std::string path_;
  std::vector<Step> steps_;
};
