// The page of `brell web` in a real browser: headless Chromium, driven through
// puppeteer-core, opens the page with its token against a memory the real companion host
// filled, searches a word the host ingested, sees the watched-range bar and follows the
// moment's link, saves a quote (exactly the passage, or the words selected in it), turns
// sharing on and off and sees the assistant connector (`brell --mcp`) answer
// accordingly, and opens a visual session's picture. A title holding HTML must stay
// text, and one holding a right-to-left override must not reorder the page's words: no
// dialog may open and no request may leave for an address the test does not know.
// Another server on 127.0.0.1, visited in the same browser, must never receive the
// token; the page opened five times must draw Home each time; and the page `--open`
// hands the browser must lead to it. An encrypted memory's page asks for its passphrase
// and opens with it.
//
//   node tests/web/browser.js <folder holding brell and brell-memory-host>
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const TIME_LIMIT_MS = 5 * 60 * 1000;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const DEMO = path.resolve(__dirname, '../../demo');
const HOSTILE = '<img src=x onerror=alert(1)></script><script>alert(2)</script>';

const bin = path.resolve(process.argv[2] || 'build/bin');
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brell-web-'));
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: path.join(home, 'data'),
  XDG_CONFIG_HOME: path.join(home, 'config'),
  BRELL_MEMORY_DB: path.join(home, 'Memory.sqlite'),
  BRELL_BOARD: path.join(home, 'board.json'),
  TZ: 'UTC',
  // The AI provider's deterministic stand-in: no network.
  BRELL_MOCK_AI: '1',
};

function brell(args, input) {
  return execFileSync(path.join(bin, 'brell'), args, { env, input, encoding: 'utf8' });
}

// Native-messaging frames: a 4-byte native-order (little-endian here) length, then the body.
function frames(lines) {
  return Buffer.concat(lines.map((line) => {
    const body = Buffer.from(line, 'utf8');
    const length = Buffer.alloc(4);
    length.writeUInt32LE(body.length);
    return Buffer.concat([length, body]);
  }));
}

// One recorded companion session fed to the real host, as a browser would.
function replay(recording) {
  const epoch = JSON.parse(brell(['memory', 'status', '--json'])).epoch;
  const now = new Date().toISOString();
  const lines = fs.readFileSync(path.join(DEMO, recording), 'utf8').split('\n').filter((l) => l)
    .map((l) => l.replaceAll('{{EPOCH}}', String(epoch)).replaceAll('{{NOW}}', now));
  execFileSync(path.join(bin, 'brell-memory-host'), [], { env, input: frames(lines) });
}

// A real, tiny JPEG: one grey 8 × 8 block.
function tinyJpeg() {
  const bytes = [0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
    0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01, ...Array(63).fill(0x01),
    0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00];
  for (const tableClass of [0x00, 0x10]) bytes.push(0xFF, 0xC4, 0x00, 0x14, tableClass, 0x01, ...Array(15).fill(0), 0x00);
  bytes.push(0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9);
  return Buffer.from(bytes);
}

// What the assistant connector answers to find_brell_moment.
function connectorMoment(question) {
  const call = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'find_brell_moment', arguments: { question } } });
  const reply = JSON.parse(brell(['--mcp'], call + '\n').trim().split('\n')[0]);
  return reply.result.content.map((c) => c.text).join('\n');
}

function fillMemory() {
  brell(['ai', 'use', 'anthropic']);
  brell(['memory', 'on']);
  brell(['memory', 'youtube', 'on']);
  brell(['origins', 'approve', 'https://oceans.example.org']);
  replay('video-session.jsonl');
  replay('article-session.jsonl');
  const sources = JSON.parse(brell(['sources', '--json']));
  const article = sources.find((s) => s.kind === 'article');
  brell(['sources', 'rename', String(article.id), `Tides ${HOSTILE} \u202Eevil`]);
  const session = brell(['visual', 'start', '--app-id', 'org.example.charts', '--app-name', 'Charts', '--title', `Tide chart ${HOSTILE}`]).trim();
  fs.writeFileSync(path.join(home, 'shot.jpg'), tinyJpeg());
  brell(['visual', 'add', session, path.join(home, 'shot.jpg')]);
  brell(['visual', 'end', session]);
}

