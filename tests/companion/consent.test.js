// The browser's grant is the consent: the background, loaded as the browser loads it,
// turns the browser's permission events into the host's approve and revoke requests —
// whether or not the popup that asked is still open, and also when the grant came while
// the host was away.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const EXTENSION = path.resolve(__dirname, '../../companion/chrome');

function event() {
  const listeners = [];
  return { addListener: (f) => listeners.push(f), fire: (...a) => listeners.map((f) => f(...a)), listeners };
}

// A host that keeps its consent in memory and records every request it was sent.
function fakeHost({ enabled = true } = {}) {
  const host = { enabled, paused: false, origins: [], requests: [], reachable: true, epoch: 1 };
  host.state = (requestId) => ({ type: 'state', version: 1, enabled: host.enabled, paused: host.paused, captureEpoch: host.epoch,
    youtube: true, origins: host.origins.map((origin) => ({ origin, indexText: true })), minVideoWallMs: 20000,
    minArticleWallMs: 30000, requestId });
  host.answer = (m) => {
    host.requests.push(m.type === 'approve_origin' || m.type === 'revoke_origin' ? `${m.type} ${m.origin}` : m.type);
    if (m.type === 'approve_origin') {
      if (!host.enabled) return { ...host.state(m.requestId), error: 'memory_off' };
      if (!host.origins.includes(m.origin)) host.origins.push(m.origin);
    }
    if (m.type === 'revoke_origin') host.origins = host.origins.filter((o) => o !== m.origin);
    if (m.type === 'set_paused') {
      host.requests[host.requests.length - 1] = `set_paused ${m.paused}`;
      if (!host.enabled) return { ...host.state(m.requestId), error: 'memory_off' };
      if (host.paused !== m.paused) host.epoch += 1;
      host.paused = m.paused;
    }
    if (m.type === 'forget_site') {
      host.requests[host.requests.length - 1] = `forget_site ${m.origin}`;
      host.origins = host.origins.filter((o) => o !== m.origin);
      host.epoch += 1;
      return { ...host.state(m.requestId), forgotten: 2 };
    }
    return host.state(m.requestId);
  };
  return host;
}

// The extension's background in a context of its own, with the browser's API faked as
// far as the background uses it.
function loadBackground(host, granted = new Set()) {
  const stored = {};
  const onAdded = event();
  const onRemoved = event();
  const injected = [];
  const chrome = {
    runtime: {
      id: 'test', lastError: null, getURL: (p) => `chrome-extension://test/${p}`, onMessage: event(),
      connectNative() {
        const onMessage = event();
        const onDisconnect = event();
        const reachable = host.reachable;
        const port = {
          onMessage, onDisconnect,
          postMessage: (m) => reachable && setImmediate(() => onMessage.fire(host.answer(m))),
          disconnect() {},
        };
        if (!reachable) {
          setImmediate(() => {
            chrome.runtime.lastError = { message: 'Specified native messaging host not found.' };
            onDisconnect.fire(port);
            chrome.runtime.lastError = null;
          });
        }
        return port;
      },
    },
    storage: { local: {
      get: async (defaults) => ({ ...defaults, ...JSON.parse(JSON.stringify(stored)) }),
      set: async (values) => Object.assign(stored, JSON.parse(JSON.stringify(values))),
    } },
    permissions: {
      onAdded, onRemoved,
      contains: async ({ origins }) => origins.every((o) => granted.has(o)),
      remove: async ({ origins }) => {
        origins.forEach((o) => granted.delete(o));
        onRemoved.fire({ origins, permissions: [] });
        return true;
      },
    },
    scripting: {
      getRegisteredContentScripts: async () => [], registerContentScripts: async () => {}, unregisterContentScripts: async () => {},
      executeScript: async ({ target }) => injected.push(target.tabId),
    },
    tabs: { query: async ({ url }) => (url.startsWith('https://news.example.org') ? [{ id: 7 }] : []) },
    action: { setBadgeText: async () => {}, setBadgeBackgroundColor: async () => {}, setTitle: async () => {} },
  };
  const context = vm.createContext({
    chrome, console, URL, crypto: globalThis.crypto, setTimeout: () => 0, clearTimeout: () => {}, setInterval: () => 0,
  });
  context.globalThis = context;
  context.importScripts = (...files) => {
    for (const f of files) vm.runInContext(fs.readFileSync(path.join(EXTENSION, f), 'utf8'), context, { filename: f });
  };
  vm.runInContext(fs.readFileSync(path.join(EXTENSION, 'background.js'), 'utf8'), context, { filename: 'background.js' });
  const grant = (origins) => {
    origins.forEach((o) => granted.add(o));
    onAdded.fire({ origins, permissions: [] });
  };
  const remove = (origins) => chrome.permissions.remove({ origins });
  // Values from the other context are compared as plain data.
  const run = async (expression) => {
    const value = await vm.runInContext(expression, context);
    return value === undefined ? value : JSON.parse(JSON.stringify(value));
  };
  // A message to the background as the browser delivers it, answered through `reply`.
  const send = (message, sender) => new Promise((resolve) => {
    chrome.runtime.onMessage.fire(message, sender, (answer) => resolve(JSON.parse(JSON.stringify(answer))));
  });
  return { context, grant, remove, run, send, injected, stored, granted };
}

