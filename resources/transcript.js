// Behaviour of the transcript page between two rebuilds of the document:
// action flags and the one pending action the host polls, scroll following,
// the streaming preview of an answer, typing indicator, draft strip, copy
// buttons and lightbox. Runs as the last element of the body.
//
// Everything the page shows from an answer goes in as text nodes or through
// the formatter's escaped HTML; this script never parses answer text as HTML.
(function () {
  'use strict';

  var w = window;
  var d = document;

  w.__qvlAutoScroll = true;
  w.__qvlActionsEnabled = false;
  w.__qvlTranscriptActionsEnabled = false;
  w.__qvlPendingAction = null;

  var programmaticScroll = false;
  var programmaticTimer = null;
  var scrollButton = null;
  var scrollButtonUpdatePending = false;

  d.body.classList.add('qvl-actions-disabled');
  d.body.classList.add('qvl-transcript-actions-disabled');

  function byIdCached(key, id) {
    if (!w[key]) {
      var el = d.getElementById(id);
      if (el) w[key] = el;
    }
    return w[key] || null;
  }

  function rootElement() { return byIdCached('__qvlRoot', 'qvl-root'); }

  // ---- Action flags and the pending action -------------------------------

  w.__qvlSetActionsEnabled = function (enabled) {
    w.__qvlActionsEnabled = !!enabled;
    d.body.classList.toggle('qvl-actions-disabled', !w.__qvlActionsEnabled);
  };

  w.__qvlSetTranscriptActionsEnabled = function (enabled) {
    w.__qvlTranscriptActionsEnabled = !!enabled;
    d.body.classList.toggle('qvl-transcript-actions-disabled', !w.__qvlTranscriptActionsEnabled);
  };

  // One slot: a second action waits until the host has taken the first.
  w.__qvlQueueAction = function (type, id) {
    if (w.__qvlPendingAction) return;
    w.__qvlPendingAction = { type: String(type), id: String(id) };
  };

  w.__qvlEditMessage = function (id) {
    if (w.__qvlActionsEnabled && w.__qvlTranscriptActionsEnabled) w.__qvlQueueAction('edit-turn', id);
  };

  w.__qvlDeleteDraftAttachment = function (id) {
    if (w.__qvlActionsEnabled) w.__qvlQueueAction('delete-draft-attachment', id);
  };

  w.setPendingProcess = function (id) {
    if (w.__qvlActionsEnabled && w.__qvlTranscriptActionsEnabled) w.__qvlQueueAction('launch-process', id);
  };

  w.__qvlTakePendingAction = function () {
    var action = w.__qvlPendingAction;
    w.__qvlPendingAction = null;
    return action ? JSON.stringify({ type: action.type, id: action.id }) : '';
  };

  // ---- Scrolling ----------------------------------------------------------

  function scrollingElement() { return d.documentElement || d.body; }

  function nextFrame(fn) {
    if (typeof w.requestAnimationFrame === 'function') w.requestAnimationFrame(fn);
    else setTimeout(fn, 16);
  }

  function holdProgrammaticScroll(ms) {
    programmaticScroll = true;
    if (programmaticTimer) clearTimeout(programmaticTimer);
    programmaticTimer = setTimeout(function () {
      programmaticScroll = false;
      programmaticTimer = null;
    }, ms);
  }

  function updateScrollButton() {
    scrollButtonUpdatePending = false;
    if (scrollButton) scrollButton.classList.toggle('visible', !w.__qvlIsNearBottom(100));
  }

  // Measuring the page forces a layout of the whole transcript, so a burst of
  // appends asks for one update in the next frame, before it is painted.
  function scheduleScrollButtonUpdate() {
    if (scrollButtonUpdatePending) return;
    scrollButtonUpdatePending = true;
    nextFrame(updateScrollButton);
  }

  w.__qvlIsNearBottom = function (threshold) {
    var el = scrollingElement();
    return el.scrollHeight - (el.scrollTop + el.clientHeight) <= threshold;
  };

  w.__qvlScrollToBottom = function () {
    holdProgrammaticScroll(100);
    w.scrollTo({ top: d.body.scrollHeight, behavior: 'smooth' });
  };

  w.__qvlForceScrollToBottom = function () {
    w.__qvlAutoScroll = true;
    holdProgrammaticScroll(50);
    w.scrollTo(0, d.body.scrollHeight);
    updateScrollButton();
  };

  function scrollInstantlyIfFollowing() {
    if (!w.__qvlAutoScroll) return;
    var was = programmaticScroll;
    programmaticScroll = true;
    w.scrollTo(0, d.body.scrollHeight);
    programmaticScroll = was;
  }

  w.addEventListener('scroll', function () {
    if (programmaticScroll) return;
    w.__qvlAutoScroll = w.__qvlIsNearBottom(50);
    updateScrollButton();
  }, { passive: true });

  // ---- Draft strip --------------------------------------------------------

  w.__qvlSetDraftAttachments = function (html) {
    var shell = byIdCached('__qvlDraftStripShell', 'qvl-draft-strip-shell');
    var strip = byIdCached('__qvlDraftStrip', 'qvl-draft-strip');
    if (!shell || !strip) return;
    // The host builds these cards from escaped labels and its own image data.
    strip.innerHTML = html ? String(html) : '';
    var present = !!strip.querySelector('.attachment-card');
    shell.classList.toggle('is-empty', !present);
    if (present && w.__qvlAutoScroll) w.__qvlScrollToBottom();
    updateScrollButton();
  };

  // ---- Copy buttons -------------------------------------------------------

  var COPY_TITLE = 'Copy code block';
  var COPY_ICON = '<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">' +
    '<rect x="9" y="3.5" width="10.5" height="14.5" rx="2"></rect>' +
    '<path d="M6.5 8.5H5.5c-1.1 0-2 .9-2 2v8c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2v-1"></path></svg>';

  function showCopyState(button, ok) {
    if (button._qvlCopyTimer) {
      clearTimeout(button._qvlCopyTimer);
      button._qvlCopyTimer = null;
    }
    if (ok) {
      button.classList.add('copied');
      button.title = 'Copied';
      button._qvlCopyTimer = setTimeout(function () {
        button._qvlCopyTimer = null;
        button.classList.remove('copied');
        button.title = COPY_TITLE;
      }, 1500);
    } else {
      button.classList.remove('copied');
      button.title = COPY_TITLE;
    }
  }

  function copyBySelection(pre) {
    var selection = w.getSelection ? w.getSelection() : null;
    var ok = false;
    try {
      if (selection) {
        var range = d.createRange();
        range.selectNodeContents(pre);
        selection.removeAllRanges();
        selection.addRange(range);
      }
      ok = !!d.execCommand('copy');
    } catch (e) {
      ok = false;
    }
    if (selection) selection.removeAllRanges();
    return ok;
  }

  function copyPre(pre, button) {
    var text = (pre.textContent || '').replace(/\u00a0/g, ' ');
    var clipboard = w.navigator && w.navigator.clipboard;
    if (clipboard && typeof clipboard.writeText === 'function') {
      var written;
      try {
        written = clipboard.writeText(text);
      } catch (e) {
        showCopyState(button, copyBySelection(pre));
        return;
      }
      Promise.resolve(written).then(function () {
        showCopyState(button, true);
      }, function () {
        showCopyState(button, copyBySelection(pre));
      });
    } else {
      showCopyState(button, copyBySelection(pre));
    }
  }

  w.__qvlEnhancePreBlocks = function (scope) {
    var pres = (scope || d).querySelectorAll('pre');
    for (var i = 0; i < pres.length; ++i) {
      var pre = pres[i];
      if (pre.hasAttribute('data-qvl-processed')) continue;
      pre.setAttribute('data-qvl-processed', '1');
      var wrap = d.createElement('div');
      wrap.className = 'pre-wrap';
      pre.parentNode.insertBefore(wrap, pre);
      wrap.appendChild(pre);
      var button = d.createElement('button');
      button.type = 'button';
      button.className = 'copy-btn';
      button.title = COPY_TITLE;
      button.setAttribute('aria-label', COPY_TITLE);
      button.innerHTML = COPY_ICON;
      button.addEventListener('click', (function (p, b) {
        return function (ev) {
          ev.preventDefault();
          ev.stopPropagation();
          copyPre(p, b);
        };
      })(pre, button));
      wrap.appendChild(button);
    }
  };

  // ---- Tables -------------------------------------------------------------

  // A table keeps the full width of its bubble; one wider than that (a row
  // of many cells, columns of long time stamps) scrolls inside its wrapper
  // instead of widening the whole page.
  function wrapTables(scope) {
    var tables = scope.querySelectorAll('table');
    for (var i = 0; i < tables.length; ++i) {
      var table = tables[i];
      var wrap = d.createElement('div');
      wrap.className = 'table-wrap';
      table.parentNode.insertBefore(wrap, table);
      wrap.appendChild(table);
    }
  }

  // ---- Streaming preview --------------------------------------------------

  var TARGET_PATTERN = /^[A-Za-z0-9_.\-]+$/;
  var LIST_ITEM = /^\s*([*+-])\s+(.*)$/;
  var CALLOUT = /^>\s*(?:\*\*)?(Action|Warning|Tip)(?:\*\*)?:\s*(.*)$/i;
  // Earliest match wins; on equal positions the earlier pattern.
  var FORMATS = [
    { tag: 'code', re: /`([^`]+)`/g },
    { tag: 'strong', re: /\*\*([^*][\s\S]*?)\*\*/g },
    { tag: 'del', re: /~~([^~][\s\S]*?)~~/g },
    { tag: 'em', re: /\*([^*][\s\S]*?)\*/g },
    { tag: 'em', re: /_([^_][\s\S]*?)_/g }
  ];

  function toolLink(target, label) {
    var a = d.createElement('a');
    a.className = 'tool-link';
    a.setAttribute('href', '#');
    // The title shows the target, so that a label cannot hide what it opens.
    a.setAttribute('title', target);
    a.textContent = label || target;
    a.addEventListener('click', function (ev) {
      ev.preventDefault();
      w.setPendingProcess(target);
    });
    return a;
  }

  function createStream(el) {
    var s = {
      queue: [],
      head: 0, // first item of queue not yet shown
      pumping: false,
      listKind: '',
      listEl: null
    };

    s.enqueueText = function (parent, text) {
      if (text) s.queue.push({ parent: parent, text: text });
    };

    s.enqueueNode = function (parent, node) {
      s.queue.push({ parent: parent, node: node });
    };

    s.enqueueFormatted = function (parent, text) {
      // Each pattern's next match is remembered, and a pattern that found
      // nothing is not asked again, so a long line is searched once per pattern.
      var next = [];
      var pos = 0;
      for (;;) {
        var best = -1;
        for (var i = 0; i < FORMATS.length; ++i) {
          var m = next[i];
          if (m === undefined || (m !== null && m.index < pos)) {
            FORMATS[i].re.lastIndex = pos;
            m = FORMATS[i].re.exec(text);
            next[i] = m;
          }
          if (m && (best < 0 || m.index < next[best].index)) best = i;
        }
        if (best < 0) break;
        var match = next[best];
        s.enqueueText(parent, text.slice(pos, match.index));
        var el = d.createElement(FORMATS[best].tag);
        s.enqueueNode(parent, el);
        s.enqueueText(el, match[1]);
        pos = match.index + match[0].length;
      }
      s.enqueueText(parent, text.slice(pos));
    };

    s.enqueueInline = function (parent, text) {
      var pos = 0;
      for (;;) {
        var open = text.indexOf('[[', pos);
        if (open < 0) break;
        var close = text.indexOf(']]', open + 2);
        if (close < 0) break;
        var inner = text.slice(open + 2, close);
        var colon = inner.indexOf(':');
        var target = (colon < 0 ? inner : inner.slice(0, colon)).trim();
        var label = (colon < 0 ? inner : inner.slice(colon + 1)).trim();
        s.enqueueFormatted(parent, text.slice(pos, open));
        // The same targets as the finished answer: others stay literal text.
        if (TARGET_PATTERN.test(target)) s.enqueueNode(parent, toolLink(target, label));
        else s.enqueueText(parent, '[[' + inner + ']]');
        pos = close + 2;
      }
      s.enqueueFormatted(parent, text.slice(pos));
    };

    s.closeList = function () {
      s.listKind = '';
      s.listEl = null;
    };

    s.block = function (tag, className) {
      var b = d.createElement(tag);
      if (className) b.className = className;
      el.appendChild(b);
      return b;
    };

    s.renderLine = function (line) {
      var m = LIST_ITEM.exec(line);
      if (m) {
        if (s.listKind !== 'ul' || !s.listEl) {
          s.listEl = s.block('ul');
          s.listKind = 'ul';
        }
        var li = d.createElement('li');
        s.listEl.appendChild(li);
        s.enqueueInline(li, m[2]);
        return;
      }
      s.closeList();
      if (line === '---' || line === '***' || line === '___') {
        s.block('hr');
        return;
      }
      if (line.indexOf('#### ') === 0) {
        s.enqueueInline(s.block('h4'), line.slice(5));
        return;
      }
      if (line.indexOf('### ') === 0) {
        s.enqueueInline(s.block('h3'), line.slice(4));
        return;
      }
      var c = CALLOUT.exec(line);
      if (c) {
        var kind = c[1].toLowerCase();
        var box = s.block('div', 'callout ' + kind);
        var title = d.createElement('div');
        title.className = 'title';
        title.textContent = kind.charAt(0).toUpperCase() + kind.slice(1) + ':';
        box.appendChild(title);
        var body = d.createElement('div');
        box.appendChild(body);
        s.enqueueInline(body, c[2]);
        return;
      }
      s.enqueueInline(s.block('div'), line);
    };

    s.step = function () {
      if (!el.classList.contains('streaming-active')) {
        s.queue.length = 0;
        s.head = 0;
        s.pumping = false;
        return;
      }
      if (s.head >= s.queue.length) {
        s.queue.length = 0;
        s.head = 0;
        s.pumping = false;
        return;
      }
      var n = s.queue.length - s.head;
      var count = n > 200 ? 8 : n > 120 ? 5 : n > 60 ? 3 : 1;
      for (var k = 0; k < count && s.head < s.queue.length; ++k) {
        var item = s.queue[s.head++];
        if (item.node) {
          item.parent.appendChild(item.node);
          continue;
        }
        var text = item.text;
        while (s.head < s.queue.length && !s.queue[s.head].node && s.queue[s.head].parent === item.parent)
          text += s.queue[s.head++].text;
        item.parent.appendChild(d.createTextNode(text));
      }
      // Taken items are dropped in bulk, not one shift at a time.
      if (s.head > 1024 && s.head * 2 > s.queue.length) {
        s.queue.splice(0, s.head);
        s.head = 0;
      }
      scrollInstantlyIfFollowing();
      // The text just shown may have moved the bottom away from the view.
      updateScrollButton();
      s.schedule();
    };

    s.schedule = function () { nextFrame(s.step); };

    s.pump = function () {
      if (s.pumping) return;
      s.pumping = true;
      s.step();
    };

    return s;
  }

  // The characters the formatter's placeholders are made of; the finished
  // answer drops them, so the preview does too.
  var PLACEHOLDER_CHARACTERS = /[\u0001-\u0004]/g;

  w.__qvlAppendText = function (elementId, delta) {
    var entry = d.getElementById(String(elementId));
    var el = entry ? entry.querySelector('.streaming-text') : null;
    if (!el) return;
    var text = delta == null ? '' : String(delta).replace(PLACEHOLDER_CHARACTERS, '');
    // Only the new text can end a line: searching the whole unfinished line
    // on every delta would make a long line cost time quadratic in its length.
    var cut = text.lastIndexOf('\n');
    if (cut < 0) {
      el._buf = (el._buf || '') + text;
    } else {
      var complete = (el._buf || '') + text.slice(0, cut);
      el._buf = text.slice(cut + 1);
      if (!el._stream) el._stream = createStream(el);
      var lines = complete.split('\n');
      for (var i = 0; i < lines.length; ++i) el._stream.renderLine(lines[i]);
      el._stream.pump();
    }
    scheduleScrollButtonUpdate();
  };

  // ---- Typing indicator ---------------------------------------------------

  w.__qvlShowTyping = function () {
    var root = rootElement();
    if (!root) return;
    var entry = d.createElement('div');
    entry.id = 'qvl-typing';
    entry.className = 'msg role-korrin';
    var avatar = d.createElement('div');
    avatar.className = 'msg-avatar';
    avatar.textContent = 'K';
    var content = d.createElement('div');
    content.className = 'msg-content';
    var body = d.createElement('div');
    body.className = 'msg-body';
    var dots = d.createElement('div');
    dots.className = 'typing-indicator';
    for (var i = 0; i < 3; ++i) {
      var dot = d.createElement('div');
      dot.className = 'typing-dot';
      dots.appendChild(dot);
    }
    body.appendChild(dots);
    content.appendChild(body);
    entry.appendChild(avatar);
    entry.appendChild(content);
    root.appendChild(entry);
    w.__qvlScrollToBottom();
  };

  w.__qvlHideTyping = function () {
    var el = d.getElementById('qvl-typing');
    if (el && el.parentNode) el.parentNode.removeChild(el);
  };

  // ---- Lightbox -----------------------------------------------------------

  w.__qvlShowImage = function (src) {
    var box = d.getElementById('qvl-lightbox');
    var img = d.getElementById('qvl-lightbox-img');
    if (!box || !img) return;
    img.src = src;
    box.classList.add('visible');
  };

  w.__qvlHideLightbox = function () {
    var box = d.getElementById('qvl-lightbox');
    if (box) box.classList.remove('visible');
  };

  // ---- Start --------------------------------------------------------------

  function onLoaded() {
    rootElement();
    byIdCached('__qvlDraftStripShell', 'qvl-draft-strip-shell');
    byIdCached('__qvlDraftStrip', 'qvl-draft-strip');
    var root = rootElement();
    if (root) {
      w.__qvlEnhancePreBlocks(root);
      wrapTables(root);
    }
    scrollButton = d.createElement('div');
    scrollButton.className = 'scroll-to-bottom';
    scrollButton.setAttribute('title', 'Scroll to bottom');
    scrollButton.addEventListener('click', function () { w.__qvlScrollToBottom(); });
    d.body.appendChild(scrollButton);
    w.addEventListener('scroll', updateScrollButton, { passive: true });
    w.__qvlScrollToBottom();
  }

  if (d.readyState === 'loading') d.addEventListener('DOMContentLoaded', onLoaded);
  else onLoaded();
})();
