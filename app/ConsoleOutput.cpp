/*
 * PrintConsole stores the stdout choice in a file-level flag and installs PrintLine as the host's
 * console printer. PrintLine then picks a stream for each line by its kind and writes it at once
 * with a flush. ReportError sends its message as a critical console line and prints it straight to
 * stderr when the console throws.
 */
#include "ConsoleOutput.h"

#include <cstdio>
#include <unistd.h>

#include <host/ConsoleControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "TerminalText.h"

namespace {

bool notesOnStdout = false;

void PrintLine(host::ConsoleKind kind, const std::string& line) {
  const bool toStdout = notesOnStdout && (kind == host::ConsoleKind::Plain || kind == host::ConsoleKind::Note);
  std::FILE* stream = toStdout ? stdout : stderr;
  // The module colours its own lines (the startup banner); a file or pipe
  // gets them without the codes.
  const std::string text = ConsoleLineText(line + "\n", ::isatty(::fileno(stream)) == 1);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

} // namespace

void PrintConsole(bool notesOnStandardOutput) {
  notesOnStdout = notesOnStandardOutput;
  host::SetConsolePrinter(PrintLine);
  host::SetConsolePrinting(true);
}

void ReportError(const std::string& utf8Message) {
  try {
    pcl::Console().CriticalLn(pcl::String::UTF8ToUTF16(utf8Message));
  } catch (...) {
    PrintTerminal(stderr, "quorvel-host: %s\n", utf8Message.c_str());
  }
}
