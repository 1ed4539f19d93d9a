// One companion for both browser families: lib/browser.js holds what differs, the two
// manifests describe the same extension, and the background starts the same way in a
// Chromium service worker and in Firefox's background page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const Browser = require('../../companion/chrome/lib/browser.js');

const TOP = path.resolve(__dirname, '../..');
const CHROME = path.join(TOP, 'companion/chrome');
const chromeManifest = JSON.parse(fs.readFileSync(path.join(CHROME, 'manifest.json'), 'utf8'));
const firefoxManifest = JSON.parse(fs.readFileSync(path.join(TOP, 'companion/firefox/manifest.json'), 'utf8'));

test('the namespace of each family', () => {
  const chrome = { runtime: { id: 'c' } };
  const browser = { runtime: { id: 'b' } };
  const cases = [
    ['Firefox: browser beside its chrome alias', { browser, chrome }, browser],
    ['Chromium: chrome only', { chrome }, chrome],
    ['a page global named browser is not an extension namespace', { browser: {}, chrome }, chrome],
    ['neither (Node)', {}, null],
  ];
  for (const [name, scope, expected] of cases) assert.equal(Browser.namespaceOf(scope), expected, name);
});

test('the family, from the scheme of the extension\'s pages', () => {
  const api = (base) => ({ runtime: { getURL: (p) => base + p } });
  const cases = [
    [api('moz-extension://0b4e0a6c-1111-4f55-9a3c-0d5e3c2b9a10/'), 'firefox'],
    [api('chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/'), 'chromium'],
    [null, 'chromium'],
  ];
  for (const [a, family] of cases) assert.equal(Browser.familyOf(a), family);
});

test('why a native port closed, as each family tells it', () => {
  const cases = [
    ['Firefox: the port\'s own error', {}, { error: { message: 'No such native application dev.brell.memory' } },
      'No such native application dev.brell.memory'],
    ['Chromium: runtime.lastError', { runtime: { lastError: { message: 'Specified native messaging host not found.' } } },
      {}, 'Specified native messaging host not found.'],
    ['the port\'s error wins', { runtime: { lastError: { message: 'older' } } }, { error: { message: 'newer' } }, 'newer'],
    ['neither says', { runtime: {} }, { error: null }, null],
  ];
  for (const [name, api, port, expected] of cases) assert.equal(Browser.disconnectReasonOf(api, port), expected, name);
});

test('the two manifests describe the same extension', () => {
  for (const key of ['manifest_version', 'name', 'version', 'description', 'permissions', 'host_permissions',
    'optional_host_permissions', 'content_scripts', 'action']) {
    assert.deepEqual(firefoxManifest[key], chromeManifest[key], key);
  }
  for (const m of [chromeManifest, firefoxManifest]) assert.equal(m.incognito, 'not_allowed', 'never in a private window');
  assert.equal(chromeManifest.background.service_worker, 'background.js');
  assert.deepEqual(firefoxManifest.background, { scripts: [...Browser.backgroundLibraries, 'background.js'] });
  assert.equal(firefoxManifest.key, undefined, 'Firefox knows the add-on by its id, not by a key');
  // The id the host accepts and the install writes into Firefox's manifest.
  const identity = fs.readFileSync(path.join(TOP, 'src/BrellMemory/host/CompanionIdentity.h'), 'utf8');
  const id = firefoxManifest.browser_specific_settings.gecko.id;
  assert.match(identity, new RegExp(`firefoxExtensionID = "${id.replace(/[.@]/g, '\\$&')}"`));
});

