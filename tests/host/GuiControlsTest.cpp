// The stand-in's controls: events reach only enabled, visible controls (in
// themselves and every ancestor), fire in the toolkit's order, and
// programmatic changes fire nothing.
#include <gtest/gtest.h>

#include <memory>

#include <host/EventLoop.h>
#include <host/GuiDriver.h>
#include <host/ImageNotifications.h>
#include <host/ModuleControl.h>
#include <pcl/Label.h>
#include <pcl/MetaModule.h>
#include <pcl/ProcessInterface.h>
#include <pcl/Sizer.h>

#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

// Receives every event and writes one log line per event.
struct Recorder : Control {
  // Lines are appended in the order the handlers run, so a comparison also checks the event order.
  std::vector<std::string> log;
  // Logs both the checked argument and IsChecked(). "click 1 1" shows that a check box has already
  // toggled when its handler runs.
  void Click(Button& b, bool checked) {
    log.push_back("click " + std::to_string(checked) + " " + std::to_string(b.IsChecked()));
  }
  void TextUpdated(Edit&, const String& text) { log.push_back("text " + text.ToStdString()); }
  void Completed(Edit&) { log.push_back("completed"); }
  void CodeUpdated(CodeEditor& e) { log.push_back("code " + e.Text().ToStdString()); }
  void Item(ComboBox&, int index) { log.push_back("item " + std::to_string(index)); }
  void ComboText(ComboBox&, const String& text) { log.push_back("combo " + text.ToStdString()); }
  // %g prints whole numbers without decimals, so 7 is logged as "value 7".
  void Value(NumericEdit&, double value) { log.push_back("value " + String::Format("%g", value).ToStdString()); }
  // The section's visibility is logged at each event: visible at start and hidden at end when
  // collapsing.
  void Section(SectionBar&, Control& section, bool start) {
    log.push_back(std::string(start ? "start" : "end") + " visible=" + std::to_string(section.IsVisible()));
  }
  void ViewSelected(ViewList&, View& view) {
    log.push_back("view " + (view.IsNull() ? std::string("<none>") : view.Id().Std()));
  }
  // Only Return sets wants, so the driver's return value tells whether the key was consumed.
  void Key(Control&, int key, unsigned modifiers, bool& wants) {
    log.push_back("key " + std::to_string(key) + " " + std::to_string(modifiers));
    wants = key == KeyCode::Return;
  }
  void Focused(Control&) { log.push_back("focus"); }
};

// A window holding a panel that holds one control of each kind. Some
// controls join the panel's sizer before it has an owner, some after.
struct Form {
  // Declared first, so it is destroyed last, after every control whose handlers point at it.
  Recorder r;
  Control window;
  Control panel;
  VerticalSizer windowSizer, panelSizer;
  PushButton push{"Push"};
  CheckBox check{"Check"};
  Edit edit{"old"};
  CodeEditor code;
  ComboBox combo;
  NumericEdit number;
  SectionBar bar;
  Control section;
  ViewList views;

