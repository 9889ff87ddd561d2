// The transcript page in headless Chromium: the module's page script and
// style sheet over real formatter output. Covers the streaming preview, the
// action flags and the pending action, typing indicator, draft strip, copy
// buttons, lightbox, scroll following, and hostile answers, which must run
// no script and make no request.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Browser, render, entry, draftCard, foreignRequests, attemptedRequests, streamSettled, PIXEL } = require('./harness');

// Answers that would run script or load something if any of it reached the
// page as markup. __qvlPwned records a hit; "throw-1" after setting
// window.onerror reaches it without parentheses, which end a Markdown URL.
const RUN = 'window.onerror=__qvlPwned;throw-1';
const HOSTILE = [
  "<script>__qvlPwned('script')</script>",
  `<img src=x onerror=${RUN}>`,
  `<svg onload=${RUN}></svg>`,
  "<iframe src=\"javascript:__qvlPwned('iframe')\"></iframe>",
  `<details open ontoggle=${RUN}>x</details>`,
  "[click](javascript:__qvlPwned('link'))",
  "[click](JaVaScRiPt:alert('link'))",
  "[x](data:text/html,<script>__qvlPwned('data')</script>)",
  `[x](https://e.test/" onmouseover="${RUN}" x=")`,
  `![" onerror="${RUN}](data:image/png;base64,${PIXEL})`,
  `![x[](data:image/png;base64,${PIXEL}) y](https://e.test/ onerror=${RUN} )`,
  `![a](data:image/png;base64,[) [b](https://e.test/" onerror="${RUN})`,
  `[a](https://e.test/[[Evil]]) ![see [[Evil:it]] here](data:image/png;base64,${PIXEL})`,
  `[a](https://e.test/![b](data:image/png;base64,${PIXEL}))`,
  `![\`x" onerror="${RUN}\`](data:image/png;base64,${PIXEL})`,
  `[[X:"><img src=x onerror=${RUN}>]]`,
  "[[x');__qvlPwned('t');//]]",
  "<a href=\"#\" onclick=\"window.setPendingProcess('Raw'); __qvlPwned('anchor'); return false;\">raw</a>",
  "`a` \u0001" + "0\u0002 \u00030\u0004 \u0003m0\u0004 [[Ok]]",
  `[y](https://e.test/\u00030\u0004" onmouseover="${RUN}) [[Ok]]`,
  '![remote](https://evil.test/a.png) ![r2](HTTP://evil.test/b.png) ![r3](//evil.test/c.png)',
  '<img src=https://evil.test/d.png> <video src=https://evil.test/v.mp4>',
  '<style>body{background:url(https://evil.test/e.png)}</style><link rel=stylesheet href=https://evil.test/f.css>',
  '<meta http-equiv="refresh" content="0;url=https://evil.test/"><base href="https://evil.test/">',
  `> Warning: <img src=x onerror=${RUN}>`,
  `| <img src=x onerror=${RUN}> |\n|---|\n| <b onmouseover=${RUN}>x</b> |`,
  `- **<img src=x onerror=${RUN}>**`,
  `### <img src=x onerror=${RUN}>`,
  "```\n</code></pre><script>__qvlPwned('fence')</script>\n```",
];

const MARKDOWN = {
  hostile: HOSTILE.join('\n'),
  toolLink: 'Run [[StarAlignment:Align stars]] now.',
  user: 'Please **align** the frames.',
  code: '```\nline one\n  two\u00a0x\n```',
  long: Array.from({ length: 80 }, (_, i) => `Paragraph ${i} with some text.`).join('\n'),
};

let browser;
let res;

before(async () => {
  res = render(MARKDOWN);
  browser = new Browser();
  await browser.start();
});

after(async () => {
  if (browser) await browser.stop();
});