// `brell web`, and the address it prints first.
function startServer(args = [], extra = {}) {
  const server = spawn(path.join(bin, 'brell'), ['web', ...args], { env: { ...env, ...extra }, stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n');
      if (line.length > 1) resolve({ server, address: line[0] });
    });
    server.on('exit', (code) => reject(new Error(`brell web ended with ${code}`)));
  });
}

// Another local server, as a development server or another user's listener would be:
// it notes every request's address and headers.
function startNeighbour() {
  const seen = [];
  const neighbour = http.createServer((request, response) => {
    seen.push(`${request.url} ${JSON.stringify(request.headers)}`);
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>neighbour</title><img src="/picture.png">');
  });
  return new Promise((resolve) => neighbour.listen(0, '127.0.0.1', () => resolve({ neighbour, seen, port: neighbour.address().port })));
}

const TITLES = { home: 'Home', recall: 'Recall', board: 'Board', sources: 'Sources', brells: 'Brells', visual: 'Screen and visual', sharing: 'Sharing' };

// Shows one of the page's pages, as its link in the navigation does, and waits until it is drawn.
async function show(page, name) {
  await page.evaluate((hash) => { window.location.hash = hash; }, `#${name}`);
  await page.waitForSelector(`#main[data-ready=${name}]`);
  assert.equal(await page.$eval('#main h2', (h) => h.textContent), TITLES[name]);
}

