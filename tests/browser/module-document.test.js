// The transcript document exactly as the chat window builds it
// (RebuildTranscriptDocumentFromModel, through qvl_module_document), loaded
// in headless Chromium: the page script runs on it without errors, finds the
// rows, the streaming entry and the draft strip the module wrote, and turns
// clicks on them into the actions the host reads.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Browser, moduleDocument, foreignRequests, streamSettled } = require('./harness');

let browser;
let doc;

before(async () => {
  doc = moduleDocument();
  browser = new Browser();
  await browser.start();
});

after(async () => {
  if (browser) await browser.stop();
});

describe('the module-built document', () => {
  it('loads with its generation, policy and rows, and runs the page script without errors', async () => {
    const page = await browser.openDocument(doc.html);
    assert.equal(await page.evaluate(() => window.__qvlTranscriptGeneration), doc.ids.generation);
    assert.equal(await page.evaluate(() => typeof window.__qvlTakePendingAction), 'function');
    assert.equal(await page.evaluate(() => typeof window.__qvlAppendText), 'function');
    assert.equal(await page.evaluate(() => !!document.querySelector("meta[http-equiv='Content-Security-Policy']")), true);
    for (const id of [doc.ids.user, doc.ids.answer]) {
      assert.equal(await page.evaluate((i) => !!document.getElementById('qvl-msg-' + i), id), true, `row ${id}`);
    }
    assert.equal(await page.evaluate(() => document.querySelectorAll('#qvl-draft-strip .attachment-card').length), 1);
    assert.deepEqual(page.qvlLog.errors, []);
    assert.deepEqual(foreignRequests(page), []);
    await page.close();
  });

  it('appends streamed text to the streaming row the module wrote', async () => {
    const page = await browser.openDocument(doc.html);
    // The preview shows whole lines.
    await page.evaluate((id) => window.__qvlAppendText(id, 'Streamed text, line one\n'), doc.ids.streaming);
    await streamSettled(page, `#${doc.ids.streaming} .streaming-text`);
    const text = await page.evaluate((id) => document.getElementById(id).textContent, doc.ids.streaming);
    assert.match(text, /Streamed text, line one/);
    assert.deepEqual(page.qvlLog.errors, []);
    await page.close();
  });

  it('turns clicks on the module rows into the actions the host takes', async () => {
    const page = await browser.openDocument(doc.html);
    const take = () => page.evaluate(() => window.__qvlTakePendingAction());
    await page.evaluate(() => {
      window.__qvlSetActionsEnabled(true);
      window.__qvlSetTranscriptActionsEnabled(true);
    });
    await page.click('#qvl-draft-strip .attachment-remove-btn');
    assert.equal(await take(), JSON.stringify({ type: 'delete-draft-attachment', id: String(doc.ids.draft) }));
    await page.hover(`#qvl-msg-${doc.ids.user}`);
    await page.click(`#qvl-msg-${doc.ids.user} .msg-action-btn.edit`);
    assert.equal(await take(), JSON.stringify({ type: 'edit-turn', id: String(doc.ids.user) }));
    await page.click(`#qvl-msg-${doc.ids.answer} .msg-text a[onclick]`);
    assert.equal(await take(), JSON.stringify({ type: 'launch-process', id: 'StarAlignment' }));
    assert.equal(await take(), '');
    assert.deepEqual(page.qvlLog.errors, []);
    assert.deepEqual(foreignRequests(page), []);
    await page.close();
  });
});
