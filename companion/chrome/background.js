// The service worker owns the one port to the native host. Pages report what they
// observe; the worker decides from the host's last state whether it may be kept, stamps
// it (event id, capture epoch, time) and queues it in extension storage until the host
// acknowledges it. The same file is Chromium's service worker and Firefox's background
// script; lib/browser.js holds what differs.
if (typeof importScripts === 'function' && !globalThis.BrellBrowser) importScripts('lib/browser.js');
globalThis.BrellBrowser.loadBackgroundLibraries(globalThis);

const HOST_NAME = 'dev.brell.memory';
const REQUEST_TIMEOUT_MS = 15000;
const STATE_REFRESH_MS = 10000;
const RECONNECT_MAX_MS = 60000;
const ARTICLE_SCRIPT_ID = 'brell-article';
const ARTICLE_FILES = ['lib/browser.js', 'lib/pages.js', 'lib/events.js', 'content/article.js'];

const Events = globalThis.BrellEvents;
const Queue = globalThis.BrellQueue;
const Pages = globalThis.BrellPages;
const Browser = globalThis.BrellBrowser;
const api = Browser.api;
const storage = Browser.storage;

let port = null;
let pending = []; // requests awaiting their reply, in the order sent (the host answers in order)
let state = null; // the host's last state reply, kept across restarts of the worker
let fresh = false; // whether `state` came over the current port
let hostError = null; // why the host cannot be reached, when it cannot
let reconnectAttempts = 0;
let reconnectTimer = null;
let pumpTimer = null;
let refreshTimer = null;
let pumping = false;
let storageChain = Promise.resolve();
let requestCounter = 0;
let recentReplies = []; // the host's last answers to events, for the popup and for tests

// --- storage: one writer at a time -------------------------------------------------

function withStore(change) {
  const run = storageChain.then(async () => {
    const stored = await storage.get({ queue: [], dropped: 0 });
    const result = change(stored.queue);
    if (result) {
      await storage.set({ queue: result.queue, dropped: stored.dropped + (result.dropped || 0) });
    }
    return result;
  });
  storageChain = run.catch(() => {});
  return run;
}

// --- the native port ----------------------------------------------------------------

function connect() {
  if (port) return;
  clearTimeout(reconnectTimer);
  reconnectTimer = null;
  let p;
  try {
    p = api.runtime.connectNative(HOST_NAME);
  } catch (e) {
    disconnected(String(e && e.message));
    return;
  }
  port = p;
  p.onMessage.addListener((reply) => {
    const request = pending.shift();
    if (request) {
      clearTimeout(request.timer);
      request.resolve(reply);
    }
  });
  p.onDisconnect.addListener(() => {
    if (port !== p) return;
    disconnected(Browser.disconnectReason(p) || 'The BRELL host closed the connection.');
  });
  hello();
}

function disconnected(why) {
  port = null;
  fresh = false;
  hostError = why;
  for (const request of pending.splice(0)) {
    clearTimeout(request.timer);
    request.reject(new Error(why));
  }
  clearTimeout(refreshTimer);
  reconnectAttempts += 1;
  const wait = Math.min(RECONNECT_MAX_MS, 1000 * 2 ** Math.min(6, reconnectAttempts - 1));
  clearTimeout(reconnectTimer);
  reconnectTimer = setTimeout(connect, wait);
}

function request(message) {
  if (!port) return Promise.reject(new Error(hostError || 'The BRELL host is not connected.'));
  return new Promise((resolve, reject) => {
    const entry = { resolve, reject, timer: null };
    entry.timer = setTimeout(() => {
      // A host that stops answering is restarted: replies are matched by order.
      const p = port;
      if (p) {
        port = null;
        p.disconnect();
      }
      disconnected('The BRELL host stopped answering.');
    }, REQUEST_TIMEOUT_MS);
    pending.push(entry);
    try {
      port.postMessage(message);
    } catch (e) {
      disconnected(String(e && e.message));
    }
  });
}

function nextRequestId() {
  requestCounter += 1;
  return 'r' + Date.now().toString(36) + '-' + requestCounter;
}

async function hello() {
  try {
    const reply = await request({ version: 1, type: 'hello', requestId: nextRequestId() });
    await applyState(reply);
    if (reply && reply.type === 'state') await settleConsent();
  } catch {
    // disconnected() has scheduled the next attempt
  }
}

async function refreshState() {
  try {
    await applyState(await request({ version: 1, type: 'get_state', requestId: nextRequestId() }));
  } catch {}
}

