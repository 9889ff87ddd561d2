// panel: the chat window's settings panel driven from the command line. The
// actions run in order on one window, so a `set` is kept only when a later
// `save` of the same command line stores it:
//
//   panel show
//   panel set <field> <value> [set <field> <value>...] save
//   panel set api-key --stdin save      (the key is read from standard input)
//   panel test | fetch-models | save
//   panel reset defaults|template|prompt --yes
//
// Each action other than show prints the panel's status line on standard
// output once the settings task it started has finished. The API key is
// never printed: show says "set" or "not set"; the endpoint is shown without
// the name, password, query and fragment it may carry, as `settings` shows it.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include <host/GuiDriver.h>

#include "Commands.h"
#include "HostSession.h"
#include "KeyBlanking.h"
#include "TerminalText.h"
#include "TurnWatch.h"
#include "WindowSession.h"
#include "module/QuorvelEndpointText.h"

namespace {

using GUIData = pcl::QuorvelInterface::GUIData;

enum class FieldKind { Combo, Edit, ModelCombo, Number, Check, Text };

struct PanelField {
  const char* name;
  FieldKind kind;
  // The control of the field in the window's controls.
  pcl::Control& (*control)(GUIData& g);
};

#define QVL_FIELD(name, kind, member) {name, FieldKind::kind, [](GUIData& g) -> pcl::Control& { return g.member; }}
const PanelField kFields[] = {
    QVL_FIELD("provider", Combo, Provider_ComboBox),
    QVL_FIELD("endpoint", Edit, Endpoint_Edit),
    QVL_FIELD("api-key", Edit, ApiKey_Edit),
    QVL_FIELD("model", ModelCombo, Model_ComboBox),
    QVL_FIELD("temperature", Number, Temperature_NumericControl),
    QVL_FIELD("temperature-override", Check, TemperatureOverride_CheckBox),
    QVL_FIELD("vision", Check, Vision_CheckBox),
    QVL_FIELD("vision-max-pixels", Number, VisionMaxPixels_NumericControl),
    QVL_FIELD("image-limit", Number, ImageLimit_NumericControl),
    QVL_FIELD("history-snapshot", Check, HistorySnapshot_CheckBox),
    QVL_FIELD("history-steps", Number, HistorySteps_NumericControl),
    QVL_FIELD("rich-formatting", Check, RichFormatting_CheckBox),
    QVL_FIELD("streaming", Check, Streaming_CheckBox),
    QVL_FIELD("template", Text, Template_TextBox),
    QVL_FIELD("system-prompt", Text, SystemPrompt_TextBox),
};
#undef QVL_FIELD

const PanelField& FindField(const std::string& name) {
  for (const PanelField& field : kFields)
    if (name == field.name) return field;
  std::string names;
  for (const PanelField& field : kFields) names += std::string(names.empty() ? "" : ", ") + field.name;
  throw std::runtime_error("panel: unknown field " + name + " (fields: " + names + ")");
}

bool ParseSwitch(const std::string& field, const std::string& value) {
  if (value == "on" || value == "true" || value == "yes" || value == "1") return true;
  if (value == "off" || value == "false" || value == "no" || value == "0") return false;
  throw std::runtime_error("panel: " + field + " takes on or off, not " + value);
}

double ParseNumber(const std::string& field, const std::string& value) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(number))
    throw std::runtime_error("panel: " + field + " takes a number, not " + value);
  return number;
}

// One line of standard input, without its line end. An empty line clears
// the key; an input that ends before any line is refused, so that a missing
// input (`< /dev/null`, a closed pipe) cannot erase the stored key.
std::string ReadKeyFromStdin() {
  std::string key;
  if (!std::getline(std::cin, key))
    throw std::runtime_error("panel: set api-key --stdin read no line from standard input; the API key is unchanged "
                             "(an empty line clears it)");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  return key;
}

std::string FieldValue(const PanelField& field, GUIData& g) {
  pcl::Control& control = field.control(g);
  switch (field.kind) {
  case FieldKind::Combo: {
    auto& box = static_cast<pcl::ComboBox&>(control);
    return box.CurrentItem() < 0 ? std::string() : box.ItemText(box.CurrentItem()).ToStdString();
  }
  case FieldKind::ModelCombo: return static_cast<pcl::ComboBox&>(control).EditText().ToStdString();
  case FieldKind::Edit:
    if (&control == &g.ApiKey_Edit) return g.ApiKey_Edit.Text().Trimmed().IsEmpty() ? "not set" : "set";
    if (&control == &g.Endpoint_Edit) return pcl::QuorvelRedactEndpoint(g.Endpoint_Edit.Text()).ToStdString();
    return static_cast<pcl::Edit&>(control).Text().ToStdString();
  case FieldKind::Number: {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<pcl::NumericControl&>(control).Value());
    return text;
  }
  case FieldKind::Check: return static_cast<pcl::Button&>(control).IsChecked() ? "on" : "off";
  case FieldKind::Text: return static_cast<pcl::TextBox&>(control).Text().ToStdString();
  }
  return std::string();
}

class Panel {
public:
  Panel(WindowSession& window, double timeoutSeconds) : window_(window), timeoutSeconds_(timeoutSeconds) {}

  void Show() {
    GUIData& g = window_.Gui();
    for (const PanelField& field : kFields) {
      const std::string value = FieldValue(field, g);
      // Multi-line texts start on a line of their own.
      if (value.find('\n') != std::string::npos)
        PrintTerminal(stdout, "%s:\n%s\n", field.name, value.c_str());
      else
        PrintTerminal(stdout, "%s: %s\n", field.name, value.c_str());
    }
    PrintTerminal(stdout, "version: %s\n", g.Version_Label.Text().ToStdString().c_str());
    PrintTerminal(stdout, "status: %s\n", StatusText().c_str());
  }

