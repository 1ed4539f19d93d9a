// The companion in a real browser: Chromium, with its real windows on a throwaway X
// display, loads the extension as it ships, starts the real brell-memory-host through the
// manifest `brell install` writes, and plays pages that a loopback HTTPS server serves in
// place of YouTube and two article sites. The person's road comes first, clicked with the
// X server's own mouse and keyboard where the browser's accessibility tree says each
// control is: the toolbar button, "Remember this site" in the
// popup, "Allow" in the browser's own permission prompt (which closes the popup), then
// reading the article until `brell search` finds it. The memory is then read back with
// sqlite3 and brell.
//
//   node tests/companion/browser.js <folder holding brell and brell-memory-host>
//
// Nothing leaves the machine: every host name the browser looks up maps to the loopback
// server, and the browser's background services are switched off.
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { CDP } = require('./cdp.js');
const { startDesktop } = require('./desktop.js');
const {
  WATCHED, PAUSED, PRIVATE, APPROVED, UNAPPROVED, CUES, serve, hostProcesses, sleep, waitFor, pageScenarios,
  memoryReaders,
} = require('./site.js');

const TIME_LIMIT_MS = 10 * 60 * 1000;
const EXTENSION_ID = 'hfibbkondadfpfgdamicagljdjbcollk';
const SOURCE = path.resolve(__dirname, '../../companion/chrome');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const WINDOW = { width: 1200, height: 850 };
// The browser's own controls, found on the screen through its accessibility tree by role
// and name, wherever this version of Chromium lays them out.
const APP = 'Chromium';
const EXTENSIONS_MENU = ['push button', /^Extensions$/];
const PIN_IN_MENU = ['push button', /^Pin BRELL Memory$/];
// Its name is the action's title (which says when this tab is being kept), then its site access.
const ACTION_BUTTON = ['push button', /^BRELL Memory/];
const ALLOW_IN_PROMPT = ['push button', /^Allow$/];

