// The companion in a real Chromium: with its real windows on a throwaway X display, it
// loads the extension as it ships, starts the real brell-memory-host through the manifest
// `brell install` writes, and plays the companion's scenarios (scenarios.js, the same list
// and checks as the Firefox test) on pages that a loopback HTTPS server serves in place of
// YouTube and two article sites (site.js). What is Chromium's own is here: starting it
// with the DevTools protocol on a pipe (cdp.js), the extension's service worker, its
// popup and its pages reached there, and the browser's own controls clicked with the X
// server's own mouse and keyboard where its accessibility tree says each is: the
// extensions menu that pins BRELL Memory to the toolbar, the toolbar button, "Allow" in
// the browser's own permission prompt (which closes the popup). The memory is read back
// with sqlite3 and brell.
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
const { serve, hostProcesses, sleep, waitFor } = require('./site.js');
const { play } = require('./scenarios.js');

const TIME_LIMIT_MS = 15 * 60 * 1000;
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
    console.error(`chromium test: over ${TIME_LIMIT_MS / 1000} s, stopping`);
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
      if (!closing) console.error(`chromium test: chromium exited early (${code})\n${browserLog}`);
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

    const pages = async () => (await cdp.send('Target.getTargets')).targetInfos;
    const POPUP = `chrome-extension://${EXTENSION_ID}/popup/popup.html`;
    const popupGone = () => waitFor('the popup to close', async () => !(await pages()).some((t) => t.url === POPUP), 10000);
    const attach = async (targetId) => ({ targetId, ...(await cdp.send('Target.attachToTarget', { targetId, flatten: true })) });
    // A click on a button of an extension page, as the mouse gives it (a user gesture),
    // once it shows the name the person reads.
    const clickButton = async (page, { id, name }) => {
      const box = await cdp.evaluate(page.sessionId, `(() => { const b = document.getElementById(${JSON.stringify(id)});
        const r = b.getBoundingClientRect();
        return r.width ? { x: r.x + r.width / 2, y: r.y + r.height / 2, name: b.textContent } : null; })()`);
      assert.ok(box, `the ${id} button is shown`);
      assert.match(box.name, name);
      const press = (type) => cdp.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 },
        page.sessionId, 5000);
      await press('mousePressed');
      // The release is the click; the popup may close under it (the prompt opening), and
      // then the browser never answers: the prompt is what the caller waits for.
      await press('mouseReleased').catch(() => {});
    };
    let pinned = false;
    // The other pages open in windows of their own; each is treated as the window in
    // front, as a person would read them one after the other.
    const open = async (url, browserContextId) => {
      const { targetId } = await cdp.send('Target.createTarget', { url, newWindow: true, ...(browserContextId ? { browserContextId } : {}) });
      const page = await attach(targetId);
      await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: true }, page.sessionId).catch(() => {});
      return page;
    };
    // The content script's world is an isolated context of the page in which the
    // extension's messaging is present; a world being torn down or another isolated world
    // is passed over.
    const contexts = [];
    cdp.on((m) => m.method === 'Runtime.executionContextCreated' && contexts.push({ sessionId: m.sessionId, ...m.params.context }));
    const hasMessaging = async (page, c) => {
      try {
        const r = await cdp.send('Runtime.evaluate', { expression: `typeof chrome !== 'undefined' && !!(chrome.runtime && chrome.runtime.sendMessage)`,
          contextId: c.id, returnByValue: true }, page.sessionId);
        return r.result.value === true;
      } catch (e) {
        return false;
      }
    };

    await play({
      name: 'Chromium',
      cannot: {},
      bin,
      brell,
      run: (...args) => spawnSync(path.join(bin, 'brell'), args, { env, encoding: 'utf8' }),
      sql,
      nativeManifest: path.join(profile, 'NativeMessagingHosts/dev.brell.memory.json'),
      // The first window, which has the real focus while no other window is open.
      openToRead: async (url) => {
        const [first] = (await pages()).filter((t) => t.type === 'page' && t.url === 'about:blank');
        const page = await attach(first.targetId);
        await cdp.send('Runtime.enable', {}, page.sessionId);
        await cdp.send('Page.navigate', { url }, page.sessionId);
        await waitFor('the page to load', () => cdp.evaluate(page.sessionId, `document.readyState === 'complete' && document.title`)
          .catch(() => false), 15000);
        return page;
      },
      open: (url) => open(url),
      openPrivate: async (url) => {
        const { browserContextId } = await cdp.send('Target.createBrowserContext');
        return open(url, browserContextId);
      },
      close: (page) => cdp.send('Target.closeTarget', { targetId: page.targetId }).catch(() => {}),
      call: (page, expression) => cdp.evaluate(page.sessionId, expression),
      front: async (page) => {
        await cdp.send('Page.bringToFront', {}, page.sessionId);
        await sleep(500);
      },
      // A click into the page, as the person reading it would.
      focus: async (page, title) => {
        await desktop.clickOn(APP, 'document web', new RegExp(`^${title}$`));
        await waitFor('the page\'s window to have the focus', () => cdp.evaluate(page.sessionId, 'document.hasFocus()'), 10000);
      },
      // BRELL Memory's button in the toolbar (pinned there through the extensions menu
      // the first time). Resolves once the popup shows the host's answer for the page.
      openPopup: async () => {
        if (!pinned) {
          await desktop.clickOn(APP, ...EXTENSIONS_MENU);
          await desktop.clickOn(APP, ...PIN_IN_MENU);
          await sleep(500);
          desktop.key('Escape');
          await waitFor('BRELL Memory pinned to the toolbar', () => desktop.find(APP, ...ACTION_BUTTON), 10000);
          pinned = true;
        }
        await desktop.clickOn(APP, ...ACTION_BUTTON);
        const target = await waitFor('the popup', async () => (await pages()).find((t) => t.url === POPUP), 10000);
        const popup = await attach(target.targetId);
        await waitFor('the popup to show the page', () => cdp.evaluate(popup.sessionId,
          `document.getElementById('here') && document.getElementById('here').textContent !== ''`).catch(() => false), 15000);
        return {
          press: (button) => clickButton(popup, button),
          text: () => cdp.evaluate(popup.sessionId, 'document.body.innerText'),
          close: async () => {
            if (!(await pages()).some((t) => t.targetId === popup.targetId)) return;
            desktop.key('Escape');
            await popupGone();
          },
        };
      },
      actionName: async () => {
        const button = desktop.find(APP, ...ACTION_BUTTON);
        return button ? button.name : '';
      },
      // Chromium closes the popup as its prompt opens: nothing after the request runs there.
      approveInPrompt: async () => {
        await waitFor('the popup to close as the prompt opens', async () => !(await pages()).some((t) => t.url === POPUP), 10000);
        await waitFor('the browser\'s permission prompt', () => desktop.find(APP, ...ALLOW_IN_PROMPT), 10000);
        await sleep(1500); // the prompt takes clicks only a moment after it shows
        await desktop.clickOn(APP, ...ALLOW_IN_PROMPT);
      },
      hostProcesses: () => hostProcesses(browser.pid, fs.realpathSync(path.join(bin, 'brell-memory-host'))),
      background: (expression) => cdp.evaluate(worker, expression),
      fromContentScript: async (page, message) => {
        const world = await waitFor('the content script\'s world', async () => {
          for (const c of contexts.slice().reverse()) {
            if (c.sessionId === page.sessionId && c.auxData && c.auxData.type === 'isolated' &&
                (c.origin === `chrome-extension://${EXTENSION_ID}` || c.name === 'BRELL Memory') && await hasMessaging(page, c)) {
              return c;
            }
          }
          return undefined;
        }, 10000);
        const r = await cdp.send('Runtime.evaluate', { expression: `chrome.runtime.sendMessage(${JSON.stringify(message)})`,
          contextId: world.id, awaitPromise: true, returnByValue: true }, page.sessionId);
        return r.result.value;
      },
      // The popup's page opened in a tab of its own, closed once it has its answer.
      fromPopupPage: async (message) => {
        const { targetId } = await cdp.send('Target.createTarget', { url: POPUP, newWindow: true });
        const page = await attach(targetId);
        try {
          // Its document may still be loading when the tab opens: wait for its messaging.
          await waitFor('the popup page\'s messaging', () => cdp.evaluate(page.sessionId,
            `typeof chrome !== 'undefined' && !!(chrome.runtime && chrome.runtime.sendMessage)`).catch(() => false), 15000);
          return await cdp.evaluate(page.sessionId, `chrome.runtime.sendMessage(${JSON.stringify(message)})`);
        } finally {
          await cdp.send('Target.closeTarget', { targetId }).catch(() => {});
        }
      },
    });

    closing = true;
    await cdp.send('Browser.close').catch(() => {});
    await Promise.race([new Promise((r) => browser.once('exit', r)), sleep(5000)]);
    console.log('chromium test: ok');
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
  console.error('chromium test: FAILED\n' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