  // The first four controls join the sizer before the panel owns it and the rest after, so both
  // ways of gaining a parent are covered.
  Form() {
    panelSizer.Add(push);
    panelSizer.Add(check);
    panelSizer.Add(edit);
    panelSizer.Add(code);
    panel.SetSizer(panelSizer);
    panelSizer.Add(combo);
    panelSizer.Add(number);
    panelSizer.Add(bar);
    panelSizer.Add(section);
    panelSizer.Add(views);
    windowSizer.Add(panel);
    window.SetSizer(windowSizer);

    // The casts convert each Recorder member to the handler type that the control's On...
    // registration expects.
    push.OnClick(static_cast<Button::click_event_handler>(&Recorder::Click), r);
    check.OnClick(static_cast<Button::click_event_handler>(&Recorder::Click), r);
    edit.OnTextUpdated(static_cast<Edit::text_event_handler>(&Recorder::TextUpdated), r);
    edit.OnEditCompleted(static_cast<Edit::edit_event_handler>(&Recorder::Completed), r);
    edit.OnKeyPress(static_cast<Control::keyboard_event_handler>(&Recorder::Key), r);
    edit.OnGetFocus(static_cast<Control::event_handler>(&Recorder::Focused), r);
    code.OnTextUpdated(static_cast<CodeEditor::editor_event_handler>(&Recorder::CodeUpdated), r);
    combo.AddItems({"zero", "one", "two"});
    combo.SetEditEnabled();
    combo.OnItemSelected(static_cast<ComboBox::item_event_handler>(&Recorder::Item), r);
    combo.OnEditTextUpdated(static_cast<ComboBox::edit_event_handler>(&Recorder::ComboText), r);
    number.SetInteger();
    number.SetRange(0, 10);
    number.OnValueUpdated(static_cast<NumericEdit::value_event_handler>(&Recorder::Value), r);
    bar.SetSection(section);
    bar.OnToggleSection(static_cast<SectionBar::section_event_handler>(&Recorder::Section), r);
    views.Regenerate();  // an empty workspace: only "<No View Available>"
    views.OnViewSelected(static_cast<ViewList::view_event_handler>(&Recorder::ViewSelected), r);
  }

  // Everything a person could change, as one string.
  std::string State() const {
    // If State is unchanged, a blocked input altered nothing a person could see.
    return push.Text().ToStdString() + "|" + std::to_string(check.IsChecked()) + "|" + edit.Text().ToStdString() +
           "|" + code.Text().ToStdString() + "|" + std::to_string(combo.CurrentItem()) + "|" +
           combo.EditText().ToStdString() + "|" + std::to_string(number.Value()) + "|" +
           std::to_string(section.IsVisible()) + "|" + std::to_string(edit.HasFocus());
  }
};

// One input: the driver call, the log lines it must produce when it reaches the control, and the
// value the driver must return then.
struct Input {
  const char* name;
  std::function<bool(Form&)> act;
  std::vector<std::string> events;  // when the input reaches the control
  bool result = true;               // what the driver returns then
};

// One way of making input unreachable, applied to a fresh Form.
struct Blocker {
  const char* name;
  std::function<void(Form&)> apply;
};

// GUI state is reset on both sides of each test, and TearDown also drops queued events.
class GuiControls : public qvltest::WorkspaceTest {
protected:
  void SetUp() override {
    qvltest::WorkspaceTest::SetUp();
    host::ResetGui();
  }
  void TearDown() override {
    host::ResetGui();
    host::ClearEvents();
    qvltest::WorkspaceTest::TearDown();
  }
};

} // namespace

