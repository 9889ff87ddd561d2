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
  `![a](#) ![b](#qvl-root) ![c](#x" onerror="${RUN}) ![](#qvl-lightbox)`,
  '[![logo](https://collect.invalid/logo.png)](https://ok.invalid/) [![up](#qvl-root)](https://ok.invalid/)',
  '[see [[Evil]] now](https://ok.invalid/) [`[[Evil]]`](#qvl-root) [status](https://collect.invalid/p.png?d=SECRET)',
];

const MARKDOWN = {
  hostile: HOSTILE.join('\n'),
  toolLink: 'Run [[StarAlignment:Align stars]] now.',
  user: 'Please **align** the frames.',
  code: '```\nline one\n  two\u00a0x\n```',
  long: Array.from({ length: 80 }, (_, i) => `Paragraph ${i} with some text.`).join('\n'),
  links: '[status](https://collect.invalid/pixel.png?d=SECRET)\n' +
    '[![logo](https://collect.invalid/logo.png)](https://ok.invalid/)\n' +
    '[back to the question](#qvl-msg-1)',
  wideRow: '|' + ' c |'.repeat(3000) + '\n|' + '-|'.repeat(3000),
  stamps: '|' + Array.from({ length: 10 }, (_, i) => ` t${i} |`).join('') + '\n|' + '---|'.repeat(10) + '\n' +
    ('|' + ' 2005-07-31T00:00:00.000Z |'.repeat(10) + '\n').repeat(5),
  narrow: '| a | b |\n|---|---|\n| 1 | 2 |',
  wideImage: "![wide](data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='20'></svg>)",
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
        if (name === 'src' && !value.startsWith('data:')) problems.push('src ' + value);
        if (['style', 'srcset', 'id', 'name', 'form', 'formaction', 'action'].includes(name))
          problems.push(`${el.tagName} ${name}`);
      }
      if (el.tagName === 'A' && el.hasAttribute('onclick') && el.getAttribute('title') !== el.getAttribute('onclick').split("'")[1])
        problems.push('tool link without its target as title');
      if (el.tagName === 'A' && !el.hasAttribute('onclick') && el.closest('.msg-text')) {
        const href = el.getAttribute('href');
        if (el.getAttribute('title') !== href) problems.push('link without its target as title: ' + href);
        if ((el.getAttribute('target') === '_blank') !== /^https?:/i.test(href)) problems.push('link target ' + href);
      }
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

// Scrolls to `offset` px above the bottom until a scroll event of the user has
// been seen (the page ignores its own scrolling for a moment after it
// scrolls), that is until auto-scroll is `expected`.
function scrollUserTo(page, offset, expected) {
  return page.waitForFunction(([off, want]) => {
    const el = document.documentElement;
    window.__flip = !window.__flip;
    window.scrollTo(0, el.scrollHeight - el.clientHeight - off - (window.__flip ? 1 : 0));
    return window.__qvlAutoScroll === want;
  }, [offset, expected], { polling: 50 });
}

const buttonShown = (page) => page.evaluate(() => document.querySelector('.scroll-to-bottom').classList.contains('visible'));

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

  it('without the page policy the formatted answers still load nothing', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.hostile })], { policy: false });
    await page.evaluate(() => { window.__qvlSetActionsEnabled(true); window.__qvlSetTranscriptActionsEnabled(true); });
    assert.ok(await page.evaluate(provokeEverything) > 20);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    assert.deepEqual(attemptedRequests(page), [], 'not even the page itself is requested again');
    assert.deepEqual(page.qvlLog.hits, []);
    assert.deepEqual(page.qvlLog.errors, []);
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

