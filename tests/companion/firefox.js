// The companion in a real Firefox: Firefox with its real windows on a throwaway X display
// (driven over WebDriver BiDi by puppeteer-core) loads the Firefox build that `brell
// install` placed as a temporary add-on, unchanged, starts the real brell-memory-host
// through the manifest `brell install` wrote in ~/.mozilla/native-messaging-hosts, and
// plays the companion's scenarios (scenarios.js, the same list and checks as the Chromium
// test) on the same pages (site.js). What is Firefox's own is here: its preferences and
// proxy, the add-on installed over BiDi, its popup reached through the screen only (the
// toolbar's extensions button, BRELL Memory, the popup's buttons clicked where Firefox's
// accessibility tree says they are and its text read there), "Allow" in Firefox's own
// permission prompt, and a private window that is a second start in permanent private
// browsing. What BiDi cannot reach in Firefox (the add-on's background, its content
// scripts' world, its own pages) is named in `cannot` below, and each step that needs it
// is skipped by name in the log.
//
//   node tests/companion/firefox.js <folder holding brell and brell-memory-host>
//
// Nothing leaves the machine: Firefox sends every request through a proxy of the test's
// own, which lets through only the stand-in sites, to the loopback server, and refuses
// everything else; Firefox's background services are switched off by preferences.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { serve, hostProcesses, sleep, waitFor } = require('./site.js');
const { play } = require('./scenarios.js');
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
    const NO_BIDI = 'WebDriver BiDi in Firefox reaches pages\' own worlds only, not the add-on\'s';

    await start(false);
    await play({
      name: 'Firefox',
      cannot: {
        background: `${NO_BIDI} background page`,
        contentScript: `${NO_BIDI} content-script world`,
        popupPage: 'WebDriver BiDi in Firefox does not open the add-on\'s own pages (moz-extension addresses)',
        focusEverywhere: 'Firefox has no focus emulation: only the window in front earns reading time',
      },
      bin,
      brell,
      run: (...args) => spawnSync(path.join(bin, 'brell'), args, { env, encoding: 'utf8' }),
      sql,
      nativeManifest,
      // Reading time counts only in the window in front: the article is read first, alone.
      openToRead: async (url) => {
        const page = await open(url);
        await page.bringToFront();
        return page;
      },
      open,
      openPrivate: async (url) => {
        // Permanent private browsing: the browser starts again.
        await stopBrowser();
        await start(true);
        return open(url);
      },
      close: (page) => page.close(),
      call: (page, expression) => page.evaluate(expression),
      front: (page) => page.bringToFront(),
      focus: (page) => page.bringToFront(),
      // The toolbar's extensions button, then BRELL Memory in its panel. The popup is
      // reached through the screen only: its buttons by their accessible names, its text
      // as the accessibility tree reads it. Resolves once it shows the host's answer.
      openPopup: async () => {
        await desktop.clickOn(APP, 'push button', /^Extensions$/);
        // Its name is the action's title, which says when this tab is being kept.
        await desktop.clickOn(APP, 'push button', /^BRELL Memory/);
        const text = () => desktop.read(APP, 'document web', /^BRELL Memory$/);
        await waitFor('the popup to show the host\'s answer', () => {
          const now = text();
          return now !== null && !now.includes('Reading the memory’s state…');
        }, 20000);
        return {
          // A button is pressed once the popup shows it.
          press: async ({ name }) => {
            await waitFor(`the popup to offer ${name}`, () => desktop.find(APP, 'push button', name), 20000);
            await sleep(500);
            await desktop.clickOn(APP, 'push button', name);
          },
          text: async () => text() || '',
          close: async () => desktop.key('Escape'),
        };
      },
      // Read in the extensions panel, which closes again.
      actionName: async () => {
        await desktop.clickOn(APP, 'push button', /^Extensions$/);
        const button = await waitFor('BRELL Memory in the extensions panel', () => desktop.find(APP, 'push button', /^BRELL Memory/), 10000);
        desktop.key('Escape');
        return button.name;
      },
      approveInPrompt: async () => {
        await waitFor('Firefox\'s permission prompt', () => desktop.find(APP, 'push button', /^Allow$/), 10000);
        await sleep(1500); // the prompt takes clicks only a moment after it shows
        await desktop.clickOn(APP, 'push button', /^Allow$/);
      },
      hostProcesses: () => hostProcesses(browser.process().pid, manifest.path),
    });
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