// Problems with the answer content in the page: elements or attributes the
// formatter and the streaming preview must never produce.
function answerShapeProblems() {
  const problems = [];
  const allowedTags = new Set(['P', 'UL', 'OL', 'LI', 'H3', 'H4', 'H5', 'HR', 'TABLE', 'THEAD', 'TBODY', 'TR', 'TH',
    'TD', 'PRE', 'CODE', 'BLOCKQUOTE', 'DIV', 'B', 'DEL', 'I', 'A', 'IMG', 'STRONG', 'EM', 'BUTTON', 'svg', 'rect',
    'path']);
  const handler = /^window\.setPendingProcess\('[A-Za-z0-9_.-]+'\); return false;$/;
  for (const scope of document.querySelectorAll('.msg-text, .streaming-text')) {
    for (const el of scope.querySelectorAll('*')) {
      if (!allowedTags.has(el.tagName)) problems.push('element ' + el.tagName);
      if ((el.tagName === 'BUTTON' || el.tagName === 'svg') && !el.closest('.pre-wrap')) problems.push('stray ' + el.tagName);
      for (const attr of el.attributes) {
        const name = attr.name.toLowerCase();
        const value = attr.value;
        if (name.startsWith('on') && !(name === 'onclick' && el.tagName === 'A' && handler.test(value)))
          problems.push(`${el.tagName} ${name}=${value}`);
        if (name === 'href' && !(value.startsWith('#') || /^https?:\/\//i.test(value))) problems.push('href ' + value);
        if (name === 'src' && !(value.startsWith('data:') || value.startsWith('#'))) problems.push('src ' + value);
        if (['style', 'srcset', 'id', 'name', 'form', 'formaction', 'action'].includes(name))
          problems.push(`${el.tagName} ${name}`);
      }
      if (el.tagName === 'A' && el.hasAttribute('onclick') && el.getAttribute('title') !== el.getAttribute('onclick').split("'")[1])
        problems.push('tool link without its target as title');
    }
  }
  return problems;
}

// Fires every event a payload could hang on, on every element of the
// answers; links that would open a web page are not clicked.
function provokeEverything() {
  let fired = 0;
  for (const el of document.querySelectorAll('.msg-text *, .streaming-text *')) {
    for (const type of ['mouseover', 'mouseenter', 'focus', 'error', 'load', 'toggle', 'animationstart'])
      el.dispatchEvent(new Event(type));
    const href = el.getAttribute('href');
    if (!(el.tagName === 'A' && href && /^https?:/i.test(href)))
      el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    ++fired;
  }
  return fired;
}

async function assertQuiet(page) {
  assert.deepEqual(page.qvlLog.hits, [], 'no hostile payload may run');
  assert.deepEqual(page.qvlLog.dialogs, [], 'no dialog may open');
  assert.deepEqual(page.qvlLog.errors, [], 'the page script must not fail');
  assert.deepEqual(foreignRequests(page), [], 'no request may leave the page');
  assert.deepEqual(attemptedRequests(page), [], 'no request may even begin');
  assert.deepEqual(await page.evaluate(() => window.__qvlViolations), [], 'nothing may even try to load');
}

describe('hostile answers', () => {
  it('formatted answers run no script and load nothing', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.hostile })]);
    await page.evaluate(() => { window.__qvlSetActionsEnabled(true); window.__qvlSetTranscriptActionsEnabled(true); });
    assert.deepEqual(await page.evaluate(answerShapeProblems), []);
    assert.ok(await page.evaluate(provokeEverything) > 20);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    await assertQuiet(page);
    // The process anchor written in the answer became a clean tool link.
    const raw = await page.evaluate(() => [...document.querySelectorAll('.msg-text a[onclick]')]
      .map((a) => a.getAttribute('title')));
    assert.ok(raw.includes('Raw') && raw.includes('Ok') && raw.includes('X'), raw.join(','));
    await page.close();
  });

  it('streamed answers run no script and load nothing', async () => {
    const page = await browser.open(res, [entry({ id: 2, inFlight: true })]);
    await page.evaluate(() => { window.__qvlSetActionsEnabled(true); window.__qvlSetTranscriptActionsEnabled(true); });
    await page.evaluate((lines) => {
      for (const line of lines) window.__qvlAppendText('qvl-msg-2', line + '\n');
    }, MARKDOWN.hostile.split('\n'));
    await streamSettled(page, '#qvl-msg-2 .streaming-text');
    assert.deepEqual(await page.evaluate(answerShapeProblems), []);
    const text = await page.evaluate(() => document.querySelector('#qvl-msg-2 .streaming-text').textContent);
    assert.ok(text.includes("<script>__qvlPwned('script')</script>"), 'markup shows as text');
    assert.ok(text.includes("[[x');__qvlPwned('t');//]]"), 'a bad target stays literal');
    page.qvlLog.hits.length = 0;
    await page.evaluate(provokeEverything);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    await assertQuiet(page);
    await page.close();
  });

  it('the page policy blocks what the formatter never writes', async () => {
    const page = await browser.open(res, [entry({ id: 3, html: res.html.user })]);
    await page.evaluate(() => {
      const img = document.createElement('img');
      img.src = 'https://evil.test/pixel.png';
      document.body.appendChild(img);
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = 'https://evil.test/style.css';
      document.head.appendChild(link);
      fetch('https://evil.test/data').catch(() => {});
    });
    await page.waitForFunction(() => window.__qvlViolations.length >= 3);
    const violations = await page.evaluate(() => window.__qvlViolations.join('\n'));
    assert.match(violations, /img-src https:\/\/evil\.test\/pixel\.png/);
    assert.match(violations, /style-src(-elem)? https:\/\/evil\.test\/style\.css/);
    assert.match(violations, /connect-src https:\/\/evil\.test\/data/);
    assert.deepEqual(foreignRequests(page), []);
    for (const r of page.qvlRequests()) assert.equal(r.failure() && r.failure().errorText, 'csp', r.url());
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });
});