TEST_F(GuiControls, InputReachesOnlyEnabledVisibleControls) {
  // Escape is the only input the control does not consume, so its driver call returns false.
  const std::vector<Input> inputs = {
      {"click push button", [](Form& f) { return host::Click(f.push); }, {"click 0 0"}},
      {"click check box (toggles first)", [](Form& f) { return host::Click(f.check); }, {"click 1 1"}},
      {"type into edit", [](Form& f) { return host::Type(f.edit, "abc"); }, {"text abc"}},
      {"complete edit", [](Form& f) { return host::CompleteEdit(f.edit); }, {"completed"}},
      {"press Return (consumed)", [](Form& f) { return host::PressKey(f.edit, KeyCode::Return, KeyModifier::Shift); },
       {"key 13 1"}},
      {"press Escape (not consumed)", [](Form& f) { return host::PressKey(f.edit, KeyCode::Escape); }, {"key 27 0"},
       false},
      {"focus edit", [](Form& f) { return host::Focus(f.edit); }, {"focus"}},
      {"type into code editor", [](Form& f) { return host::Type(f.code, "x = 1"); }, {"code x = 1"}},
      {"select combo item", [](Form& f) { return host::SelectItem(f.combo, 2); }, {"item 2"}},
      {"type into combo", [](Form& f) { return host::Type(f.combo, "typed"); }, {"combo typed"}},
      {"enter value", [](Form& f) { return host::EnterValue(f.number, 7); }, {"value 7"}},
      {"toggle section", [](Form& f) { return host::ToggleSection(f.bar); }, {"start visible=1", "end visible=0"}},
      {"select view", [](Form& f) { return host::SelectView(f.views, View()); }, {"view <none>"}},
  };
  // The comma operator chains the calls into a single expression statement.
  const std::vector<Blocker> blockers = {
      {"control disabled", [](Form& f) { f.push.Disable(), f.check.Disable(), f.edit.Disable(), f.code.Disable(),
                                         f.combo.Disable(), f.number.Disable(), f.bar.Disable(), f.views.Disable(); }},
      {"parent disabled", [](Form& f) { f.panel.Disable(); }},
      {"control hidden", [](Form& f) { f.push.Hide(), f.check.Hide(), f.edit.Hide(), f.code.Hide(), f.combo.Hide(),
                                       f.number.Hide(), f.bar.Hide(), f.views.Hide(); }},
      {"grandparent hidden", [](Form& f) { f.window.Hide(); }},
  };
  // Each input is tried once unblocked and then under each blocker, every time on a fresh Form.
  for (const Input& input : inputs) {
    {
      SCOPED_TRACE(input.name);
      Form f;
      EXPECT_EQ(input.act(f), input.result);
      EXPECT_EQ(f.r.log, input.events);
    }
    for (const Blocker& blocker : blockers) {
      SCOPED_TRACE(std::string(input.name) + " / " + blocker.name);
      Form f;
      blocker.apply(f);
      std::string before = f.State();
      // A blocked input returns false, fires no handler and leaves State unchanged.
      EXPECT_FALSE(input.act(f));
      EXPECT_TRUE(f.r.log.empty());
      EXPECT_EQ(f.State(), before);
    }
  }
}

TEST_F(GuiControls, ProgrammaticChangesFireNothing) {
  Form f;
  f.push.SetText("Renamed");
  f.check.SetChecked(true);
  f.edit.SetText("set");
  f.code.SetText("set");
  f.combo.SetCurrentItem(1);
  f.combo.SetEditText("edit");
  f.number.SetValue(3);
  // Fires at once, with no event pumping.
  f.views.SelectView(View());  // the one exception: selecting a view fires
  ASSERT_EQ(f.r.log, std::vector<std::string>{"view <none>"});
  f.r.log.clear();
  f.views.Regenerate();
  f.section.Hide();
  f.edit.Focus();
  EXPECT_TRUE(f.r.log.empty());
  // number.Value() is 3 and std::to_string prints "3.000000". The section is hidden and the edit
  // has focus, yet no "focus" line was logged.
  EXPECT_EQ(f.State(), "Renamed|1|set|set|1|edit|3.000000|0|1");
  // A push button is not checkable; the same value entered again is no change.
  f.push.SetChecked(true);
  EXPECT_FALSE(f.push.IsChecked());
  // The control holds integers, so 3.2 rounds to the current 3. The driver returns true, but no
  // value event fires.
  EXPECT_TRUE(host::EnterValue(f.number, 3.2));
  EXPECT_TRUE(f.r.log.empty());
  // Selecting an item out of range selects nothing.
  f.combo.SetCurrentItem(7);
  // With three items, index 7 leaves no selection. SelectItem with index 3 is also out of range
  // and returns false.
  EXPECT_EQ(f.combo.CurrentItem(), -1);
  EXPECT_FALSE(host::SelectItem(f.combo, 3));
}

