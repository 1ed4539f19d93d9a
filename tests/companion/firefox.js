// The companion in a real Firefox: Firefox with its real windows on a throwaway X display
// (driven over WebDriver BiDi by puppeteer-core) loads the Firefox build that `brell
// install` placed as a temporary add-on, unchanged, starts the real brell-memory-host
// through the manifest `brell install` wrote in ~/.mozilla/native-messaging-hosts, and
// plays the same pages as the Chromium test (site.js). The person's road comes first,
// clicked with the X server's own mouse where Firefox's accessibility tree says each
// control is: the toolbar's extensions button, BRELL Memory, "Remember this site" in its
// popup and "Allow" in Firefox's own permission prompt; then the article is read until
// `brell search` finds it. The memory is then read back with sqlite3 and brell. A second start in
// permanent private browsing plays a video that must never be remembered.
//
//   node tests/companion/firefox.js <folder holding brell and brell-memory-host>
//
// Nothing leaves the machine: Firefox sends every request through a proxy of the test's
// own, which lets through only the stand-in sites, to the loopback server, and refuses
// everything else; Firefox's background services are switched off by preferences.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const {
  WATCHED, PAUSED, PRIVATE, APPROVED, UNAPPROVED, CUES, serve, hostProcesses, sleep, waitFor, pageScenarios,
  memoryReaders,
} = require('./site.js');
const { startDesktop } = require('./desktop.js');

const TIME_LIMIT_MS = 15 * 60 * 1000;
const FIREFOX = process.env.FIREFOX || '/usr/bin/firefox-esr';
const ADDON_ID = 'memory@brell.dev';
const APP = 'Firefox';
const SITES = ['www.youtube.com', 'articles.example.org', 'unapproved.example.net'];

