// chat: one chat turn from the terminal, as the chat window runs it. The
// question goes to the configured provider with the packed context block
// (the active view, or every open image with --workspace), the catalogue of
// installed tools and the formatting instructions; the chat worker runs the
// request on its own thread while this thread polls it, printing the answer
// text on standard output as it streams in. Notes, console lines (the tool
// scan's among them) and the worker's warning go to standard error; a failed
// turn ends with the error and status 1. Ctrl-C, or the --timeout limit,
// stops the turn as the window's Cancel does: the worker's abort flag is
// set, the text that arrived stays printed, and the command reports
// "Canceled." (status 130) or the timeout (status 1).
//
//   chat [--workspace] [--no-stream] <question...>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pcl/String.h>
#include <pcl/Thread.h>
#include <pcl/View.h>

#include "Commands.h"
#include "ConfigTaskRunner.h"
#include "ContextSources.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "TurnWatch.h"
#include "context/QuorvelContext.h"
#include "requests/ChatMessage.h"
#include "requests/QuorvelWorker.h"
#include "requests/VisualAttachment.h"

namespace {

// The chat window polls its worker with a timer of this period.
constexpr unsigned kPollMilliseconds = 100;

struct ChatOptions {
  bool workspace = false;
  bool streaming = true;
  std::string question;
};

ChatOptions ParseOptions(const CommandArguments& arguments) {
  ChatOptions options;
  for (const std::string& a : arguments) {
    if (a == "--workspace") {
      options.workspace = true;
    } else if (a == "--no-stream") {
      options.streaming = false;
    } else if (a.rfind("--", 0) == 0) {
      throw std::runtime_error("chat: unknown option " + a);
    } else {
      // Unquoted words make one question.
      if (!options.question.empty()) options.question += ' ';
      options.question += a;
    }
  }
  if (pcl::String::UTF8ToUTF16(options.question).Trimmed().IsEmpty())
    throw std::runtime_error("chat needs a question, e.g. quorvel-host chat \"What should I do next?\"");
  return options;
}

// The text with the key of the request blanked out, as the configuration
// worker does it for its messages: a provider may quote the key it refused.
std::string WithoutKeys(pcl::String text, const pcl::QuorvelSettings& settings) {
  const char* debugKey = std::getenv("QVL_DEBUG_OAI_KEY");
  for (const pcl::String& key :
       {settings.apiKey.Trimmed(), pcl::String::UTF8ToUTF16(debugKey != nullptr ? debugKey : "").Trimmed()})
    // Shorter texts are no real keys, and blanking them would garble messages.
    if (key.Length() >= 8) text.ReplaceAll(key, pcl::String("[API key]"));
  return text.ToStdString();
}

void PrintText(const pcl::String& text) { WriteTerminal(stdout, text.ToStdString()); }

} // namespace

int RunChatCommand(HostSession& session, const CommandArguments& arguments) {
  const ChatOptions options = ParseOptions(arguments);
  const pcl::QuorvelSettings loaded = PrepareSnapshotSources(session);

  // The block the window sends with a new turn, at the settings' budget.
  const pcl::QuorvelPackedContextResult context =
      BuildPackedContextBlock(options.workspace, pcl::View(), loaded.maxContextChars);
  const pcl::ToolReferenceResult tools = pcl::QuorvelContext::BuildToolReferenceDetailed();
  const pcl::String formatting =
      pcl::QuorvelContext::BuildFormattingInstructions(loaded.enableRichFormatting, loaded.richFormattingTemplate);

  pcl::QuorvelSettings settings = loaded;
  settings.enableStreamingResponses = options.streaming;

  const pcl::String question = pcl::String::UTF8ToUTF16(options.question);
  const std::vector<pcl::ChatMessage> history{{"user", question}};

  if (DebugKeyInEffect()) std::fprintf(stderr, "Using the API key from QVL_DEBUG_OAI_KEY.\n");
  PrintTerminal(stderr, "Asking %s (model %s) with the context of %s (%zu code units) and %llu installed tools%s.\n",
                pcl::ProviderToString(settings.provider).ToStdString().c_str(),
                settings.model.Trimmed().IsEmpty() ? "(none)" : settings.model.Trimmed().ToStdString().c_str(),
                options.workspace ? (std::to_string(int(context.imageCount)) + " open images").c_str()
                : context.activeImageId.IsEmpty() ? "no image"
                                                 : context.activeImageId.ToStdString().c_str(),
                size_t(context.packedText.Length()), static_cast<unsigned long long>(tools.toolCount),
                options.streaming ? "" : ", without streaming");

  std::unique_ptr<pcl::QuorvelWorker> worker;
  {
    ScopedDownloadSinks sinks;
    TurnWatch watch(session.Options().timeoutSeconds);
    TurnWatch::Stop stop = TurnWatch::Stop::None;
    worker = std::make_unique<pcl::QuorvelWorker>(question, context.packedText, settings, history,
                                                  std::vector<pcl::VisualAttachment>(), 0);
    worker->toolReference = tools.text;
    worker->formattingInstructions = formatting;
    worker->Start();

    pcl::String streamed;
    for (;;) {
      const bool finished = worker->IsFinished();
      // Taken once more after the finish: the last pieces may have come in
      // since the previous poll.
      const pcl::String delta = worker->TakeStreamDelta();
      if (!delta.IsEmpty()) {
        streamed += delta;
        PrintText(delta);
      }
      if (finished) break;
      // The worker stops its transfer at the next download callback.
      if (stop == TurnWatch::Stop::None && (stop = watch.Check()) != TurnWatch::Stop::None) worker->RequestAbort();
      pcl::Thread::Sleep(kPollMilliseconds);
    }
    worker->Wait();

    if (stop != TurnWatch::Stop::None) {
      // What streamed in stays printed, on a line of its own.
      if (!streamed.IsEmpty() && !streamed.EndsWith(pcl::String("\n"))) std::fputs("\n", stdout);
      std::fflush(stdout);
      throw TurnStopped(stop, watch.TimeoutSeconds());
    }

    const pcl::String& answer = worker->response;
    pcl::String rest;
    if (streamed.IsEmpty()) {
      rest = answer;
    } else if (answer.Length() > streamed.Length() && answer.StartsWith(streamed)) {
      // A continuation that came without streaming.
      rest = answer.Substring(streamed.Length());
    } else if (!answer.IsEmpty() && answer != streamed) {
      std::fprintf(stderr, "\nThe final answer differs from the streamed text; the final answer follows.\n");
      std::fputs("\n", stdout);
      streamed.Clear();
      rest = answer;
    }
    PrintText(rest);
    const pcl::String shown = streamed + rest;
    if (!shown.IsEmpty() && !shown.EndsWith(pcl::String("\n"))) std::fputs("\n", stdout);
    std::fflush(stdout);
  }

  if (!worker->warning.IsEmpty()) PrintTerminal(stderr, "%s\n", WithoutKeys(worker->warning, settings).c_str());
  if (!worker->error.IsEmpty())
    throw std::runtime_error(pcl::ProviderToString(settings.provider).ToStdString() + ": " +
                             WithoutKeys(worker->error, settings));
  if (worker->response.IsEmpty()) throw std::runtime_error("The provider returned no answer.");
  return 0;
}