TEST_F(GuiControls, NumericValuesAreClampedAndRounded) {
  struct Case {
    bool real;
    int precision;
    double lower, upper, input;
    double value;
    const char* text;
  } cases[] = {
      {false, 0, 0, 10, 12.7, 10, "10"},    {false, 0, 0, 10, 3.5, 4, "4"},     {false, 0, -5, 5, -9, -5, "-5"},
      {true, 2, 0, 1, 0.456, 0.46, "0.46"}, {true, 2, 0, 1, -3, 0, "0.00"},     {true, 3, 0, 100, 42.1234, 42.123, "42.123"},
      {true, 1, 10, 0, 20, 10, "10.0"},  // a reversed range is put in order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    NumericControl n;
    n.SetReal(c.real);
    n.SetPrecision(c.precision);
    n.SetRange(c.lower, c.upper);
    n.SetValue(c.input);
    EXPECT_DOUBLE_EQ(n.Value(), c.value);
    // The embedded edit shows the value at the control's precision.
    EXPECT_EQ(n.edit.Text(), String(c.text));
    NumericControl typed;
    typed.SetReal(c.real);
    typed.SetPrecision(c.precision);
    typed.SetRange(c.lower, c.upper);
    // Typing the same input reaches the same clamped, rounded value.
    EXPECT_TRUE(host::EnterValue(typed, c.input));
    EXPECT_DOUBLE_EQ(typed.Value(), c.value);
  }
  // A narrower range clamps the current value; the embedded edit follows a
  // disabled numeric control.
  NumericEdit n;
  n.SetRange(0, 100);
  n.SetValue(80);
  // Narrowing the range from 0..100 to 0..50 clamps the current 80 to 50. The edit's "50.00" shows
  // two decimals.
  n.SetRange(0, 50);
  EXPECT_EQ(n.Value(), 50);
  EXPECT_EQ(n.edit.Text(), String("50.00"));
  n.Disable();
  // Disabling the numeric control leaves its embedded edit effectively disabled.
  EXPECT_FALSE(n.edit.IsEffectivelyEnabled());
}

TEST_F(GuiControls, TextBoxMarkupAndPasswordDisplay) {
  struct Case {
    const char* markup;
    const char* text;
  } cases[] = {
      {"plain", "plain"},
      {"<b>bold</b> &amp; &lt;x&gt;", "bold & <x>"},
      {"<raw><b>&amp;</b></raw>", "<b>&amp;</b>"},
      {"a<raw>1 < 2</raw>b<br>c", "a1 < 2bc"},
      {"&quot;q&quot; &#39;s&#39; &unknown;", "\"q\" 's' &unknown;"},
      {"x < y", "x < y"},
      {"<raw>unterminated &amp;", "unterminated &amp;"},
  };
  // Text drops tags and decodes the known entities. Content inside raw is literal, <br> adds
  // nothing, an unknown entity is kept, and a lone < stays. An unterminated raw runs to the end.
  // Markup returns the input unchanged.
  for (const Case& c : cases) {
    TextBox box;
    box.SetText(c.markup);
    EXPECT_EQ(box.Text(), String(c.text)) << c.markup;
    EXPECT_EQ(box.Markup(), String(c.markup));
  }
  // What a person types is shown as typed, markup characters included.
  TextBox box;
  // Typed text is not parsed as markup.
  ASSERT_TRUE(host::Type(box, "<i>&amp;</i>"));
  EXPECT_EQ(box.Text(), String("<i>&amp;</i>"));
  // Once read-only, the box refuses typed input and the driver returns false.
  box.SetReadOnly();
  EXPECT_FALSE(host::Type(box, "changed"));

  Edit key;
  key.SetText(String::UTF8ToUTF16("ab\xE2\x82\xAC\xF0\x9F\x98\x80"));  // a, b, euro sign, a surrogate pair
  EXPECT_EQ(key.DisplayedText(), key.Text());
  key.SetPasswordMode();
  // The text has five UTF-16 units: 2 + 1 + 2 for the surrogate pair. Password mode shows one
  // bullet per unit.
  EXPECT_EQ(key.DisplayedText(), String(5, u'\u2022'));
  EXPECT_EQ(key.Text().Length(), 5u);
  // Typing replaces the whole text, as the later Text() check of "xyz" shows.
  ASSERT_TRUE(host::Type(key, "xyz"));
  EXPECT_EQ(key.DisplayedText(), String(3, u'\u2022'));
  key.SetReadOnly();
  EXPECT_FALSE(host::Type(key, "no"));
  EXPECT_EQ(key.Text(), String("xyz"));
}