test('every page loads the family module first, and every file named exists', () => {
  const background = fs.readFileSync(path.join(CHROME, 'background.js'), 'utf8');
  const articleFiles = JSON.parse(/const ARTICLE_FILES = (\[[^\]]*\]);/.exec(background)[1].replace(/'/g, '"'));
  const popup = fs.readFileSync(path.join(CHROME, 'popup/popup.html'), 'utf8');
  const popupScripts = [...popup.matchAll(/<script src="\.\.\/([^"]+)"/g)].map((m) => m[1]);
  const lists = [
    ['content scripts', chromeManifest.content_scripts[0].js],
    ['article scripts', articleFiles],
    ['Firefox background', firefoxManifest.background.scripts],
    ['popup', popupScripts.concat(['popup/popup.js'])],
  ];
  for (const [name, files] of lists) {
    assert.equal(files[0], 'lib/browser.js', name);
    for (const file of files) assert.ok(fs.existsSync(path.join(CHROME, file)), `${name}: ${file}`);
  }
});

// The background in a sandbox standing in for each family: the extension API, its
// storage and a native port are fakes that record what the background asks of them.
function startBackground(family) {
  const posted = [];
  const ports = [];
  const store = {};
  const listeners = () => {
    const all = [];
    return { addListener: (f) => all.push(f), fire: (...a) => all.forEach((f) => f(...a)) };
  };
  const api = {
    runtime: {
      id: 'companion',
      lastError: undefined,
      getURL: (p) => (family === 'firefox' ? 'moz-extension://0b4e0a6c/' : 'chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/') + p,
      connectNative(name) {
        const port = { name, onMessage: listeners(), onDisconnect: listeners(), error: null,
          postMessage: (m) => posted.push(m), disconnect() {} };
        ports.push(port);
        return port;
      },
      onMessage: listeners(),
    },
    storage: { local: {
      get: async (defaults) => ({ ...defaults, ...JSON.parse(JSON.stringify(store)) }),
      set: async (values) => Object.assign(store, JSON.parse(JSON.stringify(values))),
    } },
    permissions: { contains: async () => true, onAdded: listeners(), onRemoved: listeners(), remove: async () => {} },
    scripting: { getRegisteredContentScripts: async () => [], registerContentScripts: async () => {},
      unregisterContentScripts: async () => {} },
  };
  const sandbox = {
    console, URL, crypto: globalThis.crypto, Date, Promise, JSON, Math, Number, String, Array, Object, Boolean, Error,
    setTimeout: () => 0, clearTimeout: () => {},
  };
  sandbox.globalThis = sandbox;
  const run = (file) => vm.runInContext(fs.readFileSync(path.join(CHROME, file), 'utf8'), sandbox, { filename: file });
  const loaded = [];
  if (family === 'firefox') {
    // A background page: the manifest's scripts run in order; there is no importScripts.
    Object.assign(sandbox, { browser: api, chrome: { runtime: {} }, document: {} });
    vm.createContext(sandbox);
    for (const file of firefoxManifest.background.scripts) {
      loaded.push(file);
      run(file);
    }
  } else {
    // A service worker: only background.js runs; it imports what it needs.
    sandbox.chrome = api;
    sandbox.importScripts = (...files) => files.forEach((f) => {
      loaded.push(f);
      run(f);
    });
    vm.createContext(sandbox);
    loaded.push('background.js');
    run('background.js');
  }
  return { api, posted, ports, loaded, value: (expr) => vm.runInContext(expr, sandbox) };
}

test('the background starts alike in both families and reads why the port closed', async () => {
  const closing = {
    firefox: (port) => { port.error = { message: 'No such native application dev.brell.memory' }; },
    chromium: (port, api) => { api.runtime.lastError = { message: 'Specified native messaging host not found.' }; },
  };
  for (const family of ['firefox', 'chromium']) {
    const bg = startBackground(family);
    assert.deepEqual([...bg.loaded].sort(), [...Browser.backgroundLibraries, 'background.js'].sort(), family);
    assert.equal(bg.value('Browser.family'), family);
    assert.equal(bg.ports.length, 1, family);
    assert.equal(bg.ports[0].name, 'dev.brell.memory');
    assert.equal(bg.posted[0].type, 'hello', family);
    bg.ports[0].onMessage.fire({ type: 'state', version: 1, enabled: true, paused: false, youtube: true, captureEpoch: 4,
      origins: [], minVideoWallMs: 20000, minArticleWallMs: 30000, requestId: bg.posted[0].requestId });
    await new Promise((r) => setImmediate(r));
    assert.equal(bg.value('fresh'), true, family);
    assert.equal(bg.value('state.captureEpoch'), 4);
    closing[family](bg.ports[0], bg.api);
    bg.ports[0].onDisconnect.fire(bg.ports[0]);
    assert.equal(bg.value('hostError'), family === 'firefox'
      ? 'No such native application dev.brell.memory' : 'Specified native messaging host not found.', family);
    assert.equal(bg.value('fresh'), false);
  }
});
