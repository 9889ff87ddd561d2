// View, ImageWindow, processing items and ImageMetadata of the host's
// JavaScript object model, over the stand-in workspace. Script objects hold
// only the id of their view or window and look it up on every access, so an
// object of a closed window reads as null (isNull true).
#include <host/Faults.h>
#include <host/ProcessingHistory.h>
#include <pcl/Exception.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "../workspace/WorkspaceData.h"
#include "ScriptEngine.h"
#include "ScriptObjectModel.h"
#include "ScriptStrings.h"

namespace host::script {

namespace {

// Keys in the global stash under which InstallWorkspaceObjects keeps the three prototypes.
// PushObjectWithPrototype reads them back by these names, so each must be stashed before any
// object of its kind is pushed.
const char kViewPrototype[] = "ViewPrototype";
const char kWindowPrototype[] = "WindowPrototype";
const char kItemPrototype[] = "ProcessingItemPrototype";

// The net effect is one new object on the stack top: the stash is pushed, read and removed again
// before the prototype is attached.
void PushObjectWithPrototype(duk_context* ctx, const char* prototype) {
  duk_push_object(ctx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, prototype);
  duk_remove(ctx, -2);
  duk_set_prototype(ctx, -2);
}

// The hidden id of `this`; empty for null objects.
pcl::String ThisId(duk_context* ctx) {
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("id"));
  // A missing or non-string hidden id gives empty text, which the look-ups below treat as a null
  // view or window.
  pcl::String id = duk_is_string(ctx, -1) ? GetString(ctx, -1) : pcl::String();
  duk_pop_2(ctx);
  return id;
}

bool IsLatin1(const pcl::String& s) {
  for (char16_t c : s)
    if (c > 0xFF) return false;
  return true;
}

// Empty ids, and ids with a unit above 0xFF, yield a null view without calling ViewById, because
// that lookup takes the 8-bit string made by ToIsoString.
pcl::View LookUpView(const pcl::String& id) {
  if (id.IsEmpty() || !IsLatin1(id)) return pcl::View();
  return pcl::View::ViewById(id.ToIsoString());
}

// This uses the same screening as LookUpView, and a window that is found but no longer open also
// counts as null.
pcl::ImageWindow LookUpWindow(const pcl::String& id) {
  if (id.IsEmpty() || !IsLatin1(id)) return pcl::ImageWindow();
  const pcl::ImageWindow window = pcl::ImageWindow::WindowById(id.ToIsoString());
  return window.IsOpen() ? window : pcl::ImageWindow();
}

// The object stores only the full id, which is empty for a null view. Every getter resolves it
// again, so a view that is closed later reads as null.
void PushView(duk_context* ctx, const pcl::View& view) {
  PushObjectWithPrototype(ctx, kViewPrototype);
  PushString(ctx, view.IsNull() ? pcl::String() : pcl::String(view.FullId()));
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("id"));
}

// A window object is keyed by the id of its main view, which LookUpWindow later hands to
// WindowById. A null window stores empty text.
void PushWindow(duk_context* ctx, const pcl::ImageWindow& window) {
  PushObjectWithPrototype(ctx, kWindowPrototype);
  const pcl::View main = window.IsNull() ? pcl::View() : window.MainView();
  PushString(ctx, main.IsNull() ? pcl::String() : pcl::String(main.Id()));
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("id"));
}

// Builds one item object per step, in the history's order. The source goes under a hidden key that
// script code cannot name, so scripts reach it only through toSource().
void PushProcessingList(duk_context* ctx, const pcl::Array<ProcessingStep>& steps) {
  const duk_idx_t list = duk_push_array(ctx);
  duk_uarridx_t i = 0;
  for (const ProcessingStep& step : steps) {
    PushObjectWithPrototype(ctx, kItemPrototype);
    PushString(ctx, pcl::String(step.processId));
    duk_put_prop_string(ctx, -2, "processId");
    duk_push_boolean(ctx, step.isScript);
    duk_put_prop_string(ctx, -2, "isScript");
    PushString(ctx, step.filePath);
    duk_put_prop_string(ctx, -2, "filePath");
    PushString(ctx, step.source);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("source"));
    // put_prop_index pops the item, so the list index stays valid for the next step.
    duk_put_prop_index(ctx, list, i++);
  }
}

// Serves as the View and ImageWindow constructors, so calling or constructing either one throws.
// Script objects come only from the lookup functions and the getters.
duk_ret_t NotConstructible(duk_context* ctx) { throw pcl::Error("This object cannot be constructed."); }

