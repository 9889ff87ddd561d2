// The host's process console. Lines may carry host tags ("<end><cbr>", "<raw>").
#pragma once
#include <pcl/String.h>

namespace pcl {

class Console {
public:
  void Write(const String& text);
  void WriteLn(const String& text = String());
  void NoteLn(const String& text);
  void WarningLn(const String& text);
  void CriticalLn(const String& text);
  // Lets the user abort a running process from the console (recorded only).
  void EnableAbort();
  void DisableAbort();
  // Runs a script file in the host's script engine.
  void ExecuteScript(const String& filePath);
  void Show() {}
  void Flush() {}
};

} // namespace pcl