TEST_F(GuiControls, ViewListSelectsSynchronouslyAndKeepsItsViewOnRegenerate) {
  ImageWindow first = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "First");
  ImageWindow second = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "Second");
  View preview = first.CreatePreview(Rect(0, 0, 2, 2), "P");
  Recorder r;
  ViewList list;
  list.OnViewSelected(static_cast<ViewList::view_event_handler>(&Recorder::ViewSelected), r);
  host::SetActiveWindow(first);
  // The second and third arguments are the previews and excludeNoView flags from the case table
  // further down. Here previews are left out and the empty-view entry is excluded.
  list.Regenerate(true, false, true);
  EXPECT_EQ(list.Views(), (std::vector<View>{first.MainView(), second.MainView()}));
  // A fresh list shows the active window's main view.
  EXPECT_EQ(list.CurrentView(), first.MainView());  // the active image
  list.SelectView(second.MainView());
  // The handler runs inside SelectView, before any event is pumped.
  EXPECT_EQ(r.log, std::vector<std::string>{"view Second"});  // before any event is pumped
  // The preview is not among the listed views, so nothing is selected or logged.
  list.SelectView(preview);  // not listed: nothing
  EXPECT_EQ(r.log.size(), 1u);
  list.Regenerate(true, true, false);
  // With previews on and the empty view included, the empty View() comes first and the preview
  // last.
  EXPECT_EQ(list.Views(), (std::vector<View>{View(), first.MainView(), second.MainView(), preview}));
  // Regenerating keeps the view that was already selected.
  EXPECT_EQ(list.CurrentView(), second.MainView());
  host::CloseWindow(second);
  list.Regenerate(true, true, true);
  // The selected window is gone, so the list falls back to the active window's main view.
  EXPECT_EQ(list.CurrentView(), first.MainView());
  host::CloseAllWindows();
  list.Regenerate(true, true, true);
  // With no windows and the empty view excluded, nothing is listed and nothing is current.
  EXPECT_TRUE(list.CurrentView().IsNull());
  EXPECT_TRUE(list.Views().empty());
  EXPECT_EQ(r.log.size(), 1u);  // regenerating never fires
}

TEST_F(GuiControls, ANewViewListShowsTheActiveView) {
  ImageWindow first = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "First");
  View preview = first.CreatePreview(Rect(0, 0, 2, 2), "P");
  ImageWindow second = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "Second");
  Recorder r;
  struct Case {
    bool previews, excludeNoView;
    bool showPreview;  // the active window shows its preview
    View expected;
  } cases[] = {
      {true, false, false, second.MainView()},
      {true, true, false, second.MainView()},
      {true, false, true, preview},
      {false, false, true, first.MainView()},  // previews unlisted: the preview's main view
  };
  // Each case activates a window, selects a view in the first window, and builds a fresh list.
  for (const Case& c : cases) {
    host::SetActiveWindow(c.showPreview ? first : second);
    first.SelectView(c.showPreview ? preview : first.MainView());
    ViewList list;
    list.OnViewSelected(static_cast<ViewList::view_event_handler>(&Recorder::ViewSelected), r);
    list.Regenerate(true, c.previews, c.excludeNoView);
    EXPECT_EQ(list.CurrentView(), c.expected) << c.previews << c.excludeNoView << c.showPreview;
  }
  EXPECT_TRUE(r.log.empty());  // showing is not choosing: no event
  host::CloseAllWindows();
  ViewList empty;
  empty.Regenerate(true, true, false);
  EXPECT_TRUE(empty.CurrentView().IsNull());
}