// ---- View ----

duk_ret_t ViewById(duk_context* ctx) {
  // The argument goes through GetString, so a number or other value is looked up by its string
  // form. An unknown id still returns an object, whose isNull is true.
  PushView(ctx, LookUpView(GetString(ctx, 0)));
  return 1;
}

duk_ret_t ViewIsNull(duk_context* ctx) {
  duk_push_boolean(ctx, LookUpView(ThisId(ctx)).IsNull());
  return 1;
}

duk_ret_t ViewId(duk_context* ctx) {
  const pcl::View view = LookUpView(ThisId(ctx));
  // id reports the view's short id, while the hidden key holds the full id used for lookups.
  PushString(ctx, view.IsNull() ? pcl::String() : pcl::String(view.Id()));
  return 1;
}

duk_ret_t ViewFullId(duk_context* ctx) {
  const pcl::View view = LookUpView(ThisId(ctx));
  PushString(ctx, view.IsNull() ? pcl::String() : pcl::String(view.FullId()));
  return 1;
}

duk_ret_t ViewIsMainView(duk_context* ctx) {
  const pcl::View view = LookUpView(ThisId(ctx));
  // A null view reports false here instead of throwing, and isPreview does the same.
  duk_push_boolean(ctx, !view.IsNull() && view.IsMainView());
  return 1;
}

duk_ret_t ViewIsPreview(duk_context* ctx) {
  const pcl::View view = LookUpView(ThisId(ctx));
  duk_push_boolean(ctx, !view.IsNull() && view.IsPreview());
  return 1;
}

duk_ret_t ViewWindow(duk_context* ctx) {
  const pcl::View view = LookUpView(ThisId(ctx));
  PushWindow(ctx, view.IsNull() ? pcl::ImageWindow() : view.Window());
  return 1;
}

duk_ret_t ViewProcessing(duk_context* ctx) {
  host::CheckFault("View::Processing");
  PushProcessingList(ctx, ProcessingHistoryOf(LookUpView(ThisId(ctx))).processing);
  return 1;
}

duk_ret_t ViewInitialProcessing(duk_context* ctx) {
  host::CheckFault("View::InitialProcessing");
  PushProcessingList(ctx, ProcessingHistoryOf(LookUpView(ThisId(ctx))).initialProcessing);
  return 1;
}

// Number of applied steps: the stack length unless steps were undone.
duk_ret_t ViewHistoryIndex(duk_context* ctx) {
  const ViewProcessingHistory history = ProcessingHistoryOf(LookUpView(ThisId(ctx)));
  const int length = int(history.processing.Length());
  // Values outside 0..length fall back to the length: with five steps, an index of 3 reads 3,
  // while -1 or 7 reads 5.
  duk_push_int(ctx, history.historyIndex < 0 || history.historyIndex > length ? length : history.historyIndex);
  return 1;
}

// ---- ImageWindow ----

duk_ret_t WindowById(duk_context* ctx) {
  PushWindow(ctx, LookUpWindow(GetString(ctx, 0)));
  return 1;
}

duk_ret_t WindowActive(duk_context* ctx) {
  const pcl::ImageWindow active = pcl::ImageWindow::ActiveWindow();
  // An active window that is not open is reported as a null window object, matching LookUpWindow.
  PushWindow(ctx, active.IsOpen() ? active : pcl::ImageWindow());
  return 1;
}

duk_ret_t WindowAll(duk_context* ctx) {
  // Each window in the returned array becomes its own window object, in the same order.
  const pcl::Array<pcl::ImageWindow> windows = pcl::ImageWindow::AllWindows(true);
  const duk_idx_t list = duk_push_array(ctx);
  duk_uarridx_t i = 0;
  for (const pcl::ImageWindow& w : windows) {
    PushWindow(ctx, w);
    duk_put_prop_index(ctx, list, i++);
  }
  return 1;
}

duk_ret_t WindowIsNull(duk_context* ctx) {
  duk_push_boolean(ctx, LookUpWindow(ThisId(ctx)).IsNull());
  return 1;
}

duk_ret_t WindowMainView(duk_context* ctx) {
  const pcl::ImageWindow window = LookUpWindow(ThisId(ctx));
  PushView(ctx, window.IsNull() ? pcl::View() : window.MainView());
  return 1;
}

duk_ret_t WindowCurrentView(duk_context* ctx) {
  const pcl::ImageWindow window = LookUpWindow(ThisId(ctx));
  PushView(ctx, window.IsNull() ? pcl::View() : window.CurrentView());
  return 1;
}