describe('action flags and the pending action', () => {
  async function openPage() {
    const page = await browser.open(res, [
      entry({ id: 3, role: 'user', html: res.html.user, counted: true }),
      entry({ id: 4, html: res.html.toolLink }),
    ]);
    await page.evaluate((card) => window.__qvlSetDraftAttachments(card), draftCard(7, 'M31'));
    return page;
  }
  const take = (page) => page.evaluate(() => window.__qvlTakePendingAction());
  const click = (page, selector) => page.evaluate((s) => document.querySelector(s).click(), selector);

  it('ignores every click until the host sends the flags', async () => {
    const page = await openPage();
    assert.equal(await take(page), '');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.msg-actions')).display), 'none');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.attachment-remove-btn')).display), 'none');
    await click(page, '.msg-action-btn.edit');
    await click(page, '.msg-text a[onclick]');
    await click(page, '.attachment-remove-btn');
    assert.equal(await take(page), '');
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });

  it('queues one action at a time, as JSON the host reads', async () => {
    const page = await openPage();
    await page.evaluate(() => window.__qvlSetActionsEnabled(true));
    // Edit and process links need both flags; removing a draft only the first.
    await click(page, '.msg-action-btn.edit');
    await click(page, '.msg-text a[onclick]');
    assert.equal(await take(page), '');
    await page.click('.attachment-remove-btn');
    assert.equal(await take(page), '{"type":"delete-draft-attachment","id":"7"}');

    await page.evaluate(() => window.__qvlSetTranscriptActionsEnabled(true));
    await page.hover('#qvl-msg-3');
    await page.click('.msg-action-btn.edit');
    await page.click('.msg-text a[onclick]'); // ignored: one action is pending
    assert.equal(await take(page), '{"type":"edit-turn","id":"3"}');
    assert.equal(await take(page), '');
    await page.click('.msg-text a[onclick]');
    assert.equal(await take(page), '{"type":"launch-process","id":"StarAlignment"}');
    // The link shows what it opens.
    assert.equal(await page.getAttribute('.msg-text a[onclick]', 'title'), 'StarAlignment');
    assert.equal(page.url().endsWith('transcript.html'), true, 'a tool link does not navigate');

    await page.evaluate(() => window.__qvlSetTranscriptActionsEnabled(false));
    assert.equal(await page.evaluate(() => document.body.className), 'qvl-transcript-actions-disabled');
    await click(page, '.msg-action-btn.edit');
    assert.equal(await take(page), '');
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });
});

