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
// The whole command line is checked before the first action runs: an
// unknown field or action, or a value the field cannot hold (a line break in
// a one-line field), stops it before anything has changed.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <host/GuiDriver.h>

#include "Commands.h"
#include "HostSession.h"
#include "KeyBlanking.h"
#include "TerminalText.h"
#include "TurnWatch.h"
#include "WindowSession.h"
#include "module/QuorvelEndpointText.h"
#include "module/QuorvelSettings.h"

namespace {

using GUIData = pcl::QuorvelInterface::GUIData;

enum class FieldKind { Combo, Edit, ModelCombo, Number, Check, Text };

struct PanelField {
  const char* name;
  FieldKind kind;
  // The control of the field in the window's controls.
  pcl::Control& (*control)(GUIData& g);
  // The switch field that enables this one in the window, or null.
  const char* enabledBy;
};

#define QVL_FIELD(name, kind, member, enabledBy) \
  {name, FieldKind::kind, [](GUIData& g) -> pcl::Control& { return g.member; }, enabledBy}
const PanelField kFields[] = {
    QVL_FIELD("provider", Combo, Provider_ComboBox, nullptr),
    QVL_FIELD("endpoint", Edit, Endpoint_Edit, nullptr),
    QVL_FIELD("api-key", Edit, ApiKey_Edit, nullptr),
    QVL_FIELD("model", ModelCombo, Model_ComboBox, nullptr),
    QVL_FIELD("temperature", Number, Temperature_NumericControl, "temperature-override"),
    QVL_FIELD("temperature-override", Check, TemperatureOverride_CheckBox, nullptr),
    QVL_FIELD("vision", Check, Vision_CheckBox, nullptr),
    QVL_FIELD("vision-max-pixels", Number, VisionMaxPixels_NumericControl, "vision"),
    QVL_FIELD("image-limit", Number, ImageLimit_NumericControl, "vision"),
    QVL_FIELD("history-snapshot", Check, HistorySnapshot_CheckBox, nullptr),
    QVL_FIELD("history-steps", Number, HistorySteps_NumericControl, "history-snapshot"),
    QVL_FIELD("rich-formatting", Check, RichFormatting_CheckBox, nullptr),
    QVL_FIELD("streaming", Check, Streaming_CheckBox, nullptr),
    QVL_FIELD("template", Text, Template_TextBox, nullptr),
    QVL_FIELD("system-prompt", Text, SystemPrompt_TextBox, nullptr),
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

// A one-line field would drop a line break and keep the rest: an endpoint
// "http://host/v\n1" would be saved as "http://host/v1". The value is not
// repeated: an endpoint may carry a password, the key is secret.
void CheckOneLine(const PanelField& field, const std::string& value) {
  if (field.kind == FieldKind::Text || value.find_first_of("\r\n") == std::string::npos) return;
  throw std::runtime_error("panel: " + std::string(field.name) +
                           " takes a single line; the value given has a line break (CR or LF). Nothing was changed.");
}

// For an item of the provider's combo box, the name `settings` prints and
// the settings store keeps (openai_compat for OpenAI-compatible); empty for
// any other item. The window lists the providers in the order of their values.
pcl::String StoredName(GUIData& g, pcl::ComboBox& box, int item) {
  if (&box != &g.Provider_ComboBox) return pcl::String();
  for (pcl::QuorvelSettings::Provider provider : pcl::kAllProviders)
    if (int(provider) == item) return pcl::ProviderToString(provider);
  return pcl::String();
}

// The item of a combo box the value names, in any case: its text, or its
// stored name; -1 for none.
int FindItem(GUIData& g, pcl::ComboBox& box, const std::string& value) {
  const pcl::String wanted = pcl::String::UTF8ToUTF16(value).Lowercase();
  for (int i = 0; i < box.NumberOfItems(); ++i) {
    const pcl::String stored = StoredName(g, box, i);
    if (box.ItemText(i).Lowercase() == wanted || (!stored.IsEmpty() && stored.Lowercase() == wanted)) return i;
  }
  return -1;
}

std::string ItemList(GUIData& g, pcl::ComboBox& box) {
  std::string items;
  for (int i = 0; i < box.NumberOfItems(); ++i) {
    items += std::string(i > 0 ? ", " : "") + box.ItemText(i).ToStdString();
    const pcl::String stored = StoredName(g, box, i);
    if (!stored.IsEmpty()) items += " (" + stored.ToStdString() + ")";
  }
  return items;
}

// A value the field cannot take stops the command before anything runs.
void CheckValue(GUIData& g, const PanelField& field, const std::string& value) {
  CheckOneLine(field, value);
  switch (field.kind) {
  case FieldKind::Combo: {
    auto& box = static_cast<pcl::ComboBox&>(field.control(g));
    if (box.NumberOfItems() > 0 && FindItem(g, box, value) < 0)
      throw std::runtime_error("panel: " + std::string(field.name) + " is one of: " + ItemList(g, box));
    break;
  }
  case FieldKind::Number: ParseNumber(field.name, value); break;
  case FieldKind::Check: ParseSwitch(field.name, value); break;
  default: break;
  }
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

// One action of the command line, checked before the first one runs.
struct PanelAction {
  enum Verb { Show, Set, Test, FetchModels, Save, Reset } verb;
  const PanelField* field; // set: the field
  std::string value;       // set: the value; reset: defaults, template or prompt
};

std::vector<PanelAction> ParseActions(const CommandArguments& arguments, GUIData& g) {
  std::vector<PanelAction> actions;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& action = arguments[i];
    auto next = [&](const char* what) -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::runtime_error("panel " + action + " needs " + what);
      return arguments[++i];
    };
    if (action == "show") {
      actions.push_back({PanelAction::Show, nullptr, std::string()});
    } else if (action == "set") {
      const PanelField& field = FindField(next("a field"));
      std::string value;
      if (std::string(field.name) == "api-key") {
        // A key on the command line would show in the process list and the shell history.
        if (next("--stdin") != "--stdin") throw std::runtime_error("panel: set api-key takes the key only with --stdin");
        value = ReadKeyFromStdin();
      } else {
        value = next("a value");
      }
      CheckValue(g, field, value);
      actions.push_back({PanelAction::Set, &field, value});
    } else if (action == "test") {
      actions.push_back({PanelAction::Test, nullptr, std::string()});
    } else if (action == "fetch-models") {
      actions.push_back({PanelAction::FetchModels, nullptr, std::string()});
    } else if (action == "save") {
      actions.push_back({PanelAction::Save, nullptr, std::string()});
    } else if (action == "reset") {
      const std::string what = next("defaults, template or prompt");
      if (what != "defaults" && what != "template" && what != "prompt")
        throw std::runtime_error("panel: reset takes defaults, template or prompt, not " + what);
      if (i + 1 >= arguments.size() || arguments[i + 1] != "--yes")
        throw std::runtime_error("panel reset " + what + " discards what is stored; confirm it with --yes");
      ++i;
      actions.push_back({PanelAction::Reset, nullptr, what});
    } else {
      throw std::runtime_error("panel: unknown action " + action);
    }
  }
  return actions;
}

class Panel {
public:
  Panel(WindowSession& window, double timeoutSeconds) : window_(window), timeoutSeconds_(timeoutSeconds) {}