TEST_F(GuiControls, SectionBarTogglesBetweenItsTwoEvents) {
  Form f;
  ASSERT_TRUE(f.bar.IsExpanded());
  ASSERT_TRUE(host::ToggleSection(f.bar));
  ASSERT_TRUE(host::ToggleSection(f.bar));
  // The first toggle collapses the section, visible at start and hidden at end. The second expands
  // it again.
  EXPECT_EQ(f.r.log, (std::vector<std::string>{"start visible=1", "end visible=0", "start visible=0", "end visible=1"}));
  EXPECT_TRUE(f.bar.IsExpanded());
  SectionBar empty;
  // A bar with no section cannot toggle, so the driver returns false.
  EXPECT_FALSE(host::ToggleSection(empty));
}

// A control, sizer or section destroyed first leaves nothing dangling behind
// (the sanitizer build catches a stale pointer).
TEST_F(GuiControls, DestroyedRelativesAreForgotten) {
  auto parent = std::make_unique<Control>();
  auto section = std::make_unique<Control>();
  VerticalSizer sizer;
  Label child("child");
  SectionBar bar;
  sizer.Add(child);
  sizer.Add(*section);
  parent->SetSizer(sizer);
  bar.SetSection(*section);
  // A disabled parent makes its child effectively disabled.
  parent->Disable();
  EXPECT_FALSE(child.IsEffectivelyEnabled());
  EXPECT_EQ(&child.Parent(), parent.get());
  // Destroying the parent detaches the child, which becomes enabled again, and leaves the sizer
  // without an owner.
  parent.reset();
  EXPECT_TRUE(child.Parent().IsNull());
  EXPECT_TRUE(child.IsEffectivelyEnabled());
  EXPECT_EQ(sizer.Owner(), nullptr);
  // The destroyed section leaves the sizer, leaving only the child, and the bar forgets it.
  section.reset();
  ASSERT_EQ(sizer.Items().size(), 1u);
  EXPECT_EQ(sizer.Items()[0].control, &child);
  EXPECT_FALSE(bar.IsExpanded());
  EXPECT_FALSE(host::ToggleSection(bar));

  Control owner;
  auto inner = std::make_unique<HorizontalSizer>();
  VerticalSizer outer;
  outer.Add(*inner);
  owner.SetSizer(*inner);
  // A destroyed sizer is removed from the sizer that held it and from the control it was set on.
  inner.reset();
  EXPECT_TRUE(outer.Items().empty());
  EXPECT_EQ(owner.GetSizer(), nullptr);
}

TEST_F(GuiControls, SizesScaleWithTheDisplayTheControlWasCreatedOn) {
  // The ratio is captured when a control is constructed. hiDpi keeps 2.0 even after the ratio
  // changes back to 1.0.
  host::SetDisplayPixelRatio(2.0);
  host::SetFontCharWidth(8);
  Control hiDpi;
  host::SetDisplayPixelRatio(1.0);
  Control plain;
  EXPECT_EQ(hiDpi.DisplayPixelRatio(), 2.0);
  EXPECT_EQ(plain.DisplayPixelRatio(), 1.0);
  // Scaled by hiDpi's ratio of 2, 30x11 becomes 60x22.
  hiDpi.SetScaledFixedSize(30, 11);
  EXPECT_EQ(hiDpi.Width(), 60);
  EXPECT_EQ(hiDpi.Height(), 22);
  // With a character width of 8, four characters are 32 pixels wide. After ResetGui they measure
  // 28, or 7 each.
  EXPECT_EQ(Font().Width("abcd"), 32);
  EXPECT_EQ(Font().Height(), 14);
  host::ResetGui();
  EXPECT_EQ(Font().Width("abcd"), 28);

  // The layout grows a control to its contents: two fixed children, a
  // spacing of 5 logical pixels, margins of 2.
  Control box;
  Control a, b;
  a.SetFixedSize(10, 20);
  b.SetFixedSize(30, 5);
  HorizontalSizer row;
  row.SetMargin(2);
  row.Add(a);
  row.AddSpacing(5);
  row.Add(b);
  box.SetSizer(row);
  box.EnsureLayoutUpdated();
  // Width is 2 + 10 + 5 + 30 + 2 = 49. Height is the taller child plus both margins, 2 + 20 + 2 =
  // 24.
  EXPECT_EQ(box.Width(), 2 + 10 + 5 + 30 + 2);
  EXPECT_EQ(box.Height(), 2 + 20 + 2);
}