const settle = () => new Promise((r) => setTimeout(r, 30));

// Until the background has the host's answer to its hello: it says hello only once it has
// read its storage, later than any fixed pause on a loaded machine.
async function started(bg) {
  const until = Date.now() + 10000;
  while (!(await bg.run('fresh === true'))) {
    if (Date.now() > until) throw new Error('the background had no answer to its hello in 10 s');
    await settle();
  }
  await settle();
}

test('permission events become the host\'s consent', async (t) => {
  const cases = [
    { name: 'granted by the popup\'s prompt (popup closed meanwhile)', events: [['grant', ['https://news.example.org/*']]],
      requests: ['approve_origin https://news.example.org'], origins: ['https://news.example.org'], injected: [7] },
    { name: 'granted two sites at once', events: [['grant', ['https://a.example.org/*', 'https://b.example.org:8443/*']]],
      requests: ['approve_origin https://a.example.org', 'approve_origin https://b.example.org:8443'],
      origins: ['https://a.example.org', 'https://b.example.org:8443'] },
    { name: 'grant removed in the browser', before: ['https://news.example.org'], events: [['remove', ['https://news.example.org/*']]],
      requests: ['revoke_origin https://news.example.org'], origins: [] },
    { name: 'granted then removed', events: [['grant', ['https://news.example.org/*']], ['remove', ['https://news.example.org/*']]],
      requests: ['approve_origin https://news.example.org', 'revoke_origin https://news.example.org'], origins: [] },
    { name: 'YouTube, wildcards and non-https grants are no article site',
      events: [['grant', ['https://www.youtube.com/*', 'https://*/*', 'http://plain.example.org/*', '<all_urls>']]],
      requests: [], origins: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const host = fakeHost();
      host.origins = [...(c.before || [])];
      const bg = loadBackground(host);
      await started(bg);
      host.requests = [];
      for (const [what, origins] of c.events) {
        bg[what](origins);
        await settle();
      }
      assert.deepEqual(host.requests.filter((r) => r.includes('_origin')), c.requests);
      assert.deepEqual(host.origins, c.origins);
      if (c.injected) assert.deepEqual(bg.injected, c.injected, 'the open page of the site is read from now');
      assert.deepEqual(bg.stored.consentChanges || [], [], 'nothing waits');
    });
  }
});

test('a grant made while the host is away is approved once it is back', async () => {
  const host = fakeHost();
  host.reachable = false;
  const bg = loadBackground(host);
  await settle();
  bg.grant(['https://news.example.org/*']);
  await settle();
  assert.deepEqual(host.requests, []);
  assert.deepEqual(bg.stored.consentChanges, [{ type: 'approve', origin: 'https://news.example.org' }]);
  host.reachable = true;
  bg.run('connect()');
  await settle();
  assert.deepEqual(host.requests, ['hello', 'approve_origin https://news.example.org']);
  assert.deepEqual(host.origins, ['https://news.example.org']);
  assert.deepEqual(bg.stored.consentChanges, []);
});