async function main() {
  fillMemory();
  const { server, address } = await startServer();
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/);
  const origin = new URL(address).origin;
  const token = address.slice(address.indexOf('#token=') + 7);
  const { neighbour, seen, port: neighbourPort } = await startNeighbour();

  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: path.join(home, 'chromium'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const dialogs = [];
  const foreign = [];
  const followed = [];
  try {
    const page = await browser.newPage();
    page.on('dialog', async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.dismiss();
    });
    page.on('pageerror', (error) => dialogs.push(`page error: ${error.message}`));
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      const url = request.url();
      if (url.startsWith(origin + '/') || url.startsWith('data:') || url.startsWith('about:') || url.startsWith('blob:')) {
        request.continue();
      } else if (url.startsWith('https://www.youtube.com/watch?v=tidesDemo01')) {
        // The moment's link, answered here instead of by the network.
        followed.push(url);
        request.respond({ status: 200, contentType: 'text/plain', body: 'the video' });
      } else {
        foreign.push(url);
        request.abort();
      }
    });

    // The first page takes the token from the fragment, keeps it in this tab's storage,
    // sets no cookie and leaves it out of the address bar and the history.
    await page.goto(address, { waitUntil: 'networkidle0' });
    await page.waitForSelector('#main[data-ready=home]');
    assert.equal(await page.$eval('#main h2', (h) => h.textContent), 'Home');
    assert.ok(!page.url().includes(token), `the token stays in the address bar: ${page.url()}`);
    assert.equal(page.url(), `${origin}/`);
    assert.deepEqual(await page.cookies(), [], 'the page set a cookie');
    assert.equal(await page.evaluate(() => window.sessionStorage.getItem('brell-token')), token);
    // A reload finds the token in the tab's storage.
    await page.reload({ waitUntil: 'networkidle0' });
    await page.waitForSelector('#main[data-ready=home]');
    assert.deepEqual(await page.$$eval('#main p.failed', (ps) => ps.map((p) => p.textContent)), []);

    // Another server on 127.0.0.1, visited in the same browser, gets nothing of it.
    const other = await browser.newPage();
    await other.goto(`http://127.0.0.1:${neighbourPort}/`, { waitUntil: 'networkidle0' });
    assert.equal(await other.evaluate(() => window.sessionStorage.length + document.cookie.length), 0);
    await other.close();
    assert.ok(seen.length >= 1, 'the neighbour was not visited');
    for (const request of seen) assert.ok(!request.includes(token), `the neighbour received the token: ${request}`);

    // The page opened five times in fresh tabs draws Home each time.
    for (let i = 0; i < 5; i++) {
      const tab = await browser.newPage();
      await tab.goto(address);
      await tab.waitForSelector('#main[data-ready=home]', { timeout: 30000 });
      assert.equal(await tab.$eval('#main h2', (h) => h.textContent), 'Home', `opening ${i + 1}`);
      await tab.close();
    }
    // Without the token a tab is told where to find it, and shows nothing of the memory.
    const stranger = await browser.newPage();
    await stranger.goto(`${origin}/`);
    await stranger.waitForSelector('#main[data-ready=home]');
    assert.match(await stranger.$eval('#main', (m) => m.textContent), /address brell web printed/);
    await stranger.close();

    // Recall: a word the host ingested; the moment with its watched-range bar and link.
    await show(page, 'recall');
    await page.type('#q', 'tides');
    await page.click('form.search button[type=submit]');
    await page.waitForSelector('.moment svg.ranges rect.watched', { timeout: 30000 });
    const bar = await page.$eval('.moment svg.ranges', (svg) => ({
      watched: svg.querySelectorAll('rect.watched').length,
      moment: svg.querySelectorAll('rect.moment').length,
    }));
    assert.ok(bar.watched >= 1 && bar.moment === 1, JSON.stringify(bar));
    const link = await page.$eval('.moment svg.ranges', (svg) => svg.closest('.moment').querySelector('a').href);
    assert.match(link, /^https:\/\/www\.youtube\.com\/watch\?v=tidesDemo01.*t=\d+/);
    const exposure = await page.$eval('.moment svg.ranges', (svg) => svg.closest('.moment').querySelector('.place').textContent);
    assert.ok(exposure.includes('·'), `no exposure label: ${exposure}`);
    const video = await browser.newPage();
    await video.setRequestInterception(true);
    video.on('request', (request) => {
      followed.push(request.url());
      request.respond({ status: 200, contentType: 'text/plain', body: 'the video' });
    });
    await video.goto(link);
    assert.equal(await video.evaluate(() => document.body.textContent), 'the video');
    await video.close();

    // The hostile title is shown as text and runs nothing; its override is a visible mark
    // and the page's own label after it reads left to right.
    await page.waitForSelector('.hit');
    const titles = await page.$$eval('#results h4', (hs) => hs.map((h) => h.textContent));
    assert.ok(titles.some((t) => t.includes(HOSTILE)), JSON.stringify(titles));
    assert.equal(await page.$$eval('img[src="x"], #results script', (n) => n.length), 0);
    const layout = await page.evaluate(() => {
      const heading = [...document.querySelectorAll('#results h4')].find((h) => h.textContent.includes('evil'));
      const walker = document.createTreeWalker(document.getElementById('main'), NodeFilter.SHOW_TEXT);
      let overrides = 0;
      while (walker.nextNode()) if (walker.currentNode.data.includes('\u202E')) overrides++;
      const title = heading.querySelector('.stored');
      const label = heading.querySelector('.label').firstChild;
      const at = (i) => {
        const range = document.createRange();
        range.setStart(label, i);
        range.setEnd(label, i + 1);
        return range.getBoundingClientRect().left;
      };
      return {
        overrides,
        mark: heading.querySelector('.mark') && heading.querySelector('.mark').textContent,
        dir: title.getAttribute('dir'),
        bidi: getComputedStyle(title).unicodeBidi,
        label: ['Match', 'Moment'].includes(label.data),
        inOrder: at(0) < at(label.data.length - 1),
      };
    });
    assert.deepEqual(layout, { overrides: 0, mark: 'U+202E', dir: 'auto', bidi: 'isolate', label: true, inOrder: true });

    // Save the moment's passage as a quote: the passage's own text, not the excerpt shown.
    const shownExcerpt = await page.$eval('.moment .excerpt', (p) => p.textContent);
    await page.$eval('.moment button.save', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Saved '));
    let cards = JSON.parse(brell(['board', 'list', '--json']));
    assert.equal(cards.length, 1);
    assert.match(cards[0].capture.source.url, /tidesDemo01/);
    const longest = shownExcerpt.split('…').map((piece) => piece.trim()).sort((a, b) => b.length - a.length)[0];
    assert.ok(cards[0].capture.text.includes(longest), `${JSON.stringify(cards[0].capture.text)} lacks ${JSON.stringify(longest)}`);
    assert.ok(!cards[0].capture.text.includes('…') || !shownExcerpt.includes('…'), 'an elided excerpt was saved');
    // Words selected in a passage are saved as they are.
    const selected = await page.evaluate(() => {
      const excerpt = document.querySelector('.hit .excerpt .stored').firstChild;
      const words = excerpt.data.replace(/…/g, ' ').trim().split(/\s+/).slice(1, 4).join(' ');
      const start = excerpt.data.indexOf(words);
      const range = document.createRange();
      range.setStart(excerpt, start);
      range.setEnd(excerpt, start + words.length);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
      document.getElementById('status').textContent = '';
      document.querySelector('.hit button.save').click();
      return words;
    });
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    assert.equal(await page.$eval('#status', (s) => s.className), '', await page.$eval('#status', (s) => s.textContent));
    cards = JSON.parse(brell(['board', 'list', '--json']));
    assert.equal(cards.length, 2);
    assert.ok(cards.some((c) => c.capture.text === selected), `${JSON.stringify(selected)} was not saved as it is`);

    // Ask with AI: each sentence of the answer beside the passage it cites.
    await page.setViewport({ width: 1280, height: 900 });
    await page.$eval('#q', (input) => { input.value = 'why are there two tides a day'; });
    await page.click('#ask');
    await page.waitForSelector('#results .ai, #results .failed', { timeout: 120000 });
    const cited = await page.$$eval('#results .ai li.cited', (items) => items.map((li) => {
      const sentence = li.querySelector('.sentence').getBoundingClientRect();
      const passage = li.querySelector('.passage').getBoundingClientRect();
      return { beside: sentence.right <= passage.left && Math.abs(sentence.top - passage.top) < 2, quote: li.querySelector('.passage blockquote').textContent.length > 0 };
    }));
    assert.ok(cited.length >= 1, await page.$eval('#results', (r) => r.textContent));
    for (const c of cited) assert.deepEqual(c, { beside: true, quote: true });
    await page.setViewport({ width: 800, height: 600 });

    // Sharing: the connector follows the switches turned in the page.
    const question = 'why are there two tides a day';
    // Memory's passages are counted in the answer's first line ("N from Memory").
    const fromMemory = (text) => /[1-9]\d* from Memory/.test(text);
    const before = connectorMoment(question);
    assert.ok(!fromMemory(before) && !before.includes('tidesDemo01'), `the connector read memory before sharing: ${before}`);
    await show(page, 'sharing');
    for (const name of ['enabled', 'memory']) {
      if (!(await page.$eval(`input[data-switch=${name}]`, (b) => b.checked))) {
        await page.evaluate(() => { document.getElementById('status').textContent = ''; });
        await page.click(`input[data-switch=${name}]`);
        await page.waitForFunction(() => document.getElementById('status').textContent !== '');
        assert.equal(await page.$eval('#status', (s) => s.className), '', await page.$eval('#status', (s) => s.textContent));
      }
    }
    const shared = connectorMoment(question);
    assert.ok(fromMemory(shared), `the connector did not read the shared memory: ${shared}`);
    await page.click('input[data-switch=memory]');
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('now off'));
    const stopped = connectorMoment(question);
    assert.ok(!fromMemory(stopped) && stopped.includes('0 from Memory'), `the connector read memory after sharing it stopped: ${stopped}`);

    // A word that matches nothing is offered the nearest word memory holds; taking it
    // searches again and finds the passages.
    await show(page, 'recall');
    await page.type('#q', 'tdies');
    await page.click('form.search button[type=submit]');
    await page.waitForSelector('#results button.suggestion', { timeout: 30000 });
    assert.equal(await page.$eval('#results button.suggestion', (b) => b.textContent), 'tides');
    await page.click('#results button.suggestion');
    await page.waitForSelector('.moment, .hit', { timeout: 30000 });
    assert.equal(await page.$eval('#q', (q) => q.value), 'tides');

    // Sources: a source is kept whatever the retention, and the mark says so.
    await show(page, 'sources');
    await page.waitForSelector('table.sources button');
    await page.evaluate(() => [...document.querySelectorAll('table.sources button')].find((b) => b.textContent === 'Keep').click());
    await page.waitForFunction(() => [...document.querySelectorAll('table.sources button')].some((b) => b.textContent === 'Unpin'));
    assert.ok(JSON.parse(brell(['sources', '--json'])).some((s) => s.pinned && s.kept));

    // Screen and visual: the session's picture, fetched with the token and shown from an
    // object URL; without the token its address gives nothing.
    await show(page, 'visual');
    await page.waitForFunction(() => [...document.querySelectorAll('.thumbnails img')].length > 0 && [...document.querySelectorAll('.thumbnails img')].every((i) => i.complete && i.naturalWidth === 8));
    const sessionTitle = await page.$eval('.session h4', (h) => h.textContent);
    assert.ok(sessionTitle.includes(HOSTILE), sessionTitle);
    assert.match(await page.$eval('.thumbnails img', (i) => i.src), /^blob:/);
    const bare = await page.$eval('.thumbnails img', async (i) => (await fetch(i.dataset.src)).status);
    assert.equal(bare, 401);

    // Every page once, for what it may run.
    for (const name of ['home', 'recall', 'board', 'sources', 'brells', 'visual', 'sharing']) {
      await show(page, name);
      const failed = await page.$$eval('#main > p.failed', (ps) => ps.map((p) => p.textContent));
      assert.deepEqual(failed, [], `the ${name} page failed`);
    }
    // The board's brief, rendered: the saved quote's words in a quote.
    await show(page, 'board');
    await page.waitForSelector('.board-card');
    await page.evaluate(() => [...document.querySelectorAll('#main button')].find((b) => b.textContent === 'Show the brief').click());
    await page.waitForSelector('.brief h2, .brief h3, .brief p');
    assert.ok((await page.$eval('.brief', (b) => b.textContent)).includes(cards[0].capture.text.slice(0, 20)));
    assert.match(await page.$eval('.brief-box a.download', (a) => a.href), /^blob:/);

    assert.deepEqual(dialogs, [], 'a dialog opened or a script failed');
    assert.deepEqual(foreign, [], 'the page asked an unknown address');
    assert.ok(followed.length >= 1);

    // `brell web --open`: the browser is handed a file of the user's, which leads to the
    // page with the token; the file is gone when the server stops.
    const tools = path.join(home, 'tools');
    fs.mkdirSync(tools, { recursive: true });
    const handed = path.join(home, 'handed.txt');
    fs.writeFileSync(path.join(tools, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${handed}.part' && mv '${handed}.part' '${handed}'\n`, { mode: 0o700 });
    const opened = await startServer(['--open'], { PATH: `${tools}:${process.env.PATH}` });
    try {
      const deadline = Date.now() + 30000;
      while (!fs.existsSync(handed) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
      const launch = fs.readFileSync(handed, 'utf8');
      assert.ok(!launch.includes('token'), launch);
      const tab = await browser.newPage();
      await tab.goto(`file://${launch}`);
      await tab.waitForSelector('#main[data-ready=home]', { timeout: 30000 });
      assert.equal(tab.url(), `${new URL(opened.address).origin}/`);
      await tab.close();
      opened.server.kill('SIGINT');
      assert.equal(await new Promise((resolve) => opened.server.on('exit', (c) => resolve(c))), 0);
      assert.ok(!fs.existsSync(launch), 'the launch page outlived the server');
    } finally {
      opened.server.kill('SIGINT');
    }

    // A slow answer: the page shows the step the server is at, and Stop ends the AI
    // program on the server, not only the page's wait.
    const claudeFolder = path.join(home, '.local', 'bin');
    fs.mkdirSync(claudeFolder, { recursive: true });
    const pids = path.join(home, 'claude-pids');
    fs.writeFileSync(path.join(claudeFolder, 'claude'), `#!/bin/sh\necho $$ >> '${pids}'\ncat > /dev/null\nexec sleep 60\n`, { mode: 0o700 });
    brell(['ai', 'use', 'claudeCode']);
    const slow = await startServer([], { BRELL_MOCK_AI: '0' });
    try {
      const tab = await browser.newPage();
      await tab.goto(slow.address);
      await tab.waitForSelector('#main[data-ready=home]', { timeout: 30000 });
      await show(tab, 'recall');
      await tab.$eval('#q', (input) => { input.value = 'why are there two tides a day'; });
      await tab.click('#ask');
      await tab.waitForFunction(() => /Asking Claude Code.* with \d+ passages? of your memory… \d+ s/.test(document.querySelector('#results .loading') ? document.querySelector('#results .loading').textContent : ''), { timeout: 60000 });
      const claude = Number(fs.readFileSync(pids, 'utf8').trim().split('\n').pop());
      assert.ok(claude > 0);
      await tab.click('#results button.cancel');
      await tab.waitForSelector('#results .failed', { timeout: 30000 });
      const deadline = Date.now() + 20000;
      let running = true;
      while (running && Date.now() < deadline) {
        try { process.kill(claude, 0); await new Promise((r) => setTimeout(r, 100)); } catch { running = false; }
      }
      assert.ok(!running, 'the AI program ran on after Stop');
      await tab.close();
    } finally {
      slow.server.kill('SIGINT');
    }

    // An encrypted memory without its key: the page asks for the passphrase, shows
    // nothing of the memory until it is given, says a wrong one in one sentence, and
    // opens with the right one; the passphrase reaches no output of the server.
    const lockedFolder = path.join(home, 'locked');
    fs.mkdirSync(lockedFolder, { recursive: true, mode: 0o700 });
    const passphrase = 'spring tide at new moon';
    fs.writeFileSync(path.join(home, 'passphrase'), `${passphrase}\n`, { mode: 0o600 });
    const lockedEnv = {
      BRELL_MEMORY_DB: path.join(lockedFolder, 'Memory.sqlite'),
      BRELL_BOARD: path.join(lockedFolder, 'board.json'),
      DBUS_SESSION_BUS_ADDRESS: '',
    };
    const lockedBrell = (args, extra = {}) => execFileSync(path.join(bin, 'brell'), args, { env: { ...env, ...lockedEnv, ...extra }, encoding: 'utf8' });
    lockedBrell(['board', 'add-quote', '--text', 'Neap tides are the smallest', '--url', 'https://oceans.example.org/neap']);
    lockedBrell(['memory', 'encrypt'], { BRELL_PASSPHRASE_FILE: path.join(home, 'passphrase') });
    const locked = await startServer([], lockedEnv);
    let said = '';
    locked.server.stdout.on('data', (chunk) => { said += chunk; });
    locked.server.stderr.on('data', (chunk) => { said += chunk; });
    try {
      const tab = await browser.newPage();
      tab.on('pageerror', (error) => dialogs.push(`page error: ${error.message}`));
      await tab.goto(locked.address);
      await tab.waitForSelector('#main[data-ready=unlock]', { timeout: 30000 });
      assert.match(await tab.$eval('#main', (m) => m.textContent), /brell unlock/);
      assert.equal(await tab.$eval('form.unlock input', (i) => i.type), 'password');
      // Every page waits for the passphrase.
      await tab.evaluate(() => new Promise((resolve) => {
        window.addEventListener('hashchange', () => resolve(), { once: true });
        window.location.hash = '#board';
      }));
      await tab.waitForSelector('#main[data-ready=unlock]', { timeout: 30000 });
      assert.ok(!(await tab.$eval('#main', (m) => m.textContent)).includes('Neap'), 'the locked page shows the memory');

      await tab.type('form.unlock input', 'not the passphrase');
      await tab.click('form.unlock button');
      await tab.waitForSelector('#main .answer.failed', { timeout: 30000 });
      assert.match(await tab.$eval('#main .answer', (p) => p.textContent), /^That passphrase does not open your memory; check it and try again\.$/);
      assert.equal(await tab.$eval('form.unlock input', (i) => i.value), '');

      await tab.type('form.unlock input', passphrase);
      await tab.click('form.unlock button');
      await tab.waitForSelector('#main[data-ready=board]', { timeout: 30000 });
      await tab.waitForSelector('.board-card');
      assert.ok((await tab.$eval('#main', (m) => m.textContent)).includes('Neap tides are the smallest'));
      assert.match(await tab.$eval('#status', (s) => s.textContent), /^Unlocked/);
      await show(tab, 'home');
      await tab.close();
    } finally {
      locked.server.kill('SIGINT');
    }
    assert.equal(await new Promise((resolve) => locked.server.on('exit', (c) => resolve(c))), 0);
    assert.ok(!said.includes(passphrase), 'the server wrote the passphrase out');
    assert.deepEqual(dialogs, [], 'a dialog opened or a script failed on the unlock page');
  } finally {
    await browser.close();
    server.kill('SIGINT');
    neighbour.close();
  }
  const code = await new Promise((resolve) => server.on('exit', (c) => resolve(c)));
  assert.equal(code, 0, 'brell web did not stop cleanly on Ctrl-C');
  fs.rmSync(home, { recursive: true, force: true });
  console.log('web page in Chromium: ok');
}

const limit = setTimeout(() => {
  console.error('web page in Chromium: took longer than the time limit');
  process.exit(1);
}, TIME_LIMIT_MS);
main().then(() => clearTimeout(limit), (error) => {
  console.error(error);
  process.exit(1);
});