TEST_F(GuiControls, MessageBoxesAnswerFromTheScriptThenTheDefault) {
  host::ScriptMessageBoxAnswers({StdButton::No, StdButton::Cancel});
  MessageBox ask("Delete?", "Quorvel", StdIcon::Question, StdButton::Yes, StdButton::No, StdButton::Cancel,
                 StdButton::Yes);
  EXPECT_EQ(ask.Execute(), StdButton::No);
  EXPECT_EQ(ask.Execute(), StdButton::Cancel);
  // The script is used up, so the box answers with its default button.
  EXPECT_EQ(ask.Execute(), StdButton::Yes);  // script used up: the default button
  MessageBox note("Done", "Quorvel", StdIcon::Information, StdButton::Ok);
  // With no default button, the first button answers.
  EXPECT_EQ(note.Execute(), StdButton::Ok);  // no default: the first button
  auto shown = host::ShownMessageBoxes();
  // Every Execute is recorded, so four boxes were shown.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, String("Delete?"));
  EXPECT_EQ(shown[0].caption, String("Quorvel"));
  EXPECT_EQ(shown[0].icon, StdIcon::Question);
  EXPECT_EQ(shown[0].buttons[2], StdButton::Cancel);
  EXPECT_EQ(shown[0].defaultButton, StdButton::Yes);
  EXPECT_EQ(shown[2].answer, StdButton::Yes);
  EXPECT_EQ(shown[3].text, String("Done"));
  EXPECT_EQ(shown[3].answer, StdButton::Ok);
  host::ScriptMessageBoxAnswers({StdButton::Abort});
  // ResetGui drops the pending Abort, so the next box answers Ok and the record starts over with
  // one entry.
  host::ResetGui();  // drops the unused answer and the record
  EXPECT_EQ(note.Execute(), StdButton::Ok);
  EXPECT_EQ(host::ShownMessageBoxes().size(), 1u);
}

namespace {

// A minimal module, created before any interface.
class NotifiedModule : public MetaModule {
public:
  const char* Version() const override { return "PIXINSIGHT_MODULE_VERSION_1.0.0.1.eng.release"; }
  IsoString Name() const override { return "NotifyTest"; }
};

// Logs each notification it receives. wants decides what WantsImageNotifications reports.
struct Listener : ProcessInterface {
  explicit Listener(bool wants) : wants(wants) {}
  bool WantsImageNotifications() const override { return wants; }
  void ImageUpdated(const View& view) override { log.push_back("updated " + view.Id().Std()); }
  void ImageFocused(const View& view) override { log.push_back("focused " + view.Id().Std()); }
  bool wants;
  std::vector<std::string> log;
};

} // namespace

TEST_F(GuiControls, ImageNotificationsReachLiveInterfacesThatWantThem) {
  // Any module left installed is removed before the new one is created.
  host::UninstallModule();
  new NotifiedModule;
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0.f), "Img");
  auto* listening = new Listener(true);
  auto* deaf = new Listener(false);
  auto* closed = new Listener(true);
  // Deleted before anything is delivered, so delivery must skip it.
  delete closed;
  host::DeliverImageUpdated(w.MainView());
  host::DeliverImageFocused(w.MainView());
  // The live listener that wants notifications gets both, in delivery order. The deaf one declined
  // them and gets none.
  EXPECT_EQ(listening->log, (std::vector<std::string>{"updated Img", "focused Img"}));
  EXPECT_TRUE(deaf->log.empty());
  host::UninstallModule();
}