async function applyState(reply) {
  if (!reply || reply.type !== 'state') {
    if (reply && reply.reason === 'store_unavailable') hostError = 'The memory database cannot be opened.';
    // The host's own sentence says which: locked, a wrong passphrase, a damaged key file.
    if (reply && reply.reason === 'memory_locked') {
      hostError = typeof reply.message === 'string' && reply.message
        ? reply.message.slice(0, 400)
        : 'The memory is encrypted and locked: run brell unlock.';
    }
    scheduleRefresh();
    return;
  }
  hostError = null;
  reconnectAttempts = 0;
  state = reply;
  fresh = true;
  if (!Events.capturing(state)) clearKept();
  await storage.set({ lastState: reply });
  // Events of another epoch would only be refused as stale: drop them here.
  await withStore((queue) => Queue.keepEpoch(queue, reply.captureEpoch));
  await syncArticleScripts();
  scheduleRefresh();
  pump();
}

// The user changes consent in the application too; the state is read again now and then.
function scheduleRefresh() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(refreshState, STATE_REFRESH_MS);
}

// --- sending the queue ----------------------------------------------------------------

async function pump() {
  if (pumping || !port || !fresh) return;
  pumping = true;
  clearTimeout(pumpTimer);
  try {
    while (port && fresh) {
      await withStore((queue) => Queue.expire(queue, Date.now()));
      const { queue } = await storage.get({ queue: [] });
      const { entry, waitMs } = Queue.next(queue, Date.now());
      if (!entry) {
        if (waitMs !== null) pumpTimer = setTimeout(pump, waitMs);
        break;
      }
      if (entry.event.captureEpoch !== state.captureEpoch) {
        await withStore((q) => Queue.keepEpoch(q, state.captureEpoch));
        continue;
      }
      let reply;
      try {
        reply = await request(entry.event);
      } catch {
        break; // the port went down; the event stays queued
      }
      const result = await withStore((q) => Queue.applyReply(q, entry.event.eventId, reply, Date.now()));
      recentReplies = recentReplies.slice(-19).concat([{ kind: entry.event.kind, outcome: result.outcome, reply }]);
      if (result.refreshState || (reply && reply.captureEpoch !== undefined && reply.captureEpoch !== state.captureEpoch)) {
        await refreshState();
      }
    }
  } finally {
    pumping = false;
  }
}

async function enqueue(event) {
  await withStore((queue) => Queue.enqueue(queue, event));
  pump();
}

// While the host cannot be reached, pages are judged by the last state it gave: what
// they observe waits in the queue under that epoch and goes once the host is back with
// the same epoch, or is dropped when consent changed meanwhile.
const ready = storage.get({ lastState: null }).then((stored) => {
  if (!state) state = stored.lastState;
});

// --- pages --------------------------------------------------------------------------

function captureView(kind, url) {
  if (!state) return { capture: false, epoch: null, reason: hostError ? 'host_unreachable' : 'no_state' };
  if (kind === 'video') {
    return {
      capture: Events.mayCaptureVideo(state),
      epoch: state.captureEpoch,
      minWallMs: state.minVideoWallMs,
    };
  }
  const approved = Events.approvedOrigin(state, Pages.originOf(url));
  return {
    capture: Boolean(approved) && Boolean(Pages.articleAddress(url)),
    epoch: state.captureEpoch,
    indexText: approved ? approved.indexText !== false : false,
    minWallMs: state.minArticleWallMs,
  };
}

// A page reports under the epoch its session began in. When that is no longer the
// host's epoch, nothing of the session is sent: the page starts a new one.
async function observed(message, sender) {
  const kind = message.kind;
  const view = captureView(kind === 'article.session_delta' ? 'article' : 'video', sender.url || '');
  if (!view.capture || view.epoch !== message.epoch) return { accepted: false, ...view };
  if (kind === 'article.session_delta' && !view.indexText && message.payload.extraction) {
    delete message.payload.extraction;
  }
  if (!Events.passesThreshold(kind, message.payload, state)) return { accepted: false, ...view, below: true };
  // Measured in bytes as the host measures it: a message over its limits would be refused
  // whole (or, over the frame size, end the host), so the text is cut to fit instead.
  const event = Events.fitted(
    Events.ingest(kind, message.epoch, message.source, message.payload, {
      nowMs: Date.now(),
      newId: () => crypto.randomUUID(),
    }),
  );
  if (!event) return { accepted: false, ...view, tooLarge: true };
  await enqueue(event);
  markKept(sender.tab && sender.tab.id);
  return { accepted: true, ...view };
}

