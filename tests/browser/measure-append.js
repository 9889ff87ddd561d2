// Measures the streaming preview's append path: the time the page spends in
// calls of __qvlAppendText with short deltas, in one task, the way a burst of
// provider deltas arrives (4000 deltas, or 10000 deltas of 25 characters that
// make one 250,000-character line without a line feed). Prints figures only; the page tests check
// behaviour, not speed. QVL_PAGE_SCRIPT=<file> measures another version of
// the page script (transcript.js of an earlier commit, say) for comparison.
//   QVL_RENDER_FIXTURE=<build>/tests/interface/qvl_render_fixture node measure-append.js
'use strict';

const fs = require('node:fs');
const { Browser, render, entry } = require('./harness');

// Each pattern gives its number of deltas and delta number i.
const PATTERNS = {
  'tokens, a line every 12': [4000, (i) => (i % 12 === 11 ? `word${i}\n` : `word${i} `)],
  'one line per delta': [4000, (i) => `- item ${i}\n`],
  'one 250,000-character line': [10000, () => 'abcdefghij klmnopqrst uvw'],
};

async function measure(browser, res, count, makeDelta) {
  const history = Array.from({ length: 20 }, (_, i) => entry({ id: i + 1, html: res.html.long }));
  const page = await browser.open(res, [...history, entry({ id: 99, inFlight: true })]);
  await page.evaluate(() => window.__qvlForceScrollToBottom());
  const deltas = Array.from({ length: count }, (_, i) => makeDelta(i));
  const ms = await page.evaluate((list) => {
    const start = performance.now();
    for (const d of list) window.__qvlAppendText('qvl-msg-99', d);
    return performance.now() - start;
  }, deltas);
  await page.close();
  return ms;
}

(async () => {
  const res = render({ long: Array.from({ length: 80 }, (_, i) => `Paragraph ${i} with some text.`).join('\n') });
  if (process.env.QVL_PAGE_SCRIPT) res.script = fs.readFileSync(process.env.QVL_PAGE_SCRIPT, 'utf8');
  const browser = new Browser();
  await browser.start();
  try {
    for (const [name, [count, makeDelta]] of Object.entries(PATTERNS)) {
      const runs = [];
      for (let r = 0; r < 3; ++r) runs.push(await measure(browser, res, count, makeDelta));
      runs.sort((a, b) => a - b);
      console.log(`${count} deltas, ${name}: median ${runs[1].toFixed(1)} ms (runs ${runs.map((t) => t.toFixed(1)).join(', ')})`);
    }
  } finally {
    await browser.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