// A proxy that opens tunnels to the stand-in sites only, all of them on the loopback
// server; any other address is refused.
function proxy(sitePort) {
  const allowed = new Set(SITES.map((h) => h + ':443'));
  const server = http.createServer((req, res) => {
    res.writeHead(403);
    res.end();
  });
  server.on('connect', (req, socket, head) => {
    socket.on('error', () => {});
    if (!allowed.has(req.url)) {
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = net.connect(sitePort, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('close', () => upstream.destroy());
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function preferences(proxyPort, privateBrowsing) {
  return {
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': proxyPort,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': proxyPort,
    'network.proxy.no_proxies_on': '',
    'network.proxy.allow_hijacking_localhost': true,
    'network.trr.mode': 5,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'media.autoplay.default': 0,
    'media.autoplay.blocking_policy': 0,
    'app.update.auto': false,
    'app.update.enabled': false,
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'browser.safebrowsing.downloads.enabled': false,
    'browser.safebrowsing.blockedURIs.enabled': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'datareporting.healthreport.uploadEnabled': false,
    'toolkit.telemetry.enabled': false,
    'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'extensions.blocklist.enabled': false,
    'browser.region.update.enabled': false,
    'geo.provider.network.url': '',
    'browser.privatebrowsing.autostart': privateBrowsing,
  };
}

async function main() {
  const bin = path.resolve(process.argv[2] || 'build/bin');
  for (const tool of ['brell', 'brell-memory-host']) {
    if (!fs.existsSync(path.join(bin, tool))) throw new Error(`${tool} is missing in ${bin}; build it first`);
  }
  if (!fs.existsSync(FIREFOX)) throw new Error(`${FIREFOX} is missing; install the firefox-esr package`);

  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'brell-firefox-'));
  const desktop = await startDesktop({ accessibility: true, windowManager: true });
  const home = path.join(tmp, 'home');
  // Firefox's own folder: brell install links the browsers the person has.
  fs.mkdirSync(path.join(home, '.mozilla/firefox'), { recursive: true });
  const db = path.join(tmp, 'Memory.sqlite');
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    TMPDIR: tmp,
    ...desktop.env,
    GNOME_ACCESSIBILITY: '1', // Firefox's own controls on the accessibility bus
    BRELL_MEMORY_DB: db,
    BRELL_BOARD: path.join(tmp, 'board.json'),
    TZ: 'UTC',
  };
  const brell = (...args) => execFileSync(path.join(bin, 'brell'), args, { env, encoding: 'utf8' });
  const sql = (query) => {
    const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 10000', db, query], { encoding: 'utf8' }).trim();
    return out ? JSON.parse(out) : [];
  };
  const { source, chunkText } = memoryReaders(sql);

  let browser = null;
  const servers = [];
  const stopBrowser = async () => {
    if (browser) {
      const b = browser;
      browser = null;
      await Promise.race([b.close().catch(() => {}), sleep(10000)]);
      const child = b.process();
      if (child && child.exitCode === null) {
        try {
          child.kill('SIGKILL');
        } catch {}
      }
    }
  };
  const cleanup = async () => {
    await stopBrowser();
    for (const s of servers.splice(0)) s.close();
    desktop.stop();
  };
  const deadline = setTimeout(async () => {
    console.error(`firefox test: over ${TIME_LIMIT_MS / 1000} s, stopping`);
    await cleanup();
    fs.rmSync(tmp, { recursive: true, force: true });
    process.exit(1);
  }, TIME_LIMIT_MS);

  try {
    brell('memory', 'on');
    brell('memory', 'youtube', 'on');

    // What brell install writes for Firefox and where it places the Firefox build.
    const installOut = brell('install');
    const nativeManifest = path.join(home, '.mozilla/native-messaging-hosts/dev.brell.memory.json');
    const manifest = JSON.parse(fs.readFileSync(nativeManifest, 'utf8'));
    assert.deepEqual(manifest.allowed_extensions, [ADDON_ID], 'brell install serves our add-on');
    assert.equal(manifest.allowed_origins, undefined);
    assert.equal(manifest.path, fs.realpathSync(path.join(bin, 'brell-memory-host')));
    const placed = path.join(home, '.local/share/BRELL/Companion/firefox');
    assert.match(installOut, /Firefox: wrote .*native-messaging-hosts\/dev\.brell\.memory\.json/);
    assert.ok(installOut.includes(`Load Temporary Add-on" and pick ${placed}/manifest.json`), installOut);

    // The add-on is loaded from the placed build as it is: the article site is granted
    // by the person in Firefox's own prompt.
    const extension = placed;
    const extManifest = JSON.parse(fs.readFileSync(path.join(extension, 'manifest.json'), 'utf8'));
    assert.equal(extManifest.browser_specific_settings.gecko.id, ADDON_ID);
    assert.equal(extManifest.incognito, 'not_allowed');
    assert.ok(!extManifest.host_permissions.some((p) => p.includes('example')), 'no article site is granted in advance');

    const site = await serve(tmp);
    servers.push(site);
    const tunnel = await proxy(site.address().port);
    servers.push(tunnel);

    const start = async (privateBrowsing) => {
      browser = await puppeteer.launch({
        browser: 'firefox',
        executablePath: FIREFOX,
        headless: false,
        acceptInsecureCerts: true,
        env,
        extraPrefsFirefox: preferences(tunnel.address().port, privateBrowsing),
      });
      // In private browsing the person has allowed the add-on in private windows, as
      // about:addons lets them: only the manifest's "incognito" keeps it out.
      const { result } = await browser.connection.send('webExtension.install', {
        extensionData: { type: 'path', path: extension },
        'moz:allowPrivateBrowsing': privateBrowsing,
      });
      assert.equal(result.extension, ADDON_ID);
    };
    const open = async (url) => {
      const page = await browser.newPage({ type: 'window' });
      await page.goto(url, { waitUntil: 'domcontentloaded' });
      return page;
    };
    const position = (page) => page.evaluate(() => Math.round(document.getElementById('player').currentTime * 1000));

    await start(false);
    await waitFor('the add-on to say hello to the host', () =>
      sql(`SELECT value FROM meta WHERE key = 'host_last_seen'`).length === 1, 30000);

    // --- The person's road: open an article, Remember this site, Allow, read, search.
    // Reading time counts only in the window in front: the article is read first, alone.
    const story = await open(`${APPROVED}/story?utm_campaign=x#sediment`);
    await story.bringToFront();
    const listed = () => JSON.parse(brell('origins', 'list', '--json')).map((o) => o.origin);
    assert.deepEqual(listed(), []);
    await desktop.clickOn(APP, 'push button', /^Extensions$/);
    await desktop.clickOn(APP, 'push button', /^BRELL Memory$/);
    await waitFor('the popup to offer Remember this site', () => desktop.find(APP, 'push button', /^Remember this site$/), 20000);
    await sleep(500);
    await desktop.clickOn(APP, 'push button', /^Remember this site$/);
    await waitFor('Firefox\'s permission prompt', () => desktop.find(APP, 'push button', /^Allow$/), 10000);
    await sleep(1500); // the prompt takes clicks only a moment after it shows
    await desktop.clickOn(APP, 'push button', /^Allow$/);
    await waitFor('the site approved on the first click', () => listed().includes(APPROVED), 20000);
    desktop.key('Escape');
    await story.bringToFront();
    await waitFor('the article read in front, in memory', () => {
      const article = source(`article:${APPROVED}/story`);
      return article && sql(`SELECT count(*) AS n FROM exposure e JOIN session s ON s.id = e.session_id WHERE s.source_id = ${article.id} AND e.kind = 'anchor'`)[0].n >= 1;
    }, 90000);
    const found = JSON.parse(brell('search', 'feldspar clay marker horizons', '--json'));
    assert.ok(JSON.stringify(found).includes('Salt marsh restoration'), `brell search finds the article read: ${JSON.stringify(found)}`);
    console.log('firefox test: install, Remember this site, Allow, read and search: ok on the first click');
    const watched = await open(`https://www.youtube.com/watch?v=${WATCHED}&utm_source=test`);
    await open(`${UNAPPROVED}/story`);

    const failures = [];
    const check = (what, fn) => {
      try {
        fn();
      } catch (e) {
        failures.push(`${what}: ${e.message}`);
      }
    };
    const scenario = (what, run) => run().catch((e) => failures.push(`${what}: ${e.message}`));

    const pagesPlayed = pageScenarios({ open, close: (page) => page.close(), call: (page, expression) => page.evaluate(expression),
      front: (page) => page.bringToFront() },
      { sql, check, scenario, oneReaderAtATime: true });

    await waitFor('the watched video and the approved article in memory', () => {
      const video = source(`youtube:${WATCHED}`);
      const article = source(`article:${APPROVED}/story`);
      return video && video.transcript_status === 'captured' && article &&
        sql(`SELECT count(*) AS n FROM exposure e JOIN session s ON s.id = e.session_id WHERE s.source_id = ${article.id} AND e.kind = 'anchor'`)[0].n >= 1;
    }, 120000);

    // The video: source, one session, one merged range matching the media clock, title
    // and transcript chunks.
    const video = source(`youtube:${WATCHED}`);
    assert.deepEqual({ ...video, id: 0 }, { id: 0, kind: 'video', url: `https://www.youtube.com/watch?v=${WATCHED}`,
      title: 'Lighthouse keeping, explained', origin: 'https://www.youtube.com', transcript_status: 'captured' });
    const sessions = sql(`SELECT id, active_wall_ms, played_wall_ms FROM session WHERE source_id = ${video.id}`);
    assert.equal(sessions.length, 1, 'one viewing session');
    const [session] = sessions;
    assert.ok(session.played_wall_ms >= 20000, JSON.stringify(session));
    const ranges = sql(`SELECT start_ms, end_ms FROM exposure WHERE session_id = '${session.id}' AND kind = 'range' ORDER BY start_ms`);
    assert.equal(ranges.length, 1, `one merged range ${JSON.stringify(ranges)}`);
    assert.ok(ranges[0].start_ms <= 1500, `the range starts at the beginning: ${ranges[0].start_ms}`);
    assert.ok(Math.abs(ranges[0].end_ms - ranges[0].start_ms - session.played_wall_ms) <= 2500,
      `${JSON.stringify(ranges[0])} against ${session.played_wall_ms} ms played`);
    const transcript = chunkText(video.id, 'transcript');
    for (const [, text] of CUES) assert.ok(transcript.includes(text.replace(/\.$/, '')), `transcript holds "${text}"`);
    assert.equal(chunkText(video.id, 'metadata'), 'Lighthouse keeping, explained');

    // The article: chunks with headings and the section that came into view.
    const article = source(`article:${APPROVED}/story`);
    assert.equal(article.title, 'Salt marsh restoration');
    const articleChunks = sql(`SELECT text, heading, locator FROM chunk WHERE source_id = ${article.id} AND kind = 'article' ORDER BY id`);
    assert.deepEqual(articleChunks.map((c) => c.heading), ['Salt marsh restoration', 'Sediment budgets', 'Returning birds']);
    assert.equal(articleChunks[1].locator, '#sediment');
    assert.ok(!articleChunks.some((c) => /Home/.test(c.text)), 'navigation is not article text');
    const anchors = sql(`SELECT e.locator FROM exposure e JOIN session s ON s.id = e.session_id WHERE s.source_id = ${article.id} AND e.kind = 'anchor'`);
    assert.ok(anchors.some((a) => a.locator === '#sediment'), JSON.stringify(anchors));

    // A later question finds the moment, labelled as watched.
    const [moment] = JSON.parse(brell('moments', 'brass key trimmed lamp', '--json'));
    assert.equal(moment.sourceTitle, 'Lighthouse keeping, explained');
    assert.equal(moment.exposureLabel, 'Watched at this moment');

    await pagesPlayed;
    // Nothing from the site that was never approved.
    assert.deepEqual(sql(`SELECT key FROM source WHERE key LIKE '%unapproved.example.net%'`), []);
    await watched.close();
    if (failures.length) throw new Error('the companion stored the wrong thing:\n  ' + failures.join('\n  '));
    console.log(`firefox test: video ${session.played_wall_ms} ms played, range ${JSON.stringify(ranges[0])}; article ` +
      `${articleChunks.length} chunks; in-place video, routed article, Japanese article and long transcript ok`);

    // Pause mid-session (the epoch rises), play on, resume (it rises again). What was
    // played while paused is never stored, and the session from before is not continued
    // under the new epoch: a new session starts after the resume.
    const tides = await open(`https://www.youtube.com/watch?v=${PAUSED}`);
    const tideSessions = () => {
      const s = source(`youtube:${PAUSED}`);
      return s ? sql(`SELECT id FROM session WHERE source_id = ${s.id} ORDER BY started_at`) : [];
    };
    const tideRanges = (sid) => sql(`SELECT start_ms, end_ms FROM exposure WHERE session_id = '${sid}' AND kind = 'range' ORDER BY start_ms`);
    await waitFor('the first session of the paused video', () => tideSessions().length === 1, 60000);
    const before = tideSessions()[0].id;
    const pausedAt = await position(tides);
    brell('memory', 'pause');
    await sleep(15000);
    const resumedAt = await position(tides);
    brell('memory', 'resume');
    await waitFor('a new session after the resume', () => tideSessions().length === 2, 75000);
    const after = tideSessions().find((t) => t.id !== before).id;
    const TOLERANCE = 1500;
    for (const r of tideRanges(before)) {
      assert.ok(r.end_ms <= pausedAt + TOLERANCE, `the first session ends by the pause: ${JSON.stringify(r)}, paused at ${pausedAt}`);
    }
    assert.ok(tideRanges(after).length >= 1);
    for (const r of tideRanges(after)) {
      assert.ok(r.start_ms >= resumedAt - TOLERANCE, `the new session starts after the resume: ${JSON.stringify(r)}, resumed at ${resumedAt}`);
    }
    console.log(`firefox test: paused at ${pausedAt} ms, resumed at ${resumedAt} ms; ` +
      `before ${JSON.stringify(tideRanges(before))}, after ${JSON.stringify(tideRanges(after))}`);

    // A host that cannot start: what the page observes meanwhile waits in the add-on's
    // storage and reaches memory once the host is back. The page is paused and closed
    // while the host is away, so only what waited can carry the last of its playing.
    const hostManifest = fs.readFileSync(nativeManifest);
    fs.rmSync(nativeManifest);
    for (const pid of hostProcesses(browser.process().pid, manifest.path)) process.kill(pid, 'SIGKILL');
    await sleep(15000);
    await tides.evaluate(() => document.getElementById('player').pause());
    const stoppedAt = await position(tides);
    await sleep(2000);
    await tides.close();
    const storedEnd = () => Math.max(0, ...tideRanges(after).map((r) => r.end_ms));
    const endWhileAway = storedEnd();
    assert.ok(endWhileAway < stoppedAt - 10000, `nothing reached memory while the host was away: ${endWhileAway} of ${stoppedAt} ms`);
    fs.writeFileSync(nativeManifest, hostManifest);
    await waitFor('what waited to reach memory', () => storedEnd() >= stoppedAt - TOLERANCE, 120000);
    console.log(`firefox test: the host was away from ${endWhileAway} ms to ${stoppedAt} ms; all of it stored`);

    // Private browsing: the same add-on, a video played for longer than the least viewing
    // time, and nothing of it in memory.
    await stopBrowser();
    await start(true);
    const secret = await open(`https://www.youtube.com/watch?v=${PRIVATE}`);
    await waitFor('the private video to play', async () => (await position(secret)) > 30000, 90000);
    await sleep(12000); // past the companion's next report, had it been running
    assert.deepEqual(sql(`SELECT key FROM source WHERE key = 'youtube:${PRIVATE}'`), [], 'a private window is never remembered');
    console.log('firefox test: ok');
  } finally {
    clearTimeout(deadline);
    await cleanup();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error('firefox test: FAILED\n' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