  void Run(const PanelAction& action) {
    GUIData& g = window_.Gui();
    switch (action.verb) {
    case PanelAction::Show: Show(); break;
    case PanelAction::Set: Set(*action.field, action.value); break;
    case PanelAction::Test: Press(g.Test_PushButton, "Test"); break;
    case PanelAction::FetchModels: Press(g.FetchModels_PushButton, "Fetch Models"); break;
    case PanelAction::Save: Press(g.Save_PushButton, "Save"); break;
    case PanelAction::Reset: Reset(action.value); break;
    }
  }

  // Whether a status line printed so far reports a failure.
  bool Failed() const { return failed_; }

private:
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
      const int item = FindItem(g, box, value);
      taken = item >= 0 && host::SelectItem(box, item);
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
    if (!taken)
      throw std::runtime_error("panel: the window did not take " + std::string(field.name) + WhyNotTaken(field));
    Finish(std::string());
  }

  // The reason a field refused its value, when the window disables it until
  // a switch is on: ": the temperature field is enabled only with
  // temperature-override on".
  std::string WhyNotTaken(const PanelField& field) {
    if (field.enabledBy == nullptr) return std::string();
    GUIData& g = window_.Gui();
    if (static_cast<pcl::Button&>(FindField(field.enabledBy).control(g)).IsChecked()) return std::string();
    return ": the " + std::string(field.name) + " field is enabled only with " + field.enabledBy + " on";
  }

  void Press(pcl::Button& button, const char* name) {
    window_.ClickSettings(button, name);
    // A save that changed the provider, endpoint or key starts a model
    // refresh, whose result replaces "Settings saved. Fetching models..." in
    // the status line: the save is still said.
    const std::string saved = "Settings saved. ";
    Finish(StatusText().rfind(saved, 0) == 0 ? saved : std::string());
  }

  void Reset(const std::string& what) {
    const int choice = what == "defaults" ? 1 : what == "template" ? 2 : 3;
    window_.ExpandSettings();
    GUIData& g = window_.Gui();
    if (!host::SelectItem(g.ResetChoice_ComboBox, choice))
      throw std::runtime_error("panel: the window did not take the reset choice");
    Press(g.Reset_PushButton, "Reset");
  }

  std::string StatusText() const {
    return WithoutKeys(window_.Gui().SettingsStatus_Label.Text(), window_.Window().settings);
  }

  // Waits for the settings task the action started, then prints the status,
  // starting with `prefix` when the final status dropped it.
  void Finish(const std::string& prefix) {
    TurnWatch watch(timeoutSeconds_);
    watch.StartClock();
    const pcl::QuorvelInterface& w = window_.Window();
    TurnWatch::Stop stop = window_.PumpUntil([&] { return !w.configTaskRunning; }, &watch);
    // Ctrl-C on a terminal also ends the curl program that fetches a model
    // list, maybe before the loop saw it: that failure is the cancel's.
    if (stop == TurnWatch::Stop::None && watch.Check() == TurnWatch::Stop::Interrupted)
      stop = TurnWatch::Stop::Interrupted;
    if (stop != TurnWatch::Stop::None) throw TurnStopped(stop, watch.TimeoutSeconds());
    std::string status = StatusText();
    if (status.find("failed") != std::string::npos || status.find("Failed") != std::string::npos) failed_ = true;
    if (status.rfind(prefix, 0) != 0) status = prefix + status;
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
  const std::vector<PanelAction> actions = ParseActions(arguments, window.Gui());
  Panel panel(window, session.Options().timeoutSeconds);
  for (const PanelAction& action : actions) panel.Run(action);
  return panel.Failed() ? 1 : 0;
}
