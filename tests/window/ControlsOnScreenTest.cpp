// The controls on Qt widgets: a person's typing, key presses and clicks reach
// the controls as the same events the in-memory driver fires; disabled and
// hidden controls take none; changes made by code show on screen and are
// never echoed back as input. Also the host's loop inside Qt's, and message
// boxes as real dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <host/EventLoop.h>
#include <pcl/Button.h>
#include <pcl/CodeEditor.h>
#include <pcl/Edit.h>
#include <pcl/MessageBox.h>
#include <pcl/NumericControl.h>
#include <pcl/SectionBar.h>
#include <pcl/Sizer.h>
#include <pcl/Thread.h>

#include "OnScreen.h"

namespace qvltest {
namespace {

// A Control used only as the object the handlers are bound to: each handler appends one readable
// line to events, so a test compares whole sequences. SetUp casts these members to each control's
// handler type.
class EventLog : public pcl::Control {
public:
  void EditTyped(pcl::Edit&, const pcl::String& text) { Add("edit typed: " + text.ToStdString()); }
  void EditCompleted(pcl::Edit& edit) { Add("edit completed: " + edit.Text().ToStdString()); }
  void EditorTyped(pcl::CodeEditor& editor) { Add("editor typed: " + editor.Text().ToStdString()); }
  // Matches only when the modifiers equal Control exactly, so Ctrl+Shift+Return is not logged. Any
  // other key leaves wantsKey as it came in and is not logged.
  void EditorKey(pcl::Control&, int key, unsigned modifiers, bool& wantsKey) {
    if (key == pcl::KeyCode::Return && modifiers == pcl::KeyModifier::Control) {
      wantsKey = true;
      Add("ctrl+return");
    }
  }
  // The suffix appears only when checked is true, so a push button logs "clicked Go" and the check
  // box, clicked from unchecked, logs "clicked Check (checked)".
  void Clicked(pcl::Button& button, bool checked) {
    Add("clicked " + button.Text().ToStdString() + (checked ? " (checked)" : ""));
  }
  void Toggled(pcl::SectionBar&, pcl::Control&, bool start) { Add(start ? "toggle start" : "toggle end"); }
  void Value(pcl::NumericEdit&, double value) { Add("value " + std::to_string(value)); }

  // Swapping with an empty vector hands back everything logged since the last call and leaves the
  // log empty, so each expectation sees only its own step's events.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }

private:
  void Add(const std::string& e) { events.push_back(e); }
  std::vector<std::string> events;
};

class ControlsOnScreenTest : public ::testing::Test {
protected:
  // Every handler is bound before ShowWindow, so no on-screen event goes unlogged. The numeric
  // control keeps two decimals over 0 to 1, which is why a typed 0.754 comes back as 0.75.
  void SetUp() override {
    edit.OnTextUpdated((pcl::Edit::text_event_handler)&EventLog::EditTyped, log);
    edit.OnEditCompleted((pcl::Edit::edit_event_handler)&EventLog::EditCompleted, log);
    editor.OnTextUpdated((pcl::CodeEditor::editor_event_handler)&EventLog::EditorTyped, log);
    editor.OnKeyPress((pcl::Control::keyboard_event_handler)&EventLog::EditorKey, log);
    // The check box goes through the same Button click handler as the two push buttons, so one log
    // holds all their clicks in order.
    for (pcl::Button* b : {static_cast<pcl::Button*>(&go), static_cast<pcl::Button*>(&check),
                           static_cast<pcl::Button*>(&inner)})
      b->OnClick((pcl::Button::click_event_handler)&EventLog::Clicked, log);
    bar.SetTitle("Section");
    bar.SetSection(section);
    bar.OnToggleSection((pcl::SectionBar::section_event_handler)&EventLog::Toggled, log);
    numeric.label.SetText("Amount:");
    numeric.SetRange(0, 1);
    numeric.SetPrecision(2);
    numeric.slider.SetRange(0, 100);
    numeric.OnValueUpdated((pcl::NumericEdit::value_event_handler)&EventLog::Value, log);

    // inner sits in the section's own sizer, not the window's, so collapsing the section through
    // the bar also hides inner.
    sectionSizer.Add(inner);
    section.SetSizer(sectionSizer);
    for (pcl::Control* c : std::initializer_list<pcl::Control*>{&edit, &editor, &go, &check, &bar, &section, &numeric})
      sizer.Add(*c);
    window.SetSizer(sizer);
    Screen().ShowWindow(window, 480, 400);
  }

  void TearDown() override { Screen().CloseWindow(window); }