duk_ret_t WindowFilePath(duk_context* ctx) {
  const pcl::ImageWindow window = LookUpWindow(ThisId(ctx));
  PushString(ctx, window.IsNull() ? pcl::String() : window.FilePath());
  return 1;
}

// Commentary cards (COMMENT, HISTORY) keep their text where a value would be.
pcl::IsoString KeywordValue(const pcl::FITSHeaderKeyword& k) {
  // A card counts as commentary when its name is COMMENT, HISTORY or empty, and only such a card
  // with no value takes its comment as the value. For example, COMMENT with value "" and comment
  // "seen" gives value "seen", but a DATE-OBS card with an empty value keeps the empty value.
  const bool commentary = k.name == "COMMENT" || k.name == "HISTORY" || k.name.IsEmpty();
  return commentary && k.value.IsEmpty() ? k.comment : k.value;
}

duk_ret_t WindowKeywords(duk_context* ctx) {
  const pcl::ImageWindow window = LookUpWindow(ThisId(ctx));
  // A null window gives an empty array, not an error. Each row is an object with name, value and
  // comment.
  const pcl::FITSKeywordArray keywords = window.IsNull() ? pcl::FITSKeywordArray() : window.Keywords();
  const duk_idx_t list = duk_push_array(ctx);
  duk_uarridx_t i = 0;
  for (const pcl::FITSHeaderKeyword& k : keywords) {
    duk_push_object(ctx);
    PushString(ctx, pcl::String(k.name));
    duk_put_prop_string(ctx, -2, "name");
    PushString(ctx, pcl::String(KeywordValue(k)));
    duk_put_prop_string(ctx, -2, "value");
    PushString(ctx, pcl::String(k.comment));
    duk_put_prop_string(ctx, -2, "comment");
    duk_put_prop_index(ctx, list, i++);
  }
  return 1;
}

// ---- processing items ----

duk_ret_t ItemToSource(duk_context* ctx) {
  host::CheckFault("ProcessInstance::ToSource");
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("source"));
  // When the source is a string it is already on the stack top and becomes the result; any other
  // value is replaced by "".
  if (!duk_is_string(ctx, -1)) {
    duk_pop(ctx);
    duk_push_string(ctx, "");
  }
  return 1;
}

// ---- ImageMetadata ----

duk_ret_t MetadataConstruct(duk_context* ctx) {
  // With new, the default instance gets an empty keywords array, and returning 0 makes that
  // instance the result of the expression.
  if (!duk_is_constructor_call(ctx)) throw pcl::Error("ImageMetadata must be called with new.");
  duk_push_this(ctx);
  duk_push_array(ctx);
  duk_put_prop_string(ctx, -2, "keywords");
  return 0;
}

// Rows [name, value, comment] of the window's FITS keywords, in header order.
duk_ret_t MetadataExtract(duk_context* ctx) {
  pcl::ImageWindow window;
  // Only an object carrying the hidden window id, as made by PushWindow, can name a window. Any
  // other argument, an unknown id or a closed window leaves the window null and throws below.
  if (duk_is_object(ctx, 0)) {
    duk_get_prop_string(ctx, 0, DUK_HIDDEN_SYMBOL("id"));
    if (duk_is_string(ctx, -1)) window = LookUpWindow(GetString(ctx, -1));
    duk_pop(ctx);
  }
  if (window.IsNull()) throw pcl::Error("ImageMetadata.ExtractMetadata: no image window.");
  const pcl::FITSKeywordArray keywords = window.Keywords();
  // The stack holds this and then the rows array. Each row array is filled at indexes 0 to 2 and
  // then popped into rows.
  duk_push_this(ctx);
  const duk_idx_t rows = duk_push_array(ctx);
  duk_uarridx_t i = 0;
  for (const pcl::FITSHeaderKeyword& k : keywords) {
    duk_push_array(ctx);
    PushString(ctx, pcl::String(k.name));
    duk_put_prop_index(ctx, -2, 0);
    PushString(ctx, pcl::String(KeywordValue(k)));
    duk_put_prop_index(ctx, -2, 1);
    PushString(ctx, pcl::String(k.comment));
    duk_put_prop_index(ctx, -2, 2);
    duk_put_prop_index(ctx, rows, i++);
  }
  // Index -2 is this, so the rows replace this.keywords, and the call then returns true.
  duk_put_prop_string(ctx, -2, "keywords");
  duk_push_true(ctx);
  return 1;
}