describe('streaming preview', () => {
  it('renders complete lines by the preview rules', async () => {
    const page = await browser.open(res, [entry({ id: 5, inFlight: true })]);
    const stream = '#qvl-msg-5 .streaming-text';
    await page.evaluate(() => window.__qvlAppendText('qvl-msg-5', 'Hello wor'));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    assert.equal(await page.innerHTML(stream), '', 'a partial line waits');
    const deltas = ['ld\n- a\n', '* b\nx\n+ c\n#### H4\n### H3\n## H2\n##### H5\n# H1\n---\n',
      '> **Tip**: text\n> warning: w\n> Note: n\n',
      'Use [[StarAlignment:Align]] and [[:x]] and [[Star Alignment]] and [[Target]]\n',
      '`code` **b** ~~d~~ *i* _e_ 2*3\n', '\n1. one\n| a | b |\ntail'];
    for (const d of deltas) await page.evaluate((t) => window.__qvlAppendText('qvl-msg-5', t), d);
    await streamSettled(page, stream);
    assert.equal(await page.innerHTML(stream),
      '<div>Hello world</div><ul><li>a</li><li>b</li></ul><div>x</div><ul><li>c</li></ul>' +
      '<h4>H4</h4><h3>H3</h3><div>## H2</div><div>##### H5</div><div># H1</div><hr>' +
      '<div class="callout tip"><div class="title">Tip:</div><div>text</div></div>' +
      '<div class="callout warning"><div class="title">Warning:</div><div>w</div></div><div>&gt; Note: n</div>' +
      '<div>Use <a class="tool-link" href="#" title="StarAlignment">Align</a> and [[:x]] and [[Star Alignment]] and ' +
      '<a class="tool-link" href="#" title="Target">Target</a></div>' +
      '<div><code>code</code> <strong>b</strong> <del>d</del> <em>i</em> <em>e</em> 2*3</div>' +
      '<div></div><div>1. one</div><div>| a | b |</div>');
    assert.equal(await page.evaluate((s) => document.querySelector(s)._buf, stream), 'tail');
    // Consecutive text pieces of one parent become one text node.
    assert.equal(await page.evaluate((s) => document.querySelectorAll(s + ' > div')[8].childNodes.length, stream), 4);

    await page.evaluate(() => { window.__qvlSetActionsEnabled(true); window.__qvlSetTranscriptActionsEnabled(true); });
    await page.click('.tool-link[title="StarAlignment"]');
    assert.equal(await page.evaluate(() => window.__qvlTakePendingAction()), '{"type":"launch-process","id":"StarAlignment"}');
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });

  it('shows a burst of lines in order and keeps following the bottom', async () => {
    const page = await browser.open(res, [entry({ id: 6, html: res.html.long }), entry({ id: 7, inFlight: true })]);
    const stream = '#qvl-msg-7 .streaming-text';
    const lines = Array.from({ length: 400 }, (_, i) => `line ${i} with **bold** and \`code\``);
    await page.evaluate(() => window.__qvlForceScrollToBottom());
    await page.evaluate((t) => window.__qvlAppendText('qvl-msg-7', t), lines.join('\n') + '\n');
    await streamSettled(page, stream);
    const shown = await page.evaluate((s) => [...document.querySelectorAll(s + ' > div')].map((d) => d.textContent), stream);
    assert.deepEqual(shown, lines.map((_, i) => `line ${i} with bold and code`));
    assert.equal(await page.evaluate(() => window.__qvlIsNearBottom(50)), true);
    await page.close();
  });

  it('stops when the answer is no longer streaming', async () => {
    const page = await browser.open(res, [entry({ id: 8, inFlight: true })]);
    const stream = '#qvl-msg-8 .streaming-text';
    const lines = Array.from({ length: 300 }, (_, i) => `word${i}`);
    await page.evaluate((t) => {
      window.__qvlAppendText('qvl-msg-8', t);
      document.querySelector('#qvl-msg-8 .streaming-text').classList.remove('streaming-active');
    }, lines.join('\n') + '\n');
    await streamSettled(page, stream);
    const state = await page.evaluate((s) => {
      const el = document.querySelector(s);
      return { lines: el.children.length, text: el.textContent.length, queued: el._stream.queue.length };
    }, stream);
    assert.equal(state.lines, 300, 'the lines are placed at once');
    assert.equal(state.queued, 0, 'the rest of the queue is dropped');
    assert.ok(state.text < lines.join('').length / 10, `only the first step was shown (${state.text})`);
    await page.close();
  });

  it('does nothing for an unknown element', async () => {
    const page = await browser.open(res, [entry({ id: 9, html: res.html.user })]);
    await page.evaluate(() => { window.__qvlAppendText('qvl-msg-404', 'x\n'); window.__qvlAppendText('qvl-msg-9', 'y\n'); });
    assert.equal(await page.evaluate(() => document.querySelector('#qvl-msg-9 .msg-text').innerHTML), '<p>Please <b>align</b> the frames.</p>');
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });
});

