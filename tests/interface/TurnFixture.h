// A launched window with a ready page and a provider panel pointing at the
// local test provider, plus a hand-driven worker for tests that need to say
// exactly when streamed text arrives (the chat-poll timer runs on the
// virtual clock; the hand-driven worker's thread is never started).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <host/EventLoop.h>
#include <host/GuiDriver.h>

#include "support/WindowHarness.h"
#include "support/fakeprovider/FakeProvider.h"
#include "requests/QuorvelWorker.h"

namespace qvltest {

struct Row {
  std::string role;
  std::string text;
  bool counted;
  bool operator==(const Row& o) const { return role == o.role && text == o.text && counted == o.counted; }
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.role << ", \"" << r.text << "\", " << (r.counted ? "counted" : "not counted") << "}";
}

class TurnWindowTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    LaunchReady();
    W().settings.provider = pcl::QuorvelSettings::openai_compat;
    TypePanel(provider.BaseUrl().c_str(), "", "test-model");
    G().Streaming_CheckBox.SetChecked(true);
  }

  void TypePanel(const char* endpoint, const char* key, const char* model) {
    G().Endpoint_Edit.SetText(endpoint);
    G().ApiKey_Edit.SetText(key);
    G().Model_ComboBox.SetEditText(model);
  }

  // Types the text and clicks Send; returns whether the click reached Send.
  bool Send(const char* text) {
    host::Type(G().Composer_CodeEditor, text);
    return host::Click(G().Send_PushButton);
  }

  // Pumps until the running turn has been collected and its final page is ready.
  bool Finish() {
    const bool done = host::PumpUntil([this] { return !W().requestRunning; }, 60000);
    SettlePage();
    return done;
  }

  // Rows of the transcript after the welcome row.
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (const auto& e : W().transcript) rows.push_back({e.role.ToStdString(), e.text.ToStdString(), e.counted});
    if (!rows.empty() && rows.front().role == "korrin" && !rows.front().counted) rows.erase(rows.begin());
    return rows;
  }

  std::vector<std::pair<std::string, std::string>> History() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& m : W().chatHistory) out.emplace_back(m.role.ToStdString(), m.content.ToStdString());
    return out;
  }

  // Installs a worker whose thread never runs, as StartChatRequest leaves a
  // streaming turn: running, poll timer started, placeholder open.
  pcl::QuorvelWorker& StartHandDrivenTurn(bool streaming = true) {
    W().worker = std::make_unique<pcl::QuorvelWorker>("q", "", W().settings, std::vector<pcl::ChatMessage>{},
                                                      std::vector<pcl::VisualAttachment>{}, 0);
    W().requestRunning = true;
    W().chatPollTimer->SetInterval(streaming ? 0.1 : 0.25);
    W().chatPollTimer->Start();
    if (streaming)
      W().BeginInFlightAssistantMessage();
    else
      W().ShowThinkingIndicator();
    SettlePage();
    return *W().worker;
  }

  // Ends the hand-driven worker with these results.
  void FinishHandDrivenTurn(const char* response, const char* error = "", const char* warning = "") {
    W().worker->response = response;
    W().worker->error = error;
    W().worker->warning = warning;
    W().worker->finished.store(true);
    host::Pump(300);
  }

  fakeprovider::FakeProvider provider;
};

} // namespace qvltest
