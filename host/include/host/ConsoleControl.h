// The console as tests and the host program see it.
#pragma once
#include <string>
#include <vector>

#include <pcl/String.h>

namespace host {

enum class ConsoleKind { Plain, Note, Warning, Critical };

struct ConsoleLine {
  ConsoleKind kind;
  pcl::String text; // as written, host tags included; Write() pieces are joined until WriteLn
};

// Recording is always on; printing to stdout (tags rendered) is for the program.
void SetConsolePrinting(bool enabled);
// Where printed lines go instead of stdout: `line` is the kind's prefix
// ("** ", "** Warning: ", "*** Error: " or none) and the rendered text,
// without a line end. Called in console order; null restores stdout.
using ConsolePrinter = void (*)(ConsoleKind kind, const std::string& line);
void SetConsolePrinter(ConsolePrinter printer);
std::vector<ConsoleLine> ConsoleLines();
void ClearConsole();
// The next `count` console calls throw pcl::Error (to test callers that must survive it).
void SetConsoleThrows(int count);
// Script files run through Console::ExecuteScript, in order.
std::vector<pcl::String> ExecutedScripts();
// Ends text left by Console::Write without a WriteLn as a plain line (what a
// terminal shows when the host finishes a command); nothing when none is left.
void EndPendingConsoleText();
// Renders host tags for a terminal: "<end>" and "<cbr>" drop, "<raw>...</raw>" keeps its text.
std::string RenderConsoleText(const pcl::String& text);

} // namespace host
