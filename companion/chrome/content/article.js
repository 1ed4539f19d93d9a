// Articles on origins the user approved (this script is registered only there). Keeps
// the visible reading time, the sections that came into view, and — when the origin's
// text may be kept — the page's text blocks with their headings. Reports name the epoch
// their session began under, as on video pages. One article is one session: a jump
// within the page (a fragment) or a tracking parameter the site adds does not start
// another. A site that changes page in place (a router with history.pushState) to another
// article starts a new session, with the new page's text read afresh: a session, its
// address, title and text always go together.
//
// Reading time counts only while the page is visible and its window has the focus: on
// an X11 desktop every open window counts as visible, so visibility alone would credit
// each of them with the same minutes.
(function () {
  'use strict';
  if (globalThis.__brellArticle) return;
  globalThis.__brellArticle = true;

  const Events = globalThis.BrellEvents;
  const Pages = globalThis.BrellPages;
  const MAX_ANCHORS_PER_REPORT = 20; // what the host takes in one delta

  const REPORT_EVERY_MS = 10000;
  const TICK_MS = 1000;
  const BLOCK_SELECTOR = 'h1, h2, h3, h4, h5, h6, p, li, blockquote, pre, figcaption, td';
  const LOCATOR = Events.LOCATOR;

  let session = null;
  let blocks = []; // { element, locator, text, heading, headingLocator, isHeading }

  function send(message) {
    return globalThis.BrellBrowser.api.runtime.sendMessage(message).catch(() => null);
  }

  function root() {
    return document.querySelector('article') || document.querySelector('main') || document.body;
  }

  function extract() {
    const found = [];
    let heading = null;
    let headingLocator = null;
    let index = 0;
    for (const element of root().querySelectorAll(BLOCK_SELECTOR)) {
      // Nested matches (a paragraph inside a list item) count once, as the outer block.
      if (element.parentElement && element.parentElement.closest(BLOCK_SELECTOR)) continue;
      if (element.closest('nav, header, footer, aside, form, script, style, noscript')) continue;
      const text = (element.innerText || element.textContent || '').trim();
      if (!text) continue;
      index += 1;
      const isHeading = /^H[1-6]$/.test(element.tagName);
      const id = element.id ? '#' + element.id : null;
      const locator = id && LOCATOR.test(id) ? id : 'b:' + index;
      if (isHeading) {
        heading = text;
        headingLocator = locator;
      }
      // A heading opens its own section, so it is kept with the paragraphs under it.
      found.push({ element, locator, text, heading, headingLocator, isHeading });
    }
    return found;
  }

  function newSession(view) {
    return {
      href: location.href,
      title: document.title,
      sessionId: crypto.randomUUID(),
      epoch: view.epoch === undefined ? null : view.epoch,
      indexText: view.indexText === true,
      activeMs: 0,
      lastTick: performance.now(),
      anchors: new Map(), // locator -> label, in the order first seen
      sent: new Set(), // locators a report already carried
      lastReported: null,
      reporting: false,
    };
  }

  // The session exists at once, so sections seen before the worker answers count.
  async function begin() {
    const started = newSession({});
    session = started;
    const view = (await send({ type: 'page.view', kind: 'article' })) || {};
    if (session === started) {
      started.epoch = view.epoch === undefined ? null : view.epoch;
      started.indexText = view.indexText === true;
    }
  }

  // The page's blocks read again and watched for coming into view.
  function readBlocks() {
    blocks = extract();
    observer.disconnect();
    for (const block of blocks) observer.observe(block.element);
  }

  function reading() {
    return document.visibilityState === 'visible' && document.hasFocus();
  }

  function tick() {
    if (!session) return;
    if (location.href !== session.href) {
      if (!Pages.samePage(location.href, session.href)) {
        navigated();
        return;
      }
      session.href = location.href; // the same article: another fragment or tracking item
    }
    // While the address is the session's, its title is the page's.
    session.title = document.title;
    const now = performance.now();
    // A throttled timer must not credit time the page spent hidden or asleep.
    if (reading()) session.activeMs += Math.min(now - session.lastTick, 5000);
    session.lastTick = now;
  }

  function inView(block) {
    if (!session) return;
    const locator = block.isHeading ? block.locator : block.headingLocator || block.locator;
    if (session.anchors.has(locator)) return;
    const label = block.isHeading ? block.text : block.heading || block.text;
    session.anchors.set(locator, label.slice(0, 160));
  }

  // Sends what is new: the running time, and the sections seen that no report carried
  // yet, twenty at a time, until every one went.
  async function report(why) {
    for (let round = 0; round < 50; round++) {
      if (!(await reportOnce(why)) || !session || session.anchors.size === session.sent.size) return;
    }
  }

  async function reportOnce(why) {
    if (!session || session.reporting) return false;
    tick();
    const current = session;
    if (!navigating && location.href === current.href) readBlocks();
    const anchors = Array.from(current.anchors, ([locator, label]) => ({ locator, label }))
      .filter((a) => !current.sent.has(a.locator))
      .slice(0, MAX_ANCHORS_PER_REPORT);
    const payload = Events.articlePayload({
      sessionId: current.sessionId,
      activeWallMs: current.activeMs,
      anchors,
      blocks: current.indexText ? blocks.map(({ locator, text, heading }) => ({ locator, text, heading })) : null,
    });
    const key = JSON.stringify([Math.floor(current.activeMs / 1000), current.sent.size + anchors.length]);
    if (key === current.lastReported) return false;
    const source = Events.articleSource(current.href, current.title);
    if (!source) return false;
    current.reporting = true;
    try {
      const answer = await send({ type: 'page.observed', kind: 'article.session_delta', epoch: current.epoch, source, payload, why });
      if (!answer || session !== current) return false;
      if (answer.accepted) {
        current.lastReported = key;
        for (const a of anchors) current.sent.add(a.locator);
        return true;
      }
      if (answer.epoch !== current.epoch) session = newSession(answer);
      return false;
    } finally {
      current.reporting = false;
    }
  }

  // The address changed in place: the last report of the old page goes under its own
  // address, then the new page is a new session with its own text. A router may fill the
  // new page a moment after changing the address, so the text is read again at each
  // report while the address stays.
  let navigating = false;
  async function navigated() {
    if (navigating) return;
    navigating = true;
    try {
      const old = session;
      if (old) {
        while (old.reporting) await new Promise((r) => setTimeout(r, 50));
        old.lastReported = null;
        await report('navigate');
      }
      readBlocks();
      await begin();
    } finally {
      navigating = false;
    }
  }

  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting) inView(blocks.find((b) => b.element === entry.target));
      }
    },
    { threshold: 0.5 },
  );
  readBlocks();

  window.addEventListener('popstate', () => tick());
  window.addEventListener('hashchange', () => tick());
  window.addEventListener('focus', () => tick());
  window.addEventListener('blur', () => tick());
  document.addEventListener('visibilitychange', () => {
    tick();
    if (document.visibilityState !== 'visible') report('hidden');
  });
  window.addEventListener('pagehide', () => report('pagehide'));
  setInterval(tick, TICK_MS);
  setInterval(() => report('interval'), REPORT_EVERY_MS);
  begin();
})();