// The badge says, on the tab itself, that something there is being kept. The browser
// clears a tab's badge when the tab goes to another page; a pause or memory switched off
// clears them all (see applyState).
const keptTabs = new Set();
function markKept(tabId) {
  if (tabId === undefined || tabId < 0 || !api.action) return;
  keptTabs.add(tabId);
  try {
    api.action.setBadgeBackgroundColor({ tabId, color: '#1f6f6b' });
    api.action.setBadgeText({ tabId, text: '●' });
    api.action.setTitle({ tabId, title: 'BRELL Memory: keeping what you read or watch on this tab' });
  } catch {}
}

function clearKept() {
  for (const tabId of keptTabs) {
    try {
      api.action.setBadgeText({ tabId, text: '' }).catch(() => {});
      api.action.setTitle({ tabId, title: 'BRELL Memory' }).catch(() => {});
    } catch {}
  }
  keptTabs.clear();
}

// Article scripts run only on approved origins the browser has granted us.
async function syncArticleScripts() {
  const origins = [];
  for (const o of (state && Events.capturing(state) && state.origins) || []) {
    const pattern = o.origin + '/*';
    if (await api.permissions.contains({ origins: [pattern] })) origins.push(pattern);
  }
  const existing = await api.scripting.getRegisteredContentScripts({ ids: [ARTICLE_SCRIPT_ID] });
  const current = existing.length ? [...existing[0].matches].sort().join(' ') : null;
  if (current === [...origins].sort().join(' ')) return;
  if (existing.length) await api.scripting.unregisterContentScripts({ ids: [ARTICLE_SCRIPT_ID] });
  if (origins.length) {
    await api.scripting.registerContentScripts([
      { id: ARTICLE_SCRIPT_ID, matches: origins, js: ARTICLE_FILES, runAt: 'document_idle', persistAcrossSessions: false },
    ]);
  }
}

// --- the browser's grant is the consent ----------------------------------------------
//
// A site the person grants the extension in the browser's prompt is approved with the
// host, and a site whose grant is removed (in the popup, or in the browser's own
// extension settings) is revoked. The popup cannot do this itself: Chromium closes it as
// the prompt opens, so the code after its request never runs. Each change waits in
// storage until the host has answered it, so a grant made while the worker slept or the
// host was away is still approved once the host is back.

let consentChain = Promise.resolve();
let consentNote = null; // the last change the host would not make: { origin, error }

function consentChanges(type, patterns) {
  const origins = [...new Set((patterns || []).map(Pages.grantedOrigin).filter(Boolean))];
  return origins.map((origin) => ({ type, origin }));
}

// Records the changes (a later change of an origin replaces a waiting one), then sends
// what waits.
function changeConsent(changes) {
  const run = consentChain.then(async () => {
    if (changes.length) {
      const { consentChanges: waiting } = await storage.get({ consentChanges: [] });
      const kept = waiting.filter((c) => !changes.some((n) => n.origin === c.origin));
      await storage.set({ consentChanges: kept.concat(changes) });
    }
    await sendConsent();
  });
  consentChain = run.catch(() => {});
  return run;
}

function settleConsent() {
  return changeConsent([]);
}

async function sendConsent() {
  for (;;) {
    const { consentChanges: waiting } = await storage.get({ consentChanges: [] });
    if (!waiting.length || !port) return;
    const change = waiting[0];
    const reply = await request({
      version: 1,
      type: change.type === 'approve' ? 'approve_origin' : 'revoke_origin',
      origin: change.origin,
      requestId: nextRequestId(),
    });
    // Answered: the change is done, or refused for good (memory off, an origin the host
    // does not take); either way it no longer waits.
    const { consentChanges: now } = await storage.get({ consentChanges: [] });
    await storage.set({ consentChanges: now.filter((c) => !(c.origin === change.origin && c.type === change.type)) });
    if (reply && reply.type === 'state') {
      consentNote = reply.error ? { origin: change.origin, error: reply.error } : null;
      await applyState(reply);
      if (change.type === 'approve' && !reply.error) await startReading(change.origin);
    } else if (reply && reply.status === 'retry') {
      await storage.set({ consentChanges: [change].concat(now.filter((c) => c.origin !== change.origin)) });
      return;
    }
  }
}

// The pages of a newly approved site already open are read from now, without a reload.
async function startReading(origin) {
  let tabs = [];
  try {
    tabs = await api.tabs.query({ url: origin + '/*' });
  } catch {}
  for (const t of tabs) {
    try {
      await api.scripting.executeScript({ target: { tabId: t.id }, files: ARTICLE_FILES });
    } catch {}
  }
}

async function granted(origin) {
  try {
    return Boolean(origin) && (await api.permissions.contains({ origins: [origin + '/*'] }));
  } catch {
    return false;
  }
}

