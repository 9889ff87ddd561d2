/*
 * Keeps the host's console output in memory. Write gathers text in a pending buffer, and each of
 * WriteLn, NoteLn, WarningLn and CriticalLn joins that buffer with its own text into one stored
 * ConsoleLine of its kind. When printing is on, the line also goes, with a prefix for its kind, to
 * the printer that was set or else to stdout. ExecuteScript only records the path it is given.
 * SetConsoleThrows makes that many of the next calls throw Error before they change anything. One
 * mutex guards all of this state.
 */
#include <host/ConsoleControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include <cstdio>
#include <mutex>

namespace host {

namespace {

std::mutex mutex;
std::vector<ConsoleLine> lines;
std::vector<pcl::String> scripts;
pcl::String pending; // text written by Write() and not yet ended by WriteLn()
bool printing = false;
ConsolePrinter printer = nullptr;
int throwCount = 0;

// This takes the lock and releases it before AddLine takes its own, because std::mutex is not
// recursive. Throwing here, before any change, leaves the pending text as it was.
void MaybeThrow() {
  std::lock_guard<std::mutex> lock(mutex);
  if (throwCount > 0) {
    --throwCount;
    throw pcl::Error("Console failure (injected)");
  }
}

const char* PrefixOf(ConsoleKind kind) {
  switch (kind) {
  case ConsoleKind::Note: return "** ";
  case ConsoleKind::Warning: return "** Warning: ";
  case ConsoleKind::Critical: return "*** Error: ";
  default: return "";
  }
}

void AddLine(ConsoleKind kind, const pcl::String& text) {
  MaybeThrow();
  std::lock_guard<std::mutex> lock(mutex);
  // Text from Write joins the next line. For example, Write("a") followed by WarningLn("b") stores
  // "ab" as one Warning line.
  pcl::String full = pending + text;
  pending.Clear();
  lines.push_back({kind, full});
  if (printing) {
    // The kind's prefix and the removal of tags apply only to the printed copy, never to the
    // stored line.
    const std::string line = PrefixOf(kind) + RenderConsoleText(full);
    if (printer != nullptr) {
      printer(kind, line);
    } else {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
}

} // namespace

void SetConsolePrinting(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex);
  printing = enabled;
}

void SetConsolePrinter(ConsolePrinter p) {
  std::lock_guard<std::mutex> lock(mutex);
  printer = p;
}

// The emptiness check and AddLine take the lock separately. The leftover text is stored as a Plain
// line, and an injected throw can still stop it.
void EndPendingConsoleText() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (pending.IsEmpty()) return;
  }
  AddLine(ConsoleKind::Plain, pcl::String());
}

std::vector<ConsoleLine> ConsoleLines() {
  std::lock_guard<std::mutex> lock(mutex);
  return lines;
}

void ClearConsole() {
  std::lock_guard<std::mutex> lock(mutex);
  lines.clear();
  scripts.clear();
  pending.Clear();
  throwCount = 0;
}

void SetConsoleThrows(int count) {
  std::lock_guard<std::mutex> lock(mutex);
  throwCount = count;
}

std::vector<pcl::String> ExecutedScripts() {
  std::lock_guard<std::mutex> lock(mutex);
  return scripts;
}

std::string RenderConsoleText(const pcl::String& text) {
  pcl::String t = text;
  // Only these six literal tags are removed; all other markup passes through unchanged.
  for (const char* tag : {"<end>", "<cbr>", "<br>", "<raw>", "</raw>", "<clr>"}) t.ReplaceAll(tag, "");
  return t.ToUTF8().Std();
}

} // namespace host

namespace pcl {

void Console::Write(const String& text) {
  host::MaybeThrow();
  std::lock_guard<std::mutex> lock(host::mutex);
  host::pending += text;
}

void Console::WriteLn(const String& text) { host::AddLine(host::ConsoleKind::Plain, text); }
void Console::NoteLn(const String& text) { host::AddLine(host::ConsoleKind::Note, text); }
void Console::WarningLn(const String& text) { host::AddLine(host::ConsoleKind::Warning, text); }
void Console::CriticalLn(const String& text) { host::AddLine(host::ConsoleKind::Critical, text); }
void Console::EnableAbort() {}
void Console::DisableAbort() {}

void Console::ExecuteScript(const String& filePath) {
  host::MaybeThrow();
  std::lock_guard<std::mutex> lock(host::mutex);
  host::scripts.push_back(filePath);
}

} // namespace pcl
