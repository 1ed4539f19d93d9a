// The page of `brell web` in a real browser: headless Chromium, driven through
// puppeteer-core, opens the page with its token against a memory the real companion host
// filled, searches a word the host ingested, sees the watched-range bar and follows the
// moment's link, saves a quote, turns sharing on and off and sees the assistant
// connector (`brell --mcp`) answer accordingly, and opens a visual session's picture.
// A title holding HTML must stay text: no dialog may open and no request may leave for
// an address the test does not know.
//
//   node tests/web/browser.js <folder holding brell and brell-memory-host>
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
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
  brell(['memory', 'on']);
  brell(['memory', 'youtube', 'on']);
  brell(['origins', 'approve', 'https://oceans.example.org']);
  replay('video-session.jsonl');
  replay('article-session.jsonl');
  const sources = JSON.parse(brell(['sources', '--json']));
  const article = sources.find((s) => s.kind === 'article');
  brell(['sources', 'rename', String(article.id), `Tides ${HOSTILE}`]);
  const session = brell(['visual', 'start', '--app-id', 'org.example.charts', '--app-name', 'Charts', '--title', `Tide chart ${HOSTILE}`]).trim();
  fs.writeFileSync(path.join(home, 'shot.jpg'), tinyJpeg());
  brell(['visual', 'add', session, path.join(home, 'shot.jpg')]);
  brell(['visual', 'end', session]);
}

// `brell web`, and the address it prints first.
function startServer() {
  const server = spawn(path.join(bin, 'brell'), ['web'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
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
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
  const origin = new URL(address).origin;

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
      if (url.startsWith(origin + '/') || url.startsWith('data:') || url.startsWith('about:')) {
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

    // The first page takes the token, keeps it in a strict cookie and leaves the address bar.
    await page.goto(address, { waitUntil: 'networkidle0' });
    await page.waitForSelector('#main h2');
    assert.equal(await page.$eval('#main h2', (h) => h.textContent), 'Home');
    assert.ok(!page.url().includes('token='), `the token stays in the address bar: ${page.url()}`);
    const cookies = await page.cookies();
    const cookie = cookies.find((c) => c.name.startsWith('brell_token_'));
    assert.ok(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', JSON.stringify(cookies));
    assert.equal(await page.evaluate(() => document.cookie), '', 'the page script cannot read the token');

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

    // The hostile title is shown as text and runs nothing.
    await page.waitForSelector('.hit');
    const titles = await page.$$eval('#results h4', (hs) => hs.map((h) => h.textContent));
    assert.ok(titles.some((t) => t.includes(HOSTILE)), JSON.stringify(titles));
    assert.equal(await page.$$eval('img[src="x"], #results script', (n) => n.length), 0);

    // Save the moment's passage as a quote; the board holds it.
    await page.$eval('.moment button.save', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Saved '));
    const cards = JSON.parse(brell(['board', 'list', '--json']));
    assert.equal(cards.length, 1);
    assert.match(cards[0].capture.source.url, /tidesDemo01/);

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

    // Screen and visual: the session's picture, from the page's own address.
    await show(page, 'visual');
    await page.waitForFunction(() => [...document.querySelectorAll('.thumbnails img')].length > 0 && [...document.querySelectorAll('.thumbnails img')].every((i) => i.complete && i.naturalWidth === 8));
    const sessionTitle = await page.$eval('.session h4', (h) => h.textContent);
    assert.ok(sessionTitle.includes(HOSTILE), sessionTitle);
    const pictureURL = await page.$eval('.thumbnails a', (a) => a.href);
    const pictureTab = await browser.newPage();
    const picture = await pictureTab.goto(pictureURL);
    assert.equal(picture.status(), 200);
    assert.equal(picture.headers()['content-type'], 'image/jpeg');
    await pictureTab.close();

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

    assert.deepEqual(dialogs, [], 'a dialog opened or a script failed');
    assert.deepEqual(foreign, [], 'the page asked an unknown address');
    assert.ok(followed.length >= 1);
  } finally {
    await browser.close();
    server.kill('SIGINT');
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