// --- the popup ------------------------------------------------------------------------

async function popupStatus(url) {
  const stored = await storage.get({ queue: [], dropped: 0 });
  const { consentChanges: waiting } = await storage.get({ consentChanges: [] });
  const status = {
    connected: Boolean(port && fresh),
    consentWaiting: waiting,
    consentNote,
    hostError,
    state,
    queued: stored.queue.length,
    dropped: stored.dropped,
    page: null,
  };
  if (url) {
    const videoId = Pages.youtubeVideoId(url);
    const origin = Pages.originOf(url);
    const skip = Pages.skipReason(url);
    status.page = {
      kind: skip ? 'other' : videoId ? 'video' : 'article',
      skip,
      origin,
      approved: Boolean(state && origin && (state.origins || []).some((o) => o.origin === origin)),
      granted: !skip && !videoId && (await granted(origin)),
      seen: null,
    };
    if (port && fresh && origin) {
      try {
        status.page.seen = await request({ version: 1, type: 'seen', url, requestId: nextRequestId() });
      } catch {}
    }
  }
  return status;
}

async function approve(origin, tabId) {
  const reply = await request({ version: 1, type: 'approve_origin', origin, requestId: nextRequestId() });
  await applyState(reply);
  if (reply.type === 'state' && !reply.error && tabId !== undefined) {
    try {
      await api.scripting.executeScript({ target: { tabId }, files: ARTICLE_FILES });
    } catch {}
  }
  return reply;
}

async function revoke(origin) {
  const reply = await request({ version: 1, type: 'revoke_origin', origin, requestId: nextRequestId() });
  await applyState(reply);
  try {
    await api.permissions.remove({ origins: [origin + '/*'] });
  } catch {}
  await syncArticleScripts();
  return reply;
}

// Pause and resume: the host's own switch, the same one `brell memory pause` sets. The
// reply's state (a new epoch) ends every session in progress and clears the badges.
async function setPaused(paused) {
  const reply = await request({ version: 1, type: 'set_paused', paused: paused === true, requestId: nextRequestId() });
  await applyState(reply);
  return reply;
}

// "Forget what was kept from this site": the host stops remembering the site and hides
// (mutes) every article it kept from there; the browser's grant goes too, so nothing more
// is read there until the person remembers the site again.
async function forgetSite(origin) {
  const reply = await request({ version: 1, type: 'forget_site', origin, requestId: nextRequestId() });
  await applyState(reply);
  if (reply && reply.type === 'state' && !reply.error) {
    try {
      await api.permissions.remove({ origins: [origin + '/*'] });
    } catch {}
    await syncArticleScripts();
  }
  return reply;
}

// Consent is changed only by the extension's own popup page: a content script runs in a
// web page's renderer, which a hostile page may have taken over, and must not be able to
// approve origins.
const POPUP_URL = api.runtime.getURL('popup/popup.html');

function fromPopup(sender) {
  if (!sender || sender.id !== api.runtime.id || typeof sender.url !== 'string') return false;
  const url = sender.url.split(/[?#]/)[0];
  return url === POPUP_URL && (sender.origin === undefined || sender.origin === new URL(POPUP_URL).origin);
}

api.runtime.onMessage.addListener((message, sender, reply) => {
  const work = (async () => {
    await ready;
    switch (message && message.type) {
      case 'page.view':
        return captureView(message.kind, sender.url || '');
      case 'page.observed':
        return observed(message, sender);
      case 'popup.status':
        // Someone is looking: try the host now rather than at the next back-off step.
        if (!port) connect();
        return popupStatus(message.url);
      case 'popup.approve':
        if (!fromPopup(sender)) return { error: 'not allowed' };
        return approve(message.origin, message.tabId);
      case 'popup.revoke':
        if (!fromPopup(sender)) return { error: 'not allowed' };
        return revoke(message.origin);
      case 'popup.pause':
        if (!fromPopup(sender)) return { error: 'not allowed' };
        return setPaused(message.paused);
      case 'popup.forget':
        if (!fromPopup(sender)) return { error: 'not allowed' };
        return forgetSite(message.origin);
      default:
        return { error: 'unknown message' };
    }
  })();
  work.then(reply, (e) => reply({ error: String(e && e.message) }));
  return true;
});

api.permissions.onAdded.addListener((added) => {
  changeConsent(consentChanges('approve', added && added.origins)).catch(() => {}).then(syncArticleScripts).catch(() => {});
});
api.permissions.onRemoved.addListener((removed) => {
  changeConsent(consentChanges('revoke', removed && removed.origins)).catch(() => {}).then(syncArticleScripts).catch(() => {});
});

connect();