describe('page furniture', () => {
  it('typing indicators come and go one at a time', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.user })]);
    await page.evaluate(() => { window.__qvlShowTyping(); window.__qvlShowTyping(); });
    assert.equal(await page.locator('#qvl-root > #qvl-typing').count(), 2);
    assert.equal(await page.locator('#qvl-typing >> nth=0 >> .msg-body .typing-indicator .typing-dot').count(), 3);
    assert.equal(await page.getAttribute('#qvl-typing >> nth=0', 'class'), 'msg role-korrin');
    await page.evaluate(() => window.__qvlHideTyping());
    assert.equal(await page.locator('#qvl-typing').count(), 1);
    await page.evaluate(() => { window.__qvlHideTyping(); window.__qvlHideTyping(); });
    assert.equal(await page.locator('#qvl-typing').count(), 0);
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });

  it('the draft strip shows only when it holds cards', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.user })]);
    const shellClass = () => page.getAttribute('#qvl-draft-strip-shell', 'class');
    assert.equal(await shellClass(), 'draft-strip-shell is-empty');
    await page.evaluate((c) => window.__qvlSetDraftAttachments(c), `<div class='attachment-row'>${draftCard(1, 'A')}</div>`);
    assert.equal(await shellClass(), 'draft-strip-shell');
    assert.equal(await page.isVisible('#qvl-draft-strip .attachment-card'), true);
    await page.evaluate(() => window.__qvlSetDraftAttachments("<div class='attachment-row'></div>"));
    assert.equal(await shellClass(), 'draft-strip-shell is-empty');
    await page.evaluate(() => window.__qvlSetDraftAttachments());
    assert.equal(await page.innerHTML('#qvl-draft-strip'), '');
    assert.deepEqual(foreignRequests(page), []);
    await page.close();
  });

  it('copy buttons copy the code text and report failure', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.code })]);
    assert.equal(await page.locator('.pre-wrap > pre[data-qvl-processed="1"] + button.copy-btn').count(), 1);
    await page.evaluate(() => window.__qvlEnhancePreBlocks(document));
    assert.equal(await page.locator('.copy-btn').count(), 1, 'a block is enhanced once');
    assert.equal(await page.getAttribute('.copy-btn', 'title'), 'Copy code block');

    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', {
      configurable: true, value: { writeText: (t) => { window.__copied = t; return Promise.resolve(); } },
    }));
    await page.click('.copy-btn');
    await page.waitForFunction(() => document.querySelector('.copy-btn').classList.contains('copied'));
    assert.equal(await page.evaluate(() => window.__copied), 'line one\n  two x');
    assert.equal(await page.getAttribute('.copy-btn', 'title'), 'Copied');

    // Clipboard refused and the fallback fails too.
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: () => Promise.reject(new Error('no')) } });
      document.execCommand = () => false;
    });
    await page.click('.copy-btn');
    await page.waitForFunction(() => !document.querySelector('.copy-btn').classList.contains('copied'));
    assert.equal(await page.getAttribute('.copy-btn', 'title'), 'Copy code block');

    // Without the clipboard interface the selection fallback is used.
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined });
      document.execCommand = (cmd) => { window.__fallback = cmd + ':' + String(window.getSelection()); return true; };
    });
    await page.click('.copy-btn');
    assert.match(await page.evaluate(() => window.__fallback), /^copy:line one\n  two[\u00a0 ]x$/);
    assert.equal(await page.getAttribute('.copy-btn', 'title'), 'Copied');
    assert.equal(await page.evaluate(() => String(window.getSelection())), '', 'the selection is cleared');
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });

  it('the lightbox opens with an image and closes on a click', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.user })]);
    await page.evaluate((c) => window.__qvlSetDraftAttachments(c), draftCard(2, 'B'));
    await page.click('#qvl-draft-strip img.clickable');
    assert.equal(await page.getAttribute('#qvl-lightbox', 'class'), 'lightbox visible');
    assert.equal(await page.evaluate(() => document.getElementById('qvl-lightbox-img').src), `data:image/png;base64,${PIXEL}`);
    assert.equal(await page.isVisible('#qvl-lightbox-img'), true);
    await page.click('#qvl-lightbox');
    assert.equal(await page.getAttribute('#qvl-lightbox', 'class'), 'lightbox');
    assert.equal(await page.isVisible('#qvl-lightbox-img'), false);
    assert.deepEqual(foreignRequests(page), []);
    await page.close();
  });

  it('scroll following stops when the user scrolls up and resumes near the bottom', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.long })]);
    await page.waitForFunction(() => window.__qvlIsNearBottom(2));
    // Scrolls until a scroll event of the user has been seen (the page
    // ignores its own scrolling for a moment after it scrolls).
    const scrollUserTo = (offset, expected) => page.waitForFunction(([off, want]) => {
      const el = document.documentElement;
      window.__flip = !window.__flip;
      window.scrollTo(0, el.scrollHeight - el.clientHeight - off - (window.__flip ? 1 : 0));
      return window.__qvlAutoScroll === want;
    }, [offset, expected], { polling: 50 });

    await scrollUserTo(300, false);
    await page.waitForFunction(() => document.querySelector('.scroll-to-bottom').classList.contains('visible'));
    await page.click('.scroll-to-bottom');
    await page.waitForFunction(() => window.__qvlIsNearBottom(2));
    await scrollUserTo(300, false);
    await scrollUserTo(30, true);
    await page.waitForFunction(() => !document.querySelector('.scroll-to-bottom').classList.contains('visible'));
    await scrollUserTo(80, false);
    assert.equal(await page.evaluate(() => document.querySelector('.scroll-to-bottom').classList.contains('visible')), false,
      'the button shows only beyond 100 px');
    await scrollUserTo(300, false);
    await page.evaluate(() => window.__qvlForceScrollToBottom());
    assert.equal(await page.evaluate(() => window.__qvlAutoScroll && window.__qvlIsNearBottom(1)), true);
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });
});