async function main() {
  const bin = path.resolve(process.argv[2] || 'build/bin');
  for (const tool of ['brell', 'brell-memory-host']) {
    if (!fs.existsSync(path.join(bin, tool))) throw new Error(`${tool} is missing in ${bin}; build it first`);
  }
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing; install the chromium package`);

  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brell-companion-'));
  const home = path.join(tmp, 'home');
  const profile = path.join(tmp, 'profile');
  fs.mkdirSync(home);
  const db = path.join(tmp, 'Memory.sqlite');
  const desktop = await startDesktop({ accessibility: true });
  const env = {
    ...process.env,
    ...desktop.env,
    ACCESSIBILITY_ENABLED: '1', // the browser's own controls on the accessibility bus
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    BRELL_MEMORY_DB: db,
    BRELL_BOARD: path.join(tmp, 'board.json'),
    TZ: 'UTC',
  };
  const brell = (...args) => execFileSync(path.join(bin, 'brell'), args, { env, encoding: 'utf8' });
  const sql = (query) => {
    const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 10000', db, query], { encoding: 'utf8' }).trim();
    return out ? JSON.parse(out) : [];
  };

  let browser = null;
  let server = null;
  let closing = false;
  const cleanup = () => {
    if (browser && browser.exitCode === null) {
      try {
        process.kill(-browser.pid, 'SIGKILL'); // the browser's own process group: it and the host it started
      } catch {}
    }
    if (server) server.close();
    desktop.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  };
  const deadline = setTimeout(() => {
    console.error(`browser test: over ${TIME_LIMIT_MS / 1000} s, stopping`);
    cleanup();
    process.exit(1);
  }, TIME_LIMIT_MS);

  try {
    brell('memory', 'on');
    brell('memory', 'youtube', 'on');

    // The manifest exactly as `brell install` writes it, placed where this profile's
    // browser looks for it. Chromium is there: its folder exists.
    fs.mkdirSync(path.join(home, '.config/chromium'), { recursive: true });
    brell('install');
    const installed = path.join(home, '.config/chromium/NativeMessagingHosts/dev.brell.memory.json');
    const manifest = JSON.parse(fs.readFileSync(installed, 'utf8'));
    assert.ok(manifest.allowed_origins.includes(`chrome-extension://${EXTENSION_ID}/`), 'brell install serves our companion');
    fs.mkdirSync(path.join(profile, 'NativeMessagingHosts'), { recursive: true });
    fs.copyFileSync(installed, path.join(profile, 'NativeMessagingHosts/dev.brell.memory.json'));

    // The extension is loaded from a copy, as the installed folder is, unchanged: the
    // article site is granted by the person in the browser's own prompt.
    const extension = path.join(tmp, 'chrome');
    fs.cpSync(SOURCE, extension, { recursive: true });

    server = await serve(tmp);
    const port = server.address().port;
    const rules = ['www.youtube.com', 'articles.example.org', 'unapproved.example.net']
      .map((h) => `MAP ${h} 127.0.0.1:${port}`)
      .concat(['MAP * ~NOTFOUND'])
      .join(', ');
    const args = [`--window-size=${WINDOW.width},${WINDOW.height}`, '--window-position=0,0', '--no-sandbox',
      '--force-renderer-accessibility',
      '--password-store=basic', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-default-apps',
      '--autoplay-policy=no-user-gesture-required', '--ignore-certificate-errors', `--host-resolver-rules=${rules}`,
      `--user-data-dir=${profile}`, '--remote-debugging-pipe', `--load-extension=${extension}`,
      `--disable-extensions-except=${extension}`, 'about:blank'];
    browser = spawn(CHROMIUM, args, { env, detached: true, stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let browserLog = '';
    browser.stderr.on('data', (d) => (browserLog = (browserLog + d).slice(-20000)));
    browser.on('exit', (code) => {
      if (!closing) console.error(`browser test: chromium exited early (${code})\n${browserLog}`);
    });
    const cdp = new CDP(browser.stdio[3], browser.stdio[4]);
    await cdp.send('Target.setDiscoverTargets', { discover: true });

    // The service worker, connected to the host and holding its state.
    const workerTarget = await waitFor('the extension service worker', async () => {
      const { targetInfos } = await cdp.send('Target.getTargets');
      return targetInfos.find((t) => t.type === 'service_worker' && t.url.startsWith(`chrome-extension://${EXTENSION_ID}/`));
    }, 20000);
    const { sessionId: worker } = await cdp.send('Target.attachToTarget', { targetId: workerTarget.targetId, flatten: true });
    // The worker may still be starting when attached: its globals come a moment later.
    await waitFor('the host to answer hello',
      () => cdp.evaluate(worker, 'fresh === true && state.enabled === true').catch(() => false), 20000);

    const listed = () => JSON.parse(brell('origins', 'list', '--json')).map((o) => o.origin);
    const pages = async () => (await cdp.send('Target.getTargets')).targetInfos;
    const POPUP = `chrome-extension://${EXTENSION_ID}/popup/popup.html`;
    // The popup as the person opens it: BRELL Memory's button in the toolbar. Resolves
    // once it shows the host's answer for the page.
    const openPopup = async () => {
      await desktop.clickOn(APP, ...ACTION_BUTTON);
      const target = await waitFor('the popup', async () => (await pages()).find((t) => t.url === POPUP), 10000);
      const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
      await waitFor('the popup to show the page', () => cdp.evaluate(sessionId,
        `document.getElementById('here') && document.getElementById('here').textContent !== ''`).catch(() => false), 15000);
      return { targetId: target.targetId, sessionId, text: () => cdp.evaluate(sessionId, 'document.body.innerText') };
    };
    // A click on a button of an extension page, as the mouse gives it (a user gesture).
    const clickButton = async (page, id) => {
      const box = await cdp.evaluate(page.sessionId, `(() => { const r = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
        return r.width ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null; })()`);
      assert.ok(box, `the ${id} button is shown`);
      const press = (type) => cdp.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 },
        page.sessionId, 5000);
      await press('mousePressed');
      // The release is the click; the popup may close under it (the prompt opening), and
      // then the browser never answers: the prompt is what the caller waits for.
      await press('mouseReleased').catch(() => {});
    };

    // --- The person's road: open an article, Remember this site, Allow, read, search.
    const [first] = (await pages()).filter((t) => t.type === 'page' && t.url === 'about:blank');
    const { sessionId: roadSession } = await cdp.send('Target.attachToTarget', { targetId: first.targetId, flatten: true });
    const road = { targetId: first.targetId, sessionId: roadSession };
    await cdp.send('Page.navigate', { url: `${APPROVED}/story?utm_campaign=x#sediment` }, road.sessionId);
    await waitFor('the article to load', () => cdp.evaluate(road.sessionId, `document.readyState === 'complete' && document.title`)
      .catch(() => false), 15000);
    // BRELL Memory's button pinned to the toolbar, through the extensions menu.
    await desktop.clickOn(APP, ...EXTENSIONS_MENU);
    await desktop.clickOn(APP, ...PIN_IN_MENU);
    await sleep(500);
    desktop.key('Escape');
    await waitFor('BRELL Memory pinned to the toolbar', () => desktop.find(APP, ...ACTION_BUTTON), 10000);

    const popupBefore = await openPopup();
    const beforeText = await popupBefore.text();
    assert.match(beforeText, /Articles on https:\/\/articles\.example\.org are not remembered\./, beforeText);
    assert.match(beforeText, /Consent here: BRELL does not keep this site; the browser has not allowed BRELL Memory to read it\./);
    assert.match(beforeText, /Your browser will now ask to let BRELL Memory read and change pages on https:\/\/articles\.example\.org/);
    await clickButton(popupBefore, 'remember');
    // Chromium closes the popup as its prompt opens: nothing after the request runs there.
    await waitFor('the popup to close as the prompt opens', async () => !(await pages()).some((t) => t.url === POPUP), 10000);
    await waitFor('the browser\'s permission prompt', () => desktop.find(APP, ...ALLOW_IN_PROMPT), 10000);
    await sleep(1500); // the prompt takes clicks only a moment after it shows
    await desktop.clickOn(APP, ...ALLOW_IN_PROMPT);
    await waitFor('the site approved on the first click', () => listed().includes(APPROVED), 20000);
    assert.equal(await cdp.evaluate(worker, `chrome.permissions.contains({ origins: ['${APPROVED}/*'] })`), true);

    const popupAfter = await openPopup();
    const afterText = await popupAfter.text();
    assert.match(afterText, /Articles on https:\/\/articles\.example\.org are remembered\./, afterText);
    assert.match(afterText, /Consent here: BRELL keeps this site; the browser lets BRELL Memory read it\./);
    desktop.key('Escape');
    await waitFor('the popup to close', async () => !(await pages()).some((t) => t.url === POPUP), 10000);

    // Read in the window in front (a click into the page, as the person reading it would)
    // until the article is kept, then a search finds it.
    await desktop.clickOn(APP, 'document web', /^Salt marsh restoration$/);
    await waitFor('the article\'s window to have the focus', () => cdp.evaluate(road.sessionId, 'document.hasFocus()'), 10000);
    await waitFor('the article read on the road, in memory', () => sql(
      `SELECT count(*) AS n FROM source s JOIN session x ON x.source_id = s.id WHERE s.key = 'article:${APPROVED}/story'`)[0].n === 1, 90000)
      .catch(async (e) => {
        const focus = await cdp.evaluate(road.sessionId, `({ focus: document.hasFocus(), visible: document.visibilityState, url: location.href })`).catch((x) => String(x));
        const replies = await cdp.evaluate(worker, 'recentReplies').catch((x) => String(x));
        const scripts = await cdp.evaluate(worker, `chrome.scripting.getRegisteredContentScripts()`).catch((x) => String(x));
        const queue = await cdp.evaluate(worker, `chrome.storage.local.get(null)`).catch((x) => String(x));
        throw new Error(`${e.message}: page ${JSON.stringify(focus)}; replies ${JSON.stringify(replies)}; scripts ${JSON.stringify(scripts)}; storage ${JSON.stringify(queue).slice(0, 1500)}`);
      });
    const found = JSON.parse(brell('search', 'feldspar clay marker horizons', '--json'));
    assert.ok(JSON.stringify(found).includes('Salt marsh restoration'), `brell search finds the article read: ${JSON.stringify(found)}`);
    // The tab being kept shows the badge.
    const badge = await cdp.evaluate(worker, `chrome.tabs.query({ url: '${APPROVED}/*' })
      .then((tabs) => chrome.action.getBadgeText({ tabId: tabs[0].id }))`);
    assert.equal(badge, '●', 'the badge says the tab is being kept');
    console.log('browser test: install, Remember this site, Allow, read and search: ok on the first click');

    // Pause and resume from the popup: the host's own switch, as `brell memory status` shows it.
    const memoryStatus = () => JSON.parse(brell('memory', 'status', '--json'));
    const pausePopup = await openPopup();
    assert.match(await pausePopup.text(), /Pause memory/);
    await clickButton(pausePopup, 'pause');
    await waitFor('memory paused from the popup', () => memoryStatus().paused === true, 10000);
    await waitFor('the popup to say so', async () => /Memory is paused/.test(await pausePopup.text()), 10000);
    assert.equal(await cdp.evaluate(worker, `chrome.tabs.query({ url: '${APPROVED}/*' })
      .then((tabs) => chrome.action.getBadgeText({ tabId: tabs[0].id }))`), '', 'no badge while paused');
    await clickButton(pausePopup, 'pause'); // now "Resume memory"
    await waitFor('memory resumed from the popup', () => memoryStatus().paused === false, 10000);
    desktop.key('Escape');
    await waitFor('the popup to close', async () => !(await pages()).some((t) => t.url === POPUP), 10000);
    console.log('browser test: pause and resume from the popup: ok');
    // Consent changes first, before the other pages open: each raises the capture epoch,
    // and a page's session does not outlive the epoch it began under.
    const failures = [];
    const check = (what, fn) => {
      try {
        fn();
      } catch (e) {
        failures.push(`${what}: ${e.message}`);
      }
    };
    // Only the extension's own popup may change which sites are remembered: a content
    // script (a page's renderer) asking is refused.
    const contexts = [];
    cdp.on((m) => m.method === 'Runtime.executionContextCreated' && contexts.push({ sessionId: m.sessionId, ...m.params.context }));
    await cdp.send('Runtime.enable', {}, road.sessionId);
    // The content script's world is an isolated context of the page in which the extension's
    // messaging is present; a world being torn down or another isolated world is passed over.
    const hasMessaging = async (c) => {
      try {
        const r = await cdp.send('Runtime.evaluate', { expression: `typeof chrome !== 'undefined' && !!(chrome.runtime && chrome.runtime.sendMessage)`,
          contextId: c.id, returnByValue: true }, road.sessionId);
        return r.result.value === true;
      } catch (e) {
        return false;
      }
    };
    const contentWorld = await waitFor('the article script\'s world', async () => {
      for (const c of contexts.slice().reverse()) {
        if (c.sessionId === road.sessionId && c.auxData && c.auxData.type === 'isolated' &&
            (c.origin === `chrome-extension://${EXTENSION_ID}` || c.name === 'BRELL Memory') && await hasMessaging(c)) {
          return c;
        }
      }
      return undefined;
    }, 10000);
    const fromContentScript = async (message) => {
      const r = await cdp.send('Runtime.evaluate', { expression: `chrome.runtime.sendMessage(${JSON.stringify(message)})`,
        contextId: contentWorld.id, awaitPromise: true, returnByValue: true }, road.sessionId);
      return r.result.value;
    };
    const taken = 'https://taken-over.example.com';
    const approveFromPage = await fromContentScript({ type: 'popup.approve', origin: taken });
    const revokeFromPage = await fromContentScript({ type: 'popup.revoke', origin: APPROVED });
    check('consent asked by a content script', () => {
      assert.deepEqual(approveFromPage, { error: 'not allowed' });
      assert.deepEqual(revokeFromPage, { error: 'not allowed' });
      assert.deepEqual(listed(), [APPROVED]);
    });
    if (listed().includes(taken)) brell('origins', 'revoke', taken);
    if (!listed().includes(APPROVED)) await cdp.evaluate(worker, `approve(${JSON.stringify(APPROVED)})`);
    const popupPage = await (async () => {
      const { targetId } = await cdp.send('Target.createTarget', { url: POPUP, newWindow: true });
      const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
      return { targetId, sessionId };
    })();
    // The popup's document may still be loading when the tab opens: wait for its messaging.
    await waitFor('the popup page\'s messaging', async () => {
      try {
        return await cdp.evaluate(popupPage.sessionId, `typeof chrome !== 'undefined' && !!(chrome.runtime && chrome.runtime.sendMessage)`);
      } catch (e) {
        return false;
      }
    }, 15000);
    const fromPopup = (message) => cdp.evaluate(popupPage.sessionId, `chrome.runtime.sendMessage(${JSON.stringify(message)})`);
    const viaPopup = 'https://popup-approved.example.com';
    const approvedByPopup = await fromPopup({ type: 'popup.approve', origin: viaPopup });
    assert.equal(approvedByPopup.error, undefined, JSON.stringify(approvedByPopup));
    assert.deepEqual(listed().sort(), [APPROVED, viaPopup].sort());
    assert.equal((await fromPopup({ type: 'popup.revoke', origin: viaPopup })).error, undefined);
    assert.deepEqual(listed(), [APPROVED]);
    await cdp.send('Target.closeTarget', { targetId: popupPage.targetId }).catch(() => {});

    // The other pages open in windows of their own; each is treated as the window in
    // front, as a person would read them one after the other.
    const open = async (url, browserContextId) => {
      const { targetId } = await cdp.send('Target.createTarget', { url, newWindow: true, ...(browserContextId ? { browserContextId } : {}) });
      const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
      await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: true }, sessionId).catch(() => {});
      return { targetId, sessionId };
    };
    const position = (page) => cdp.evaluate(page.sessionId, `Math.round(document.getElementById('player').currentTime * 1000)`);

    // From here the road's window is behind the others, still "visible" as X11 has it,
    // but without the focus: its reading time stops.
    const roadWall = () => sql(`SELECT max(x.active_wall_ms) AS wall FROM source s JOIN session x ON x.source_id = s.id
      WHERE s.key = 'article:${APPROVED}/story'`)[0].wall;
    const roadLeft = { at: Date.now(), wall: roadWall() };
    const watched = await open(`https://www.youtube.com/watch?v=${WATCHED}&utm_source=test`);
    await open(`${UNAPPROVED}/story`);
    const { browserContextId } = await cdp.send('Target.createBrowserContext');
    const incognito = await open(`https://www.youtube.com/watch?v=${PRIVATE}`, browserContextId);

    const { source, chunkText } = memoryReaders(sql);
    // The pages of real sites, each followed on its own while the rest of the test runs.
    // Every scenario's findings are gathered, so one run names each fault it meets.
    const scenario = (what, run) => run().catch((e) => failures.push(`${what}: ${e.message}`));
    const close = (page) => cdp.send('Target.closeTarget', { targetId: page.targetId }).catch(() => {});

    const pagesPlayed = pageScenarios({ open, close, call: (page, expression) => cdp.evaluate(page.sessionId, expression),
      front: (page) => cdp.send('Page.bringToFront', {}, page.sessionId) },
      { sql, check, scenario });

    await waitFor('the watched video and the approved article in memory', () => {
      const video = source(`youtube:${WATCHED}`);
      const article = source(`article:${APPROVED}/story`);
      return video && video.transcript_status === 'captured' && article &&
        sql(`SELECT count(*) AS n FROM exposure e JOIN session s ON s.id = e.session_id WHERE s.source_id = ${article.id} AND e.kind = 'anchor'`)[0].n >= 2;
    }, 90000);
    const privateClock = await position(incognito);
    assert.ok(privateClock > 20000, `the private window played (${privateClock} ms)`);

    // The video: source, one session, merged ranges matching the media clock, title
    // and transcript chunks.
    const video = source(`youtube:${WATCHED}`);
    assert.deepEqual({ ...video, id: 0 }, { id: 0, kind: 'video', url: `https://www.youtube.com/watch?v=${WATCHED}`,
      title: 'Lighthouse keeping, explained', origin: 'https://www.youtube.com', transcript_status: 'captured' });
    const sessions = sql(`SELECT id, active_wall_ms, played_wall_ms FROM session WHERE source_id = ${video.id}`);
    assert.equal(sessions.length, 1, 'one viewing session');
    const [session] = sessions;
    assert.ok(session.active_wall_ms >= 20000 && session.played_wall_ms >= session.active_wall_ms - 1000, JSON.stringify(session));
    const ranges = (sid, kind) => sql(`SELECT start_ms, end_ms FROM exposure WHERE session_id = '${sid}' AND kind = '${kind}' ORDER BY start_ms`);
    for (const kind of ['range', 'played']) {
      const rows = ranges(session.id, kind);
      assert.equal(rows.length, 1, `${kind}: one merged range ${JSON.stringify(rows)}`);
      assert.ok(rows[0].start_ms <= 1500, `${kind} starts at the beginning: ${rows[0].start_ms}`);
      // Media time and wall time agree within the clock's precision at normal speed.
      assert.ok(Math.abs(rows[0].end_ms - rows[0].start_ms - session.active_wall_ms) <= 2500,
        `${kind} ${JSON.stringify(rows[0])} against ${session.active_wall_ms} ms of wall time`);
    }
    const chunks = sql(`SELECT kind, text, heading, locator, start_ms FROM chunk WHERE source_id = ${video.id} ORDER BY kind, start_ms`);
    assert.deepEqual(chunks.filter((c) => c.kind === 'metadata').map((c) => c.text), ['Lighthouse keeping, explained']);
    const transcript = chunks.filter((c) => c.kind === 'transcript').map((c) => c.text).join(' ');
    for (const [, text] of CUES) assert.ok(transcript.includes(text.replace(/\.$/, '')), `transcript holds "${text}"`);

    // The article: chunks with headings, the sections that came into view, the session.
    const article = source(`article:${APPROVED}/story`);
    assert.equal(article.title, 'Salt marsh restoration');
    assert.equal(article.origin, APPROVED);
    const articleChunks = sql(`SELECT text, heading, locator FROM chunk WHERE source_id = ${article.id} AND kind = 'article' ORDER BY id`);
    assert.deepEqual(articleChunks.map((c) => c.heading), ['Salt marsh restoration', 'Sediment budgets', 'Returning birds']);
    const byHeading = Object.fromEntries(articleChunks.map((c) => [c.heading, c]));
    assert.equal(byHeading['Sediment budgets'].locator, '#sediment');
    assert.match(byHeading['Sediment budgets'].text, /Tidal channels deliver silt[^]*feldspar clay/);
    assert.match(byHeading['Returning birds'].text, /Redshanks nested/);
    assert.ok(!articleChunks.some((c) => /Home/.test(c.text)), 'navigation is not article text');
    const anchors = sql(`SELECT e.locator, e.label FROM exposure e JOIN session s ON s.id = e.session_id WHERE s.source_id = ${article.id} AND e.kind = 'anchor'`);
    assert.ok(anchors.some((a) => a.locator === '#sediment' && a.label === 'Sediment budgets'), JSON.stringify(anchors));
    const articleSession = sql(`SELECT active_wall_ms FROM session WHERE source_id = ${article.id}`);
    assert.equal(articleSession.length, 1);
    assert.ok(articleSession[0].active_wall_ms >= 30000);

    console.log(`browser test: video session ${session.active_wall_ms} ms watched, ranges ${JSON.stringify(ranges(session.id, 'range'))}; ` +
      `article ${articleChunks.length} chunks, ${anchors.length} anchors, ${articleSession[0].active_wall_ms} ms read`);

    // Nothing from the unapproved site or from the private window.
    assert.deepEqual(sql(`SELECT key FROM source WHERE key LIKE '%unapproved.example.net%' OR key = 'youtube:${PRIVATE}'`), []);

    // What a person later asks finds the moment, labelled as watched.
    const moments = brell('moments', 'brass key trimmed lamp', '--json');
    const [moment] = JSON.parse(moments);
    assert.ok(moment, moments);
    assert.equal(moment.sourceTitle, 'Lighthouse keeping, explained');
    assert.match(moment.excerpt, /trimmed with a brass key/);
    assert.equal(moment.exposureLabel, 'Watched at this moment', moments);
    assert.match(moment.openURL, new RegExp(`v=${WATCHED}`));

    // The popup's view of a page: connected, memory on, and the host's seen answer.
    // The watched page is still open and may have a report on its way: wait for the host
    // to acknowledge it rather than catch it in flight.
    const popup = await waitFor('the companion\'s queue to be acknowledged', async () => {
      const status = await cdp.evaluate(worker, `popupStatus(${JSON.stringify(`https://www.youtube.com/watch?v=${WATCHED}`)})`);
      return status.queued === 0 && status;
    }, 30000);
    assert.equal(popup.connected, true);
    assert.equal(popup.queued, 0);
    assert.equal(popup.page.kind, 'video');
    assert.equal(popup.page.seen.type, 'seen');


    await pagesPlayed;
    const roadLater = { at: Date.now(), wall: roadWall() };
    check('reading time without the focus', () => {
      // At most what the page had not reported yet when it lost the focus.
      assert.ok(roadLater.wall - roadLeft.wall <= 12000,
        `the road's article went from ${roadLeft.wall} to ${roadLater.wall} ms in ${roadLater.at - roadLeft.at} ms behind other windows`);
    });
    if (failures.length) throw new Error('the companion stored the wrong thing:\n  ' + failures.join('\n  '));
    console.log('browser test: in-place video, routed article, Japanese article and long transcript ok');

    // Pause mid-session (the epoch rises), play on, resume (it rises again). What was
    // played while paused is never stored, and the session from before is not continued
    // under the new epoch: a new session starts after the resume.
    const tides = await open(`https://www.youtube.com/watch?v=${PAUSED}`);
    const tideSessions = () => {
      const s = source(`youtube:${PAUSED}`);
      return s ? sql(`SELECT id, started_at FROM session WHERE source_id = ${s.id} ORDER BY started_at`) : [];
    };
    await waitFor('the first session of the paused video', () => tideSessions().length === 1, 60000);
    const before = tideSessions()[0].id;
    const pausedAt = await position(tides);
    brell('memory', 'pause');
    await sleep(15000);
    const resumedAt = await position(tides);
    brell('memory', 'resume');
    await waitFor('a new session after the resume', () => tideSessions().length === 2, 75000);
    const after = tideSessions().find((s) => s.id !== before).id;
    const TOLERANCE = 1500;
    for (const kind of ['range', 'played']) {
      for (const r of ranges(before, kind)) {
        assert.ok(r.end_ms <= pausedAt + TOLERANCE, `${kind} of the first session ends by the pause: ${JSON.stringify(r)}, paused at ${pausedAt}`);
      }
      const later = ranges(after, kind);
      assert.ok(later.length >= 1);
      for (const r of later) {
        assert.ok(r.start_ms >= resumedAt - TOLERANCE, `${kind} of the new session starts after the resume: ${JSON.stringify(r)}, resumed at ${resumedAt}`);
      }
    }

    console.log(`browser test: paused at ${pausedAt} ms, resumed at ${resumedAt} ms; ` +
      `before ${JSON.stringify(ranges(before, 'range'))}, after ${JSON.stringify(ranges(after, 'range'))}`);

    // A host that cannot start: what pages observe meanwhile waits in the queue (the
    // popup says so) and reaches memory once the host is back.
    const nativeManifest = path.join(profile, 'NativeMessagingHosts/dev.brell.memory.json');
    const hostManifest = fs.readFileSync(nativeManifest);
    fs.rmSync(nativeManifest);
    for (const pid of hostProcesses(browser.pid, fs.realpathSync(path.join(bin, 'brell-memory-host')))) process.kill(pid, 'SIGKILL');
    const stranded = await waitFor('events to wait for a missing host', async () => {
      const status = await cdp.evaluate(worker, 'popupStatus()');
      if (!status.connected && status.queued >= 1) {
        const { queue } = await cdp.evaluate(worker, 'chrome.storage.local.get({ queue: [] })');
        status.queue = queue.map((e) => [e.event.kind, e.event.payload.sessionId, e.event.payload.activeWallMs]);
      }
      return !status.connected && status.queued >= 1 && status;
    }, 40000);
    assert.match(stranded.hostError, /native messaging host/i);
    const storedWall = (id) => {
      const rows = sql(`SELECT max(active_wall_ms) AS wall FROM session WHERE id = '${id}'`);
      return rows.length ? rows[0].wall : null;
    };
    fs.writeFileSync(nativeManifest, hostManifest);
    await waitFor('the queue to drain into the host', async () => {
      const status = await cdp.evaluate(worker, 'popupStatus()');
      return status.connected && status.queued === 0;
    }, 90000);
    // Every delta that waited reached memory: its session holds at least the running
    // total the delta carried (a later delta may have carried more).
    for (const [kind, sessionId, wall] of stranded.queue) {
      if (typeof wall !== 'number') continue; // a transcript carries no running total
      const stored = storedWall(sessionId);
      assert.ok(stored !== null && stored >= wall, `the queued ${kind} of session ${sessionId} (${wall} ms) was stored: ` +
        `session at ${stored} ms; the host's last answers ${JSON.stringify(await cdp.evaluate(worker, 'recentReplies'))}`);
    }

    // "Forget this site": revoked for the future, what was stored stays.
    const revoked = await cdp.evaluate(worker, `revoke(${JSON.stringify(APPROVED)})`);
    assert.deepEqual(revoked.origins, []);
    assert.deepEqual(JSON.parse(brell('origins', 'list', '--json')), []);
    assert.ok(source(`article:${APPROVED}/story`), 'the article stays in memory');

    // "Forget what was kept here": asked in the popup, confirmed, and the article is hidden,
    // never deleted.
    await cdp.send('Page.bringToFront', {}, road.sessionId);
    await sleep(500);
    const forgetPopup = await openPopup();
    assert.match(await forgetPopup.text(), /Articles on https:\/\/articles\.example\.org are not remembered\./);
    await clickButton(forgetPopup, 'forget-kept');
    await waitFor('the popup to ask first', async () => /Forget what BRELL kept from https:\/\/articles\.example\.org\?/
      .test(await forgetPopup.text()), 5000);
    assert.equal(sql(`SELECT muted FROM source WHERE key = 'article:${APPROVED}/story'`)[0].muted, 0, 'nothing is forgotten before the confirmation');
    await clickButton(forgetPopup, 'forget-kept-yes');
    await waitFor('the article hidden', () => sql(`SELECT muted FROM source WHERE key = 'article:${APPROVED}/story'`)[0].muted === 1, 10000);
    const kept = sql(`SELECT count(*) AS n, sum(muted) AS muted FROM source WHERE origin = '${APPROVED}' AND kind = 'article'`)[0];
    assert.equal(kept.muted, kept.n, 'every article kept from the site is hidden');
    // The popup says so once the background's reply comes, after the host's answer and the
    // browser's own removal of the site's access: later than the rows change.
    const forgot = new RegExp(`BRELL forgot https://articles\\.example\\.org: ${kept.n} article${kept.n === 1 ? ' is' : 's are'} hidden`);
    await waitFor('the popup to say what it forgot', async () => forgot.test(await forgetPopup.text()), 20000);
    // Nothing found is exit status 1 and an object with suggestions instead of the list.
    const afterForget = spawnSync(path.join(bin, 'brell'), ['search', 'feldspar clay marker horizons', '--json'], { env, encoding: 'utf8' });
    const hitsAfter = JSON.parse(afterForget.stdout);
    assert.deepEqual((Array.isArray(hitsAfter) ? hitsAfter : hitsAfter.hits).filter((h) =>
      JSON.stringify(h).includes('Salt marsh restoration')), [], 'a search no longer finds it');
    assert.equal(await cdp.evaluate(worker, `chrome.permissions.contains({ origins: ['${APPROVED}/*'] })`), false);
    desktop.key('Escape');
    console.log('browser test: forget what was kept, from the popup: ok');

    closing = true;
    await cdp.send('Browser.close').catch(() => {});
    await Promise.race([new Promise((r) => browser.once('exit', r)), sleep(5000)]);
    console.log('browser test: ok');
  } finally {
    closing = true;
    clearTimeout(deadline);
    const s = server;
    server = null;
    if (s) s.close();
    cleanup();
  }
}

main().catch((e) => {
  console.error('browser test: FAILED\n' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
