// Text for the terminal. Answers, model names, error messages and console
// lines can come from a provider or a file; escape sequences in them would
// reach the terminal (set its title, write the clipboard, clear the screen).
// quorvel-host prints every text through these functions.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// The UTF-8 text with every control character other than tab and line feed
// written as a visible escape: C0 controls, DEL and bytes that are no UTF-8
// as "\x1b", C1 controls (U+0080 to U+009F) as "\u009b".
std::string TerminalText(std::string_view utf8);

// A line of the host console, which the module writes with its own colour
// codes: in a line that starts with one, SGR sequences (ESC [ digits and ';'
// ... m) kept when `colours` (the line goes to a terminal) or dropped,
// everything else as TerminalText; any other line as TerminalText whole.
// Only for console lines; text from a provider goes through TerminalText.
std::string ConsoleLineText(std::string_view utf8, bool colours);

// Writes TerminalText(utf8) to the stream and flushes it.
void WriteTerminal(std::FILE* stream, std::string_view utf8);

// printf to the stream, through TerminalText.
void PrintTerminal(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// TerminalText for a value that must stay on one line (a path, a name): line
// feeds and tabs are escaped too ("\x0a", "\x09").
std::string TerminalLine(std::string_view utf8);
