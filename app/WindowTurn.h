// One chat turn through the window, as a person runs it: the question typed
// into the composer, workspace mode and streaming set with their controls,
// Send clicked, and the loop pumped until the request has finished.
#pragma once
#include <cstdio>
#include <string>

class WindowSession;

struct WindowTurnOptions {
  bool workspace = false;
  bool streaming = true;
  std::string question;
  // Where the answer goes: standard output, whose result it is for chat.
  FILE* answerOut = stdout;
};

// Prints the answer on `answerOut` as it grows (escaped); on standard
// error, every other row the turn added (the error row and the notices, keys
// blanked, in order) and the final status last. Returns 0 for an answer, 1
// for a turn that failed or did not start. Ctrl-C or the --timeout limit
// (counted from the request's transfer on) clicks Cancel, waits for the
// window, prints what it kept of the answer and throws TurnStopped.
int RunWindowTurn(WindowSession& window, const WindowTurnOptions& options, double timeoutSeconds);
