// Test harness for the transcript page: runs the formatter through the
// qvl_render_fixture program, builds a transcript document around its output
// with the module's own style sheet, script and Content-Security-Policy (or
// takes the whole document the chat window builds from qvl_module_document),
// and serves it to Debian's Chromium through playwright-core. Every request the
// page makes is recorded; only the page itself is answered. A document may
// also be opened without its policy, to show that the formatter alone keeps
// the page from loading anything.
'use strict';

const { chromium } = require('playwright-core');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PAGE_URL = 'https://quorvel.test/transcript.html';
const CHROMIUM = process.env.QVL_CHROMIUM || '/usr/bin/chromium';

// A 1x1 PNG, the only kind of image the page may show.
const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

// Formats every text of `markdown` (an object of name -> text) with the real
// formatter; returns { html: {name -> html}, css, script, cspMeta }.
function render(markdown) {
  const exe = process.env.QVL_RENDER_FIXTURE;
  if (!exe) throw new Error('QVL_RENDER_FIXTURE is not set (run through ctest)');
  const names = Object.keys(markdown);
  const out = execFileSync(exe, [], {
    input: JSON.stringify({ markdown: names.map((n) => markdown[n]) }),
    maxBuffer: 256 * 1024 * 1024,
  });
  const reply = JSON.parse(out.toString('utf8'));
  const html = {};
  names.forEach((n, i) => { html[n] = reply.html[i]; });
  return { html, css: reply.css, script: reply.script, cspMeta: reply.cspMeta };
}

// One transcript entry in the shape the document builder writes.
function entry({ id, role = 'korrin', html = '', counted = false, inFlight = false }) {
  const label = role === 'user' ? 'User' : role === 'system' ? 'System' : 'Korrin';
  if (inFlight) {
    return `<div id='qvl-msg-${id}' class='msg role-korrin'><div class='msg-avatar'>K</div><div class='msg-content'>` +
      `<div class='msg-header'><span class='msg-role'>Korrin</span><span class='msg-timestamp'>streaming...</span></div>` +
      `<div class='msg-body'><div class='streaming-text streaming-active'>${html}</div></div></div></div>`;
  }
  const edit = counted && role === 'user'
    ? `<span class='msg-actions'><button class='msg-action-btn edit' onclick='window.__qvlEditMessage(${id});' ` +
      `title='Edit' aria-label='Edit'>&#9998;</button></span>`
    : '';
  return `<div id='qvl-msg-${id}' class='msg role-${role}'><div class='msg-avatar'>${label[0]}</div>` +
    `<div class='msg-content'><div class='msg-header'><span class='msg-role'>${label}</span>${edit}</div>` +
    `<div class='msg-body'><div class='msg-text'>${html}</div></div></div></div>`;
}

// One draft card in the shape the document builder writes.
function draftCard(id, title) {
  return `<div class='attachment-card attachment-card-draft attachment-kind-view'><div class='attachment-card-header'>` +
    `<div class='attachment-card-title-wrap'><div class='attachment-card-title'>${title}</div>` +
    `<div class='attachment-card-meta'>1x1</div></div><button class='attachment-remove-btn' ` +
    `onclick='window.__qvlDeleteDraftAttachment(${id}); event.stopPropagation();' title='Remove from draft' ` +
    `aria-label='Remove from draft'>&#10005;</button></div><img class='clickable' alt='attachment preview' ` +
    `onclick='window.__qvlShowImage(this.src)' src='data:image/png;base64,${PIXEL}'/></div>`;
}

function documentHtml(resources, entries, policy) {
  return `<!DOCTYPE html><html><head><meta charset='utf-8'>${policy ? resources.cspMeta : ''}` +
    `<style>${resources.css}</style>` +
    `</head><body><div id='qvl-root' class='container'>${entries.join('')}</div>` +
    `<div id='qvl-draft-strip-shell' class='draft-strip-shell is-empty'><div class='draft-strip-inner'>` +
    `<div id='qvl-draft-strip' class='draft-strip'></div></div></div>` +
    `<div id='qvl-lightbox' class='lightbox' onclick='window.__qvlHideLightbox()'>` +
    `<img id='qvl-lightbox-img' src='' alt=''/></div>` +
    `<script>window.__qvlTranscriptGeneration=1;</script><script>${resources.script}</script></body></html>`;
}

