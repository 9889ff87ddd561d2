#include "ConsoleOutput.h"

#include <cstdio>

#include <host/ConsoleControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "TerminalText.h"

namespace {

bool notesOnStdout = false;

void PrintLine(host::ConsoleKind kind, const std::string& line) {
  const bool toStdout = notesOnStdout && (kind == host::ConsoleKind::Plain || kind == host::ConsoleKind::Note);
  WriteTerminal(toStdout ? stdout : stderr, line + "\n");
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