  // window is declared first because members are built in declaration order and each later control
  // takes it as parent; section likewise precedes inner.
  pcl::Control window;
  pcl::VerticalSizer sizer;
  pcl::Edit edit{pcl::String(), window};
  pcl::CodeEditor editor{window};
  pcl::PushButton go{"Go", window};
  pcl::CheckBox check{"Check", window};
  pcl::SectionBar bar{window};
  pcl::Control section{window};
  pcl::VerticalSizer sectionSizer;
  pcl::PushButton inner{"Inner", section};
  pcl::NumericControl numeric{window};
  EventLog log;
};

// Typing "ab" fires one text update per character ("a", then "ab"), and Return then completes the
// edit with the full text.
TEST_F(ControlsOnScreenTest, TypingKeysAndClicksBecomeTheControlsEvents) {
  ASSERT_TRUE(Screen().Type(edit, "ab"));
  ASSERT_TRUE(Screen().PressKey(edit, pcl::KeyCode::Return));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"edit typed: a", "edit typed: ab", "edit completed: ab"}));

  // A line break is typed as Shift+Return; Ctrl+Return is the editor's own key.
  ASSERT_TRUE(Screen().Type(editor, "one\ntwo"));
  ASSERT_TRUE(Screen().PressKey(editor, pcl::KeyCode::Return, pcl::KeyModifier::Control));
  EXPECT_EQ(editor.Text().ToStdString(), "one\ntwo");
  const std::vector<std::string> editorEvents = log.Take();
  ASSERT_FALSE(editorEvents.empty());
  EXPECT_EQ(editorEvents.back(), "ctrl+return");
  // The update just before the key event already holds both lines, so the newline came from typing
  // and Ctrl+Return added nothing to the text.
  EXPECT_EQ(editorEvents[editorEvents.size() - 2], "editor typed: one\ntwo");

  ASSERT_TRUE(Screen().Click(go));
  ASSERT_TRUE(Screen().Click(check));
  EXPECT_TRUE(check.IsChecked());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"clicked Go", "clicked Check (checked)"}));

  ASSERT_TRUE(Screen().Type(numeric, "0.754"));
  ASSERT_TRUE(Screen().PressKey(numeric, pcl::KeyCode::Return));
  EXPECT_DOUBLE_EQ(numeric.Value(), 0.75);  // rounded by the control
  EXPECT_EQ(log.Take(), std::vector<std::string>{"value " + std::to_string(0.75)});

  // Collapsing the section hides what is in it: its button takes no click.
  ASSERT_TRUE(Screen().Click(inner));
  // A bar click logs both phases of the toggle, start then end. Afterward, clicking the hidden
  // inner returns false and logs nothing.
  ASSERT_TRUE(Screen().Click(bar));
  EXPECT_FALSE(section.IsVisible());
  EXPECT_FALSE(Screen().Click(inner));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"clicked Inner", "toggle start", "toggle end"}));
}

TEST_F(ControlsOnScreenTest, RefusedInputAndChangesByCode) {
  // Changes by code show on screen and never come back as input.
  edit.SetText("by code");
  editor.SetText("by code");
  go.SetText("Start");
  check.SetChecked(true);
  numeric.SetValue(0.5);
  Screen().RunFor(50);
  EXPECT_TRUE(log.Take().empty());
  // FindControls matches a control's current text, so after SetText the button is found as "Start"
  // and no longer as "Go".
  EXPECT_EQ(Screen().FindControls(window, "Start"), std::vector<pcl::Control*>{&go});
  EXPECT_TRUE(Screen().FindControls(window, "Go").empty());
  EXPECT_EQ(Screen().FindEditors(window), std::vector<pcl::Control*>{&editor});

  struct Case {
    const char* what;
    std::function<void()> refuse, allow;
  };
  // Each case refuses input, checks that the click fails, then restores and checks that it
  // succeeds. A disabled parent refuses the child's click as well. Only the three successful
  // clicks reach the log.
  const Case cases[] = {
      {"disabled", [&] { go.Disable(); }, [&] { go.Enable(); }},
      {"hidden", [&] { go.Hide(); }, [&] { go.Show(); }},
      {"parent disabled", [&] { window.Disable(); }, [&] { window.Enable(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.refuse();
    EXPECT_FALSE(Screen().Click(go));
    c.allow();
    EXPECT_TRUE(Screen().Click(go));
  }
  // With the window disabled, typing into its edit also fails, and the text set by code stays
  // unchanged.
  window.Disable();
  EXPECT_FALSE(Screen().Type(edit, "x"));
  window.Enable();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"clicked Start", "clicked Start", "clicked Start"}));
  EXPECT_EQ(edit.Text().ToStdString(), "by code");
}

TEST(EventLoopOnScreen, AnEventPostedFromAnyThreadRunsOnTheGuiThreadWithinQtsLoop) {
  // Nothing else is queued: only the post itself can wake the host's loop.
  host::ClearEvents();
  std::atomic<int> ranOnGuiThread{-1};
  // The worker has finished posting before join returns. -1 means the event has not run yet; 1
  // means it ran on the root (GUI) thread.
  std::thread worker([&] { host::PostEvent([&] { ranOnGuiThread = pcl::Thread::IsRootThread() ? 1 : 0; }); });
  worker.join();
  ASSERT_TRUE(Screen().RunUntil([&] { return ranOnGuiThread >= 0; }, 30000));
  EXPECT_EQ(ranOnGuiThread, 1);
}

TEST(MessageBoxOnScreen, ShownAndAnsweredThroughItsButtons) {
  Screen().AnswerDialogsAutomatically(true);
  struct Case {
    int queued;  // 0: none, the default button answers
    int expected;
  };
  const Case cases[] = {{pcl::StdButton::No, pcl::StdButton::No},
                        {0, pcl::StdButton::Yes},
                        {pcl::StdButton::Cancel, pcl::StdButton::Cancel}};
  for (const Case& c : cases) {
    // Without a queued answer, the message box's default button, Yes, answers it. Otherwise the
    // queued button answers it and Execute returns that button.
    if (c.queued != 0) Screen().QueueMessageBoxAnswer(c.queued);
    pcl::MessageBox box("Replace the <b>prompt</b>?", "Quorvel", pcl::StdIcon::Question, pcl::StdButton::Yes,
                        pcl::StdButton::No, pcl::StdButton::Cancel, pcl::StdButton::Yes, pcl::StdButton::Cancel);
    EXPECT_EQ(box.Execute(), c.expected);
  }
  // Screen() is shared across tests, so automatic answering is turned off again here.
  Screen().AnswerDialogsAutomatically(false);
}

} // namespace
} // namespace qvltest