void DefineGetter(duk_context* ctx, duk_idx_t object, const char* name, duk_c_function getter) {
  // An absolute index is needed because pushing the name and the getter would shift a relative one
  // such as -1.
  object = duk_normalize_index(ctx, object);
  duk_push_string(ctx, name);
  duk_push_c_function(ctx, getter, 0);
  // duk_def_prop pops the name and the getter. Each property is an enumerable getter with no
  // setter, so it reads a live value on every access.
  duk_def_prop(ctx, object, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_ENUMERABLE | DUK_DEFPROP_ENUMERABLE);
}

void StashPrototype(duk_context* ctx, const char* name) {
  duk_push_global_stash(ctx);
  // Copies the object from below the stash so that the put consumes only the copy. After the pop
  // the stack is as before, with the object still on top.
  duk_dup(ctx, -2);
  duk_put_prop_string(ctx, -2, name);
  duk_pop(ctx);
}

} // namespace

// Each object is built on the stack as a constructor and then a prototype. Getters are defined on
// the prototype, which is stashed and then moved onto the constructor's prototype property, and
// the constructor becomes a global. The stack ends at its starting height.
void InstallWorkspaceObjects(duk_context* ctx) {
  // View
  duk_push_c_function(ctx, NativeFunction<NotConstructible>, 0);
  duk_push_object(ctx);
  const struct {
    const char* name;
    duk_c_function getter;
  } viewGetters[] = {{"isNull", NativeFunction<ViewIsNull>},
                     {"id", NativeFunction<ViewId>},
                     {"fullId", NativeFunction<ViewFullId>},
                     {"isMainView", NativeFunction<ViewIsMainView>},
                     {"isPreview", NativeFunction<ViewIsPreview>},
                     {"window", NativeFunction<ViewWindow>},
                     {"processing", NativeFunction<ViewProcessing>},
                     {"initialProcessing", NativeFunction<ViewInitialProcessing>},
                     {"historyIndex", NativeFunction<ViewHistoryIndex>}};
  for (const auto& g : viewGetters) DefineGetter(ctx, -1, g.name, g.getter);
  StashPrototype(ctx, kViewPrototype);
  duk_put_prop_string(ctx, -2, "prototype");
  duk_push_c_function(ctx, NativeFunction<ViewById>, 1);
  duk_put_prop_string(ctx, -2, "viewById");
  duk_put_global_string(ctx, "View");

  // ImageWindow
  duk_push_c_function(ctx, NativeFunction<NotConstructible>, 0);
  duk_push_object(ctx);
  const struct {
    const char* name;
    duk_c_function getter;
  } windowGetters[] = {{"isNull", NativeFunction<WindowIsNull>},
                       {"mainView", NativeFunction<WindowMainView>},
                       {"currentView", NativeFunction<WindowCurrentView>},
                       {"filePath", NativeFunction<WindowFilePath>},
                       {"keywords", NativeFunction<WindowKeywords>}};
  for (const auto& g : windowGetters) DefineGetter(ctx, -1, g.name, g.getter);
  StashPrototype(ctx, kWindowPrototype);
  duk_put_prop_string(ctx, -2, "prototype");
  duk_push_c_function(ctx, NativeFunction<WindowById>, 1);
  duk_put_prop_string(ctx, -2, "windowById");
  // These getters sit on the constructor itself, so ImageWindow.activeWindow and
  // ImageWindow.windows query the workspace on every read.
  DefineGetter(ctx, -1, "activeWindow", NativeFunction<WindowActive>);
  DefineGetter(ctx, -1, "windows", NativeFunction<WindowAll>);
  duk_put_global_string(ctx, "ImageWindow");

  // Processing items (no global constructor)
  duk_push_object(ctx);
  duk_push_c_function(ctx, NativeFunction<ItemToSource>, 0);
  duk_put_prop_string(ctx, -2, "toSource");
  StashPrototype(ctx, kItemPrototype);
  // The item prototype gets no global, so only the stash keeps it alive after this pop.
  duk_pop(ctx);

  // ImageMetadata
  duk_push_c_function(ctx, NativeFunction<MetadataConstruct>, 0);
  duk_push_object(ctx);
  duk_push_c_function(ctx, NativeFunction<MetadataExtract>, 1);
  duk_put_prop_string(ctx, -2, "ExtractMetadata");
  duk_put_prop_string(ctx, -2, "prototype");
  duk_put_global_string(ctx, "ImageMetadata");
}

} // namespace host::script