describe('links and tables', () => {
  it('links show their target, and a # link moves within the page', async () => {
    const page = await browser.open(res, [entry({ id: 1, role: 'user', html: res.html.long }),
      entry({ id: 2, html: res.html.links })]);
    await page.waitForFunction(() => window.__qvlIsNearBottom(2));
    const links = await page.evaluate(() => [...document.querySelectorAll('#qvl-msg-2 a')].map((a) =>
      ({ text: a.textContent, href: a.getAttribute('href'), title: a.getAttribute('title'), target: a.getAttribute('target') })));
    assert.deepEqual(links, [
      { text: 'status', href: 'https://collect.invalid/pixel.png?d=SECRET', title: 'https://collect.invalid/pixel.png?d=SECRET', target: '_blank' },
      // The image inside the label is its alt text: the visible "logo" opens the link, not the image host.
      { text: 'logo', href: 'https://ok.invalid/', title: 'https://ok.invalid/', target: '_blank' },
      { text: 'back to the question', href: '#qvl-msg-1', title: '#qvl-msg-1', target: null },
    ]);
    const pages = page.context().pages().length;
    await page.click('text=back to the question');
    await page.waitForFunction(() => location.hash === '#qvl-msg-1', null, { timeout: 5000 });
    assert.ok(Math.abs(await page.evaluate(() => document.getElementById('qvl-msg-1').getBoundingClientRect().top)) <= 1,
      'the page scrolled to the question');
    assert.equal(page.context().pages().length, pages, 'no window opened');
    assert.deepEqual(page.qvlLog.hits, []);
    assert.deepEqual(foreignRequests(page), []);
    await page.close();
  });

  it('wide tables scroll inside their bubble, narrow ones keep its width, wide images shrink to it', async () => {
    const page = await browser.open(res, [entry({ id: 1, html: res.html.wideRow }), entry({ id: 2, html: res.html.stamps }),
      entry({ id: 3, html: res.html.narrow }), entry({ id: 4, html: res.html.wideImage })]);
    await page.waitForFunction(() => document.querySelector('#qvl-msg-4 img').complete);
    const layout = await page.evaluate(() => ({
      page: { scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth },
      image: document.querySelector('#qvl-msg-4 img').getBoundingClientRect().right <=
        document.querySelector('#qvl-msg-4 .msg-text').getBoundingClientRect().right,
      tables: [...document.querySelectorAll('table')].map((t) => {
        const wrap = t.parentElement;
        const body = t.closest('.msg-body');
        return {
          wrapped: wrap.className === 'table-wrap',
          inside: wrap.getBoundingClientRect().right <= body.getBoundingClientRect().right,
          scrolls: wrap.scrollWidth > wrap.clientWidth,
          fills: t.offsetWidth >= wrap.clientWidth,
        };
      }),
    }));
    assert.ok(layout.page.scroll <= layout.page.client, `the page stays ${layout.page.client} px wide (${layout.page.scroll})`);
    assert.equal(layout.image, true, 'a wide image is scaled to its bubble');
    assert.deepEqual(layout.tables, [
      { wrapped: true, inside: true, scrolls: true, fills: true },
      { wrapped: true, inside: true, scrolls: true, fills: true },
      { wrapped: true, inside: true, scrolls: false, fills: true },
    ]);
    assert.equal(await page.locator('#qvl-msg-1 th').count(), 3000);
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

  it('keeps a long unfinished line whole until a delta ends it', async () => {
    const page = await browser.open(res, [entry({ id: 15, inFlight: true })]);
    const stream = '#qvl-msg-15 .streaming-text';
    await page.evaluate(() => {
      for (let i = 0; i < 2000; ++i) window.__qvlAppendText('qvl-msg-15', i % 2 ? 'b\u0001' : 'a');
      window.__qvlAppendText('qvl-msg-15', '');
      window.__qvlAppendText('qvl-msg-15', null);
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    assert.equal(await page.innerHTML(stream), '', 'an unfinished line waits');
    await page.evaluate(() => window.__qvlAppendText('qvl-msg-15', 'c\nnext'));
    await streamSettled(page, stream);
    assert.equal(await page.innerHTML(stream), '<div>' + 'ab'.repeat(1000) + 'c</div>');
    assert.equal(await page.evaluate((s) => document.querySelector(s)._buf, stream), 'next');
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

  it('drops the characters the formatter drops', async () => {
    const page = await browser.open(res, [entry({ id: 10, inFlight: true })]);
    const stream = '#qvl-msg-10 .streaming-text';
    for (const d of ['a\u0001b\u0002', 'c\u0003d\u0004e\n', '- \u0003[[Star\u0004Alignment]]\n'])
      await page.evaluate((t) => window.__qvlAppendText('qvl-msg-10', t), d);
    await streamSettled(page, stream);
    assert.equal(await page.innerHTML(stream),
      '<div>abcde</div><ul><li><a class="tool-link" href="#" title="StarAlignment">StarAlignment</a></li></ul>');
    await page.close();
  });

  it('keeps the scroll button current while text streams in', async () => {
    const page = await browser.open(res, [entry({ id: 11, html: res.html.long }), entry({ id: 12, inFlight: true })]);
    const stream = '#qvl-msg-12 .streaming-text';
    await page.waitForFunction(() => window.__qvlIsNearBottom(2));
    // Scrolled up a little: auto-scroll is off, the bottom is near enough to hide the button.
    await scrollUserTo(page, 60, false);
    await page.waitForFunction(() => !document.querySelector('.scroll-to-bottom').classList.contains('visible'));
    const lines = Array.from({ length: 30 }, (_, i) => `streamed line ${i}\n`);
    // After every frame of the stream the button matches the distance to the bottom.
    const frames = await page.evaluate((deltas) => new Promise((resolve) => {
      for (const d of deltas) window.__qvlAppendText('qvl-msg-12', d);
      const el = document.querySelector('#qvl-msg-12 .streaming-text');
      const seen = [];
      const check = () => {
        seen.push(document.querySelector('.scroll-to-bottom').classList.contains('visible') === !window.__qvlIsNearBottom(100));
        if (el._stream.pumping) requestAnimationFrame(check);
        else resolve(seen);
      };
      requestAnimationFrame(check);
    }), lines);
    assert.ok(frames.length > 3, `the stream took ${frames.length} frames`);
    assert.deepEqual(frames.filter((ok) => !ok), [], 'the button is current in every frame');
    await streamSettled(page, stream);
    assert.equal(await buttonShown(page), true, 'the new text moved the bottom away');
    assert.equal(await page.evaluate(() => window.__qvlAutoScroll), false);

    // Following again: the stream keeps the bottom in view and the button hidden.
    await page.evaluate(() => window.__qvlForceScrollToBottom());
    await page.evaluate((deltas) => { for (const d of deltas) window.__qvlAppendText('qvl-msg-12', d); }, lines);
    await streamSettled(page, stream);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    assert.equal(await buttonShown(page), false);
    assert.equal(await page.evaluate(() => window.__qvlIsNearBottom(2)), true);
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });

  it('a burst of appends does not measure the page for each one', async () => {
    const page = await browser.open(res, [entry({ id: 13, html: res.html.long }), entry({ id: 14, inFlight: true })]);
    await page.waitForFunction(() => window.__qvlIsNearBottom(2));
    const reads = await page.evaluate(() => {
      // Counts the reads that force a layout when the page has changed.
      let count = 0;
      for (const name of ['scrollHeight', 'scrollTop', 'clientHeight', 'offsetHeight']) {
        const proto = name === 'offsetHeight' ? HTMLElement.prototype : Element.prototype;
        const original = Object.getOwnPropertyDescriptor(proto, name);
        Object.defineProperty(proto, name, {
          configurable: true,
          get() { ++count; return original.get.call(this); },
          set: original.set && function (v) { original.set.call(this, v); },
        });
      }
      for (let i = 0; i < 1000; ++i) window.__qvlAppendText('qvl-msg-14', i % 2 ? `- item ${i}\n` : `word ${i} `);
      return count;
    });
    assert.ok(reads <= 8, `${reads} layout reads for 1000 appends`);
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
    await scrollUserTo(page, 300, false);
    await page.waitForFunction(() => document.querySelector('.scroll-to-bottom').classList.contains('visible'));
    await page.click('.scroll-to-bottom');
    await page.waitForFunction(() => window.__qvlIsNearBottom(2));
    await scrollUserTo(page, 300, false);
    await scrollUserTo(page, 30, true);
    await page.waitForFunction(() => !document.querySelector('.scroll-to-bottom').classList.contains('visible'));
    await scrollUserTo(page, 80, false);
    assert.equal(await page.evaluate(() => document.querySelector('.scroll-to-bottom').classList.contains('visible')), false,
      'the button shows only beyond 100 px');
    await scrollUserTo(page, 300, false);
    await page.evaluate(() => window.__qvlForceScrollToBottom());
    assert.equal(await page.evaluate(() => window.__qvlAutoScroll && window.__qvlIsNearBottom(1)), true);
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });
});