  void Set(const PanelField& field, const std::string& value) {
    window_.ExpandSettings();
    GUIData& g = window_.Gui();
    pcl::Control& control = field.control(g);
    const pcl::String text = pcl::String::UTF8ToUTF16(value);
    bool taken = false;
    switch (field.kind) {
    case FieldKind::Combo: {
      auto& box = static_cast<pcl::ComboBox&>(control);
      for (int i = 0; i < box.NumberOfItems() && !taken; ++i)
        if (box.ItemText(i).Lowercase() == text.Lowercase()) taken = host::SelectItem(box, i);
      if (!taken && box.NumberOfItems() > 0) {
        std::string items;
        for (int i = 0; i < box.NumberOfItems(); ++i)
          items += std::string(i > 0 ? ", " : "") + box.ItemText(i).ToStdString();
        throw std::runtime_error("panel: " + std::string(field.name) + " is one of: " + items);
      }
      break;
    }
    case FieldKind::ModelCombo: taken = host::Type(static_cast<pcl::ComboBox&>(control), text); break;
    case FieldKind::Edit: {
      auto& edit = static_cast<pcl::Edit&>(control);
      taken = host::Type(edit, text) && host::CompleteEdit(edit);
      break;
    }
    case FieldKind::Number:
      taken = host::EnterValue(static_cast<pcl::NumericControl&>(control), ParseNumber(field.name, value));
      break;
    case FieldKind::Check: {
      auto& box = static_cast<pcl::Button&>(control);
      taken = box.IsChecked() == ParseSwitch(field.name, value) || host::Click(box);
      break;
    }
    case FieldKind::Text: taken = host::Type(static_cast<pcl::TextBox&>(control), text); break;
    }
    if (!taken) throw std::runtime_error("panel: the window did not take " + std::string(field.name));
    Finish();
  }

  void Press(pcl::Button& button, const char* name) {
    window_.ClickSettings(button, name);
    Finish();
  }

  void Reset(const std::string& what) {
    const int choice = what == "defaults" ? 1 : what == "template" ? 2 : what == "prompt" ? 3 : 0;
    if (choice == 0) throw std::runtime_error("panel: reset takes defaults, template or prompt, not " + what);
    window_.ExpandSettings();
    GUIData& g = window_.Gui();
    if (!host::SelectItem(g.ResetChoice_ComboBox, choice))
      throw std::runtime_error("panel: the window did not take the reset choice");
    Press(g.Reset_PushButton, "Reset");
  }

  // Whether a status line printed so far reports a failure.
  bool Failed() const { return failed_; }

private:
  std::string StatusText() const {
    return WithoutKeys(window_.Gui().SettingsStatus_Label.Text(), window_.Window().settings);
  }

  // Waits for the settings task the action started, then prints the status.
  void Finish() {
    TurnWatch watch(timeoutSeconds_);
    watch.StartClock();
    const pcl::QuorvelInterface& w = window_.Window();
    TurnWatch::Stop stop = window_.PumpUntil([&] { return !w.configTaskRunning; }, &watch);
    // Ctrl-C on a terminal also ends the curl program that fetches a model
    // list, maybe before the loop saw it: that failure is the cancel's.
    if (stop == TurnWatch::Stop::None && watch.Check() == TurnWatch::Stop::Interrupted)
      stop = TurnWatch::Stop::Interrupted;
    if (stop != TurnWatch::Stop::None) throw TurnStopped(stop, watch.TimeoutSeconds());
    const std::string status = StatusText();
    if (status.find("failed") != std::string::npos || status.find("Failed") != std::string::npos) failed_ = true;
    PrintTerminal(stdout, "%s\n", status.c_str());
  }

  WindowSession& window_;
  double timeoutSeconds_;
  bool failed_ = false;
};

} // namespace

int RunPanelCommand(HostSession& session, const CommandArguments& arguments) {
  if (arguments.empty())
    throw std::runtime_error("panel needs an action: show, set <field> <value>, test, fetch-models, save or reset");
  WindowSession window(session, false);
  window.Open();
  Panel panel(window, session.Options().timeoutSeconds);
  GUIData& g = window.Gui();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& action = arguments[i];
    auto next = [&](const char* what) -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::runtime_error("panel " + action + " needs " + what);
      return arguments[++i];
    };
    if (action == "show") {
      panel.Show();
    } else if (action == "set") {
      const PanelField& field = FindField(next("a field"));
      if (std::string(field.name) == "api-key") {
        // A key on the command line would show in the process list and the shell history.
        if (next("--stdin") != "--stdin") throw std::runtime_error("panel: set api-key takes the key only with --stdin");
        panel.Set(field, ReadKeyFromStdin());
      } else {
        panel.Set(field, next("a value"));
      }
    } else if (action == "test") {
      panel.Press(g.Test_PushButton, "Test");
    } else if (action == "fetch-models") {
      panel.Press(g.FetchModels_PushButton, "Fetch Models");
    } else if (action == "save") {
      panel.Press(g.Save_PushButton, "Save");
    } else if (action == "reset") {
      const std::string what = next("defaults, template or prompt");
      if (i + 1 >= arguments.size() || arguments[i + 1] != "--yes")
        throw std::runtime_error("panel reset " + what + " discards what is stored; confirm it with --yes");
      ++i;
      panel.Reset(what);
    } else {
      throw std::runtime_error("panel: unknown action " + action);
    }
  }
  return panel.Failed() ? 1 : 0;
}