test('a grant while memory is off is not approved, and the popup says why', async () => {
  const host = fakeHost({ enabled: false });
  const granted = new Set();
  const bg = loadBackground(host, granted);
  await started(bg);
  bg.grant(['https://news.example.org/*']);
  await settle();
  assert.deepEqual(host.origins, []);
  const status = await bg.run(`popupStatus('https://news.example.org/story')`);
  assert.deepEqual(status.consentNote, { origin: 'https://news.example.org', error: 'memory_off' });
  assert.equal(status.page.approved, false);
  assert.equal(status.page.granted, true);
  assert.deepEqual(status.consentWaiting, []);
});

test('a site approved on the command line but not granted is shown as not yet readable', async () => {
  const host = fakeHost();
  host.origins = ['https://news.example.org'];
  const bg = loadBackground(host);
  await started(bg);
  const status = await bg.run(`popupStatus('https://news.example.org/story')`);
  assert.equal(status.page.kind, 'article');
  assert.equal(status.page.approved, true);
  assert.equal(status.page.granted, false);
});

// Node gives no origin for an extension's address; the background then checks the page alone.
const POPUP = { id: 'test', url: 'chrome-extension://test/popup/popup.html' };
const PAGE = { id: 'test', url: 'https://news.example.org/story', origin: 'https://news.example.org', tab: { id: 7 } };

test('the popup pauses, resumes and forgets a site through the host; a page cannot', async (t) => {
  const cases = [
    { name: 'pause', message: { type: 'popup.pause', paused: true }, requests: ['set_paused true'], paused: true, epoch: 2 },
    { name: 'resume', before: { paused: true }, message: { type: 'popup.pause', paused: false },
      requests: ['set_paused false'], paused: false, epoch: 2 },
    { name: 'pause with memory off', before: { enabled: false }, message: { type: 'popup.pause', paused: true },
      requests: ['set_paused true'], paused: false, epoch: 1, error: 'memory_off' },
    { name: 'a paused value that is not true resumes', before: { paused: true }, message: { type: 'popup.pause', paused: 'yes' },
      requests: ['set_paused false'], paused: false, epoch: 2 },
    { name: 'forget what was kept', before: { origins: ['https://news.example.org'], granted: true },
      message: { type: 'popup.forget', origin: 'https://news.example.org' },
      // The grant removed fires the browser's event, which revokes once more (harmless).
      requests: ['forget_site https://news.example.org', 'revoke_origin https://news.example.org'], paused: false,
      epoch: 2, forgotten: 2, grantGone: true },
    { name: 'a content script asking to pause', sender: PAGE, message: { type: 'popup.pause', paused: true },
      requests: [], paused: false, epoch: 1, error: 'not allowed' },
    { name: 'a content script asking to forget', sender: PAGE, before: { origins: ['https://news.example.org'] },
      message: { type: 'popup.forget', origin: 'https://news.example.org' }, requests: [], paused: false, epoch: 1,
      error: 'not allowed' },
    { name: 'another extension\'s page', sender: { ...POPUP, id: 'other' }, message: { type: 'popup.pause', paused: true },
      requests: [], paused: false, epoch: 1, error: 'not allowed' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const host = fakeHost({ enabled: !(c.before && c.before.enabled === false) });
      host.paused = Boolean(c.before && c.before.paused);
      host.origins = [...((c.before && c.before.origins) || [])];
      const granted = new Set(c.before && c.before.granted ? ['https://news.example.org/*'] : []);
      const bg = loadBackground(host, granted);
      await started(bg);
      host.requests = [];
      const answer = await bg.send(c.message, c.sender || POPUP);
      await settle();
      assert.deepEqual(host.requests.filter((r) => r !== 'get_state'), c.requests);
      assert.equal(host.paused, c.paused);
      assert.equal(answer.error, c.error);
      if (!c.error || c.error === 'memory_off') {
        assert.equal(answer.type, 'state');
        assert.equal(answer.captureEpoch, c.epoch);
        const status = await bg.run(`popupStatus('https://news.example.org/story')`);
        assert.equal(status.state.paused, c.paused, 'the popup shows the host\'s answer');
        assert.equal(status.state.captureEpoch, c.epoch);
      }
      if (c.forgotten !== undefined) {
        assert.equal(answer.forgotten, c.forgotten);
        assert.deepEqual(host.origins, []);
      }
      if (c.grantGone) assert.equal(granted.size, 0, 'the browser no longer lets the extension read the site');
    });
  }
});
