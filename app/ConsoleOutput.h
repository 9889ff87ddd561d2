// How quorvel-host prints the host console: warnings and errors always on
// standard error; notes and plain lines on standard output only for the
// commands whose result is what the process writes to the console, and on
// standard error for every other command, so that their standard output
// holds nothing but the command's result. Every line goes through
// ConsoleLineText: the module's colour codes reach a terminal and nothing
// else, and every other control character is escaped.
#pragma once
#include <string>

void PrintConsole(bool notesOnStandardOutput);

// Reports a failed operation as the host does, as an error line of its
// console (standard error); straight to standard error when the console
// fails.
void ReportError(const std::string& utf8Message);
