// Processing-history snapshot of one view. Plain ECMAScript 5 so that any
// host engine runs it. __qvl_history_snapshot(maxItems, maxChars,
// targetViewId) returns the JSON text of
//   { viewId, count, items: [{ type, name, source, provenance }], activeIndex,
//     processingCount, initialProcessingCount, createdByProcess,
//     createdBySource, canRedo, truncated }
// with the applied steps newest first, then the initial-processing items
// (last to first); when neither gives an item, the window's FITS HISTORY
// cards. "truncated" is true only when an item was left out for lack of
// room. On failure the reply is { error, targetViewId }.
function __qvl_history_snapshot(maxItems, maxChars, targetViewId) {
  var EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";
  var leftOut = false;

  // Host objects may offer a member as a value or as a method.
  function member(object, name) {
    var value = object[name];
    return typeof value == "function" ? value.call(object) : value;
  }

  function sanitizeSource(src) {
    if (typeof src != "string" || src.length == 0)
      return "";
    var s = src.replace(/\/\*[\s\S]*?\*\//g, "");
    s = s.replace(/\/\/[^\r\n]*/g, "");
    s = s.replace(/= "[0-9.,\s\-]{50,}[^"]*"/g, "= \"<data>\"");
    s = s.replace(/= \[[0-9.,\s\-\[\]]{50,}\]/g, "= [<data>]");
    s = s.replace(/\s+/g, " ").replace(/^ | $/g, "");
    if (maxChars >= 0 && s.length > maxChars) {
      var keep = maxChars;
      if (keep > 0) {
        var last = s.charCodeAt(keep - 1);
        if (last >= 0xD800 && last <= 0xDBFF)
          --keep;
      }
      s = s.substring(0, keep) + "...";
    }
    return s;
  }

  function safeProcessSource(item, processName) {
    // Serialising old SubframeSelector instances can raise modal errors in the host.
    if (processName == "SubframeSelector")
      return "";
    try {
      return sanitizeSource(typeof item.toSource == "function" ? item.toSource() : "");
    } catch (e) {
      return "";
    }
  }

  function processName(item, withFilePath) {
    try {
      var name = member(item, "processId");
      if (!name && item.constructor && item.constructor !== Object)
        name = item.constructor.name;
      if (!name && withFilePath)
        name = member(item, "filePath");
      return name ? String(name) : "";
    } catch (e) {
      return "";
    }
  }

  function harvest(list, history, startIndex, sourceTag) {
    if (!list || !list.length)
      return;
    var last = list.length - 1;
    var i = (typeof startIndex == "number" && startIndex >= 0) ? Math.min(startIndex, last) : last;
    for (; i >= 0 && history.length < maxItems; --i) {
      try {
        var item = list[i];
        if (item === null || item === undefined)
          continue;
        var type = member(item, "isScript") === true ? "Script" : "Process";
        var name = processName(item, true);
        var source = safeProcessSource(item, name);
        // An empty script container: no file and the digest of empty input.
        if ((name == "Script" || type == "Script") && source.indexOf("filePath = \"\"") >= 0 &&
            source.indexOf(EMPTY_MD5) >= 0)
          continue;
        history.push({ type: type, name: name, source: source, provenance: sourceTag || "unknown" });
      } catch (e) {
        // an unreadable item is skipped
      }
    }
    if (i >= 0)
      leftOut = true;
  }

  var window = null;
  var view = null;
  if (targetViewId) {
    try {
      var v = View.viewById(targetViewId);
      if (v && !v.isNull) {
        view = v;
        window = v.window;
      }
    } catch (e) {
    }
    if (!view) {
      try {
        var w = ImageWindow.windowById(targetViewId);
        if (w && !w.isNull) {
          window = w;
          view = w.mainView;
        }
      } catch (e) {
      }
    }
  }
  if (!window || window.isNull)
    window = ImageWindow.activeWindow;
  if (!window || window.isNull)
    return JSON.stringify({ error: "No active window", targetViewId: targetViewId ? String(targetViewId) : "" });
  if (!view || view.isNull)
    view = window.currentView;
  if (!view || view.isNull)
    return JSON.stringify({ error: "No current view", targetViewId: targetViewId ? String(targetViewId) : "" });

  var processing = null;
  var initial = null;
  try {
    processing = view.processing;
  } catch (e) {
  }
  try {
    initial = view.initialProcessing;
  } catch (e) {
  }
  var processingCount = processing && processing.length ? processing.length : 0;
  var initialCount = initial && initial.length ? initial.length : 0;
  var activeIndex = processingCount;
  try {
    if (typeof view.historyIndex == "number")
      activeIndex = view.historyIndex;
  } catch (e) {
  }

  var items = [];
  // Steps at and above the history index were undone; with every step
  // undone there is nothing applied to report.
  if (activeIndex > 0)
    harvest(processing, items, activeIndex - 1, "processing");
  harvest(initial, items, initialCount - 1, "initialProcessing");

  var createdByProcess = "";
  var createdBySource = "";
  try {
    if (initialCount > 0 && initial[0]) {
      createdByProcess = processName(initial[0], false);
      createdBySource = safeProcessSource(initial[0], createdByProcess);
    }
  } catch (e) {
    createdByProcess = "";
    createdBySource = "";
  }

  if (items.length == 0) {
    // Items left out above stay left out when the FITS fallback fails.
    var leftOutBefore = leftOut;
    try {
      var metadata = new ImageMetadata;
      metadata.ExtractMetadata(window);
      var rows = metadata.keywords || [];
      for (var k = 0; k < rows.length; ++k) {
        var row = rows[k];
        if (!row || row[0] != "HISTORY")
          continue;
        if (items.length >= maxItems) {
          leftOut = true;
          break;
        }
        items.push({ type: "FITS", name: "HISTORY", source: sanitizeSource(row[1] == null ? "" : String(row[1])),
                     provenance: "fits_history" });
      }
    } catch (e) {
      items = [];
      leftOut = leftOutBefore;
    }
  }

  return JSON.stringify({
    viewId: String(view.id),
    count: items.length,
    items: items,
    activeIndex: activeIndex,
    processingCount: processingCount,
    initialProcessingCount: initialCount,
    createdByProcess: createdByProcess,
    createdBySource: createdBySource,
    canRedo: processingCount > 0 && activeIndex < processingCount,
    truncated: leftOut
  });
}