class Browser {
  async start() {
    this.userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-chromium-'));
    this.context = await chromium.launchPersistentContext(this.userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 900, height: 600 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    // Every request any page of the context began, and those that got past
    // the page's own checks (Content-Security-Policy) to the network.
    this.requests = [];
    this.sent = [];
    this.context.on('request', (r) => this.requests.push(r));
    this.documents = new Map();
    await this.context.route('**/*', (route) => {
      const url = route.request().url();
      this.sent.push(route.request());
      const body = this.documents.get(url);
      if (body !== undefined) return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body });
      return route.abort('blockedbyclient');
    });
  }

  async stop() {
    if (this.context) await this.context.close();
    fs.rmSync(this.userDataDir, { recursive: true, force: true });
  }

  // Opens a transcript document, with its Content-Security-Policy unless
  // `policy` is false; the page records script errors, dialogs, console
  // lines, policy violations and hits of the hostile payloads.
  async open(resources, entries, { policy = true } = {}) {
    return this.openDocument(documentHtml(resources, entries, policy));
  }

  // Opens a whole document as given, such as the one the module builds.
  async openDocument(html) {
    this.documents.set(PAGE_URL, html);
    const page = await this.context.newPage();
    const log = { errors: [], dialogs: [], console: [], hits: [] };
    page.on('pageerror', (e) => log.errors.push(String(e)));
    page.on('dialog', (d) => { log.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
    page.on('console', (m) => log.console.push(m.text()));
    page.on('popup', (p) => log.hits.push('popup ' + p.url()));
    await page.exposeFunction('__qvlPwned', (what) => { log.hits.push(String(what)); });
    await page.addInitScript(() => {
      window.__qvlViolations = [];
      document.addEventListener('securitypolicyviolation', (e) => {
        window.__qvlViolations.push(e.violatedDirective + ' ' + e.blockedURI);
      });
    });
    const firstRequest = this.requests.length;
    const firstSent = this.sent.length;
    const navigation = (await page.goto(PAGE_URL, { waitUntil: 'load' })).request();
    page.qvlLog = log;
    // Anything but the navigation that loaded the document; a request for the
    // document's own address (an image whose source is "#") counts.
    page.qvlRequests = () => this.requests.slice(firstRequest).filter((r) => r !== navigation);
    page.qvlSent = () => this.sent.slice(firstSent).filter((r) => r !== navigation).map((r) => r.url());
    return page;
  }
}

// The transcript document as the chat window builds it (qvl_module_document)
// and the ids of its rows: { html, ids: { generation, user, answer,
// streaming, draft } }.
function moduleDocument() {
  const exe = process.env.QVL_MODULE_DOCUMENT;
  if (!exe) throw new Error('QVL_MODULE_DOCUMENT is not set (run through ctest)');
  const out = execFileSync(exe, [], { maxBuffer: 64 * 1024 * 1024 }).toString('utf8').replace(/\n$/, '');
  const split = out.lastIndexOf('\n');
  return { html: out.slice(0, split), ids: JSON.parse(out.slice(split + 1)) };
}

// Requests that went to the network, apart from loading the document.
function foreignRequests(page) {
  return page.qvlSent();
}

// Requests the page began, apart from loading the document and inline data,
// also those its policy then blocked.
function attemptedRequests(page) {
  return page.qvlRequests().map((r) => r.url()).filter((u) => !u.startsWith('data:'));
}

// Waits until the streaming preview of an element has shown all it queued.
async function streamSettled(page, selector) {
  await page.waitForFunction((sel) => {
    const el = document.querySelector(sel);
    return !!el && (!el._stream || !el._stream.pumping);
  }, selector);
}

module.exports = { Browser, render, moduleDocument, entry, draftCard, foreignRequests, attemptedRequests, streamSettled, PAGE_URL, PIXEL };
