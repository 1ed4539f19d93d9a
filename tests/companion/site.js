// The pages the companion's real-browser tests play, shared by the Chromium test
// (browser.js) and the Firefox test (firefox.js): a loopback HTTPS server standing in for
// YouTube and two article sites, its fixtures, the waiting both tests do, and the page
// scenarios both play.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');

const VIDEO_SECONDS = 240;

// Video ids (11 characters) and the pages that stand in for the sites.
const WATCHED = 'LightHouse1';
const PAUSED = 'TideTables2';
const PRIVATE = 'SecretWalk3';
const APPROVED = 'https://articles.example.org';
const UNAPPROVED = 'https://unapproved.example.net';

const CUES = [
  [0, 'The lighthouse keeper counted ninety ships before dawn.'],
  [4000, 'Each lamp was trimmed with a brass key every evening.'],
  [8000, 'Fog horns answered the cormorants across the bay.'],
  [12000, 'Winter storms tore the slate roof twice.'],
  [16000, 'The logbook recorded every passing schooner.'],
  [20000, 'Keepers were replaced by automatic beacons later.'],
];

// A video site that changes video in place, as a large one does: the next video's
// player data is appended while the previous one's stays in the page (which also
// suggests the next video on its end screen), and the title changes before the address.
const ORCHARD = 'OrchardWalk';
const FERRY = 'RiverFerry5';
const LECTURE = 'LongLecture';
const PLAYER_VIDEOS = {
  [ORCHARD]: { title: 'Orchard walk in spring', cues: [
    [0, 'Apple blossoms open on the south rows first.'],
    [4000, 'Pruning ladders lean against the pear trees.'],
    [8000, 'Beehives hum beside the cider press.'],
  ] },
  [FERRY]: { title: 'Crossing the river by ferry', cues: [
    [0, 'The ferryman checks the timetable at the landing.'],
    [4000, 'Cars roll aboard the flat deck of the barge.'],
    [8000, 'Gulls follow the wake toward the far bank.'],
  ] },
  // A long talk in Japanese: 6,000 cues, about 1.2 MB of timed text.
  [LECTURE]: { title: '言葉の歴史の講義', cues: Array.from({ length: 6000 }, (_, i) =>
    [i * 1000, `第${String(i).padStart(5, '0')}節　` + 'ことばの歴史と音の変化について話す。'.repeat(3)]) },
};

function playerScript(id) {
  const v = PLAYER_VIDEOS[id];
  const data = { videoDetails: { videoId: id, title: v.title, lengthSeconds: String(VIDEO_SECONDS) },
    captions: { playerCaptionsTracklistRenderer: { captionTracks: [
      { baseUrl: `/api/timedtext?v=${id}&lang=en`, name: { simpleText: 'English' }, languageCode: 'en', kind: 'standard' }] } } };
  return `var ytInitialPlayerResponse = ${JSON.stringify(data)};`;
}

function playerPage(id, next) {
  const endScreen = next ? `var endScreen = ${JSON.stringify({ suggestions: [{ videoId: next, title: PLAYER_VIDEOS[next].title }] })};` : '';
  return `<!doctype html><html><head><title>${PLAYER_VIDEOS[id].title} - YouTube</title></head><body>
<video id="player" src="/media/clip.wav" preload="auto" autoplay muted></video>
<script>${playerScript(id)}${endScreen}</script>
<script>
document.getElementById('player').play().catch(() => {});
window.nextVideo = ${JSON.stringify(next ? { id: next, title: PLAYER_VIDEOS[next].title, script: playerScript(next) } : null)};
window.navigateInPlace = () => {
  const next = window.nextVideo;
  const data = document.createElement('script');
  data.textContent = next.script;
  document.body.appendChild(data);
  document.title = next.title + ' - YouTube';
  setTimeout(() => {
    history.pushState({}, '', '/watch?v=' + next.id);
    const player = document.getElementById('player');
    player.src = '/media/clip.wav?v=' + next.id;
    player.play().catch(() => {});
    document.dispatchEvent(new Event('yt-navigate-finish'));
  }, 300);
};
</script>
</body></html>`;
}

function timedText(id) {
  return JSON.stringify({ events: PLAYER_VIDEOS[id].cues.map(([start, text]) => ({ tStartMs: start, dDurationMs: 3900, segs: [{ utf8: text }] })) });
}

// An article site whose router changes page in place with history.pushState.
const SPA_PAGES = {
  '/spa/one': { title: 'Keeping bees through winter', html: '<h1>Keeping bees through winter</h1>' +
    '<p>Hives wrapped in tar paper keep the cluster warm through January frosts.</p>' +
    '<p>A candy board of sugar feeds the colony until the willows flower.</p>' },
  '/spa/two': { title: 'Restoring a dry stone wall', html: '<h1>Restoring a dry stone wall</h1>' +
    '<p>Through stones tie both faces of the wall together every metre.</p>' +
    '<p>Hearting gravel fills the core so the coping sits level.</p>' },
};

function spaPage(path) {
  return `<!doctype html><html><head><title>${SPA_PAGES[path].title}</title></head><body>
<nav><a href="/spa/one">Bees</a> <a href="/spa/two">Walls</a></nav>
<article id="content">${SPA_PAGES[path].html}</article>
<script>
const pages = ${JSON.stringify(SPA_PAGES)};
window.route = (path) => {
  history.pushState({}, '', path);
  setTimeout(() => {
    document.title = pages[path].title;
    document.getElementById('content').innerHTML = pages[path].html;
  }, 200);
};
</script>
</body></html>`;
}

// An ordinary Japanese article: 400 blocks, under 20,000 characters, over 131,072 bytes.
const JAPANESE_SECTIONS = 40;
function japaneseArticle() {
  let body = '';
  for (let s = 1; s <= JAPANESE_SECTIONS; s++) {
    body += `<h2>${('第' + s + '章　港町の市場と漁師たちの暮らしを一年かけて記録した覚え書き').repeat(2).slice(0, 60)}</h2>\n`;
    for (let p = 1; p <= 9; p++) {
      body += `<p>${(`第${s}節${p}段　` + '朝の市場では漁師が獲れたての魚を並べ、買い物客が値段を尋ねていた。').slice(0, 48)}</p>\n`;
    }
  }
  return `<!doctype html><html><head><title>港町の市場の一年</title></head><body><article>\n${body}</article></body></html>`;
}

// A long article with a table of contents: 60 sections, each a screen tall, read by
// following the contents (fragment jumps) while the site adds tracking parameters to the
// address. One article, one session, every section reported.
const LONG_SECTIONS = 60;
function longArticle() {
  let toc = '';
  let body = '';
  for (let s = 1; s <= LONG_SECTIONS; s++) {
    toc += `<li><a href="#s${s}">Part ${s}</a></li>`;
    body += `<section style="min-height: 110vh"><h2 id="s${s}">Part ${s} of the estuary survey</h2>` +
      `<p>Survey line ${s} crossed the mudflat where curlew number ${s * 7} fed at low water.</p></section>\n`;
  }
  return `<!doctype html><html><head><title>An estuary survey in sixty parts</title></head><body>
<nav><ol>${toc}</ol></nav>
<article><h1 id="top">An estuary survey in sixty parts</h1>\n${body}</article>
<script>
// Reads through the contents, one part every 700 ms; the site adds tracking parameters
// to the address on the way (replaceState, then pushState), as some do.
window.seenByPage = new Set();
window.readThrough = () => {
  const io = new IntersectionObserver((es) => es.forEach((e) => e.isIntersecting && window.seenByPage.add(e.target.id)), { threshold: 0.5 });
  document.querySelectorAll('h2').forEach((h) => io.observe(h));
  let s = 1;
  const next = () => {
    if (s === 20) history.replaceState(null, '', location.pathname + '?utm_source=feed#s' + s);
    else if (s === 40) history.pushState(null, '', location.pathname + '?utm_source=feed&fbclid=x1#s' + s);
    else location.hash = '#s' + s;
    document.getElementById('s' + s).scrollIntoView();
    s += 1;
    if (s <= ${LONG_SECTIONS}) setTimeout(next, 700);
    else window.readToTheEnd = true;
  };
  next();
  return true;
};
</script>
</body></html>`;
}

const ARTICLE = `<!doctype html><html><head><title>Salt marsh restoration</title></head><body>
<nav><a href="/">Home</a></nav>
<article>
<h1 id="top">Salt marsh restoration</h1>
<p>Cordgrass seedlings were planted along the eroded creek banks in early spring.</p>
<h2 id="sediment">Sediment budgets</h2>
<p>Tidal channels deliver silt that lets the marsh platform keep pace with rising water.</p>
<p>Volunteers measured accretion with marker horizons of white feldspar clay.</p>
<h2 id="birds">Returning birds</h2>
<p>Redshanks nested on the restored plots within two seasons.</p>
</article></body></html>`;

const OTHER_ARTICLE = `<!doctype html><html><head><title>Unapproved page</title></head><body><article>
<h1>Quarry notes</h1><p>Basalt columns shimmered with zeolite crystals near the quarry.</p>
</article></body></html>`;

function watchPage(id, title) {
  return `<!doctype html><html><head><title>${title} - YouTube</title></head><body>
<video id="player" src="/media/clip.wav" preload="auto" autoplay muted>
  <track kind="captions" srclang="en" label="English" src="/captions.vtt?v=${id}">
</video>
<script>document.getElementById('player').play().catch(() => {});</script>
</body></html>`;
}

function vtt() {
  const stamp = (ms) => {
    const s = Math.floor(ms / 1000);
    return `00:${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
  };
  return 'WEBVTT\n\n' + CUES.map(([start, text]) => `${stamp(start)} --> ${stamp(start + 3900)}\n${text}\n`).join('\n');
}

// A quiet 220 Hz tone: 8 kHz, 8-bit mono PCM.
function wav(seconds) {
  const rate = 8000;
  const samples = rate * seconds;
  const data = Buffer.alloc(samples);
  for (let i = 0; i < samples; i++) data[i] = 128 + Math.round(8 * Math.sin((2 * Math.PI * 220 * i) / rate));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + samples, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36);
  header.writeUInt32LE(samples, 40);
  return Buffer.concat([header, data]);
}

function serve(tmp) {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=brell-test',
    '-keyout', path.join(tmp, 'key.pem'), '-out', path.join(tmp, 'cert.pem')], { stdio: 'ignore' });
  const media = wav(VIDEO_SECONDS);
  const titles = { [WATCHED]: 'Lighthouse keeping, explained', [PAUSED]: 'Reading tide tables', [PRIVATE]: 'A private walk' };
  const server = https.createServer(
    { key: fs.readFileSync(path.join(tmp, 'key.pem')), cert: fs.readFileSync(path.join(tmp, 'cert.pem')) },
    (req, res) => {
      const host = (req.headers.host || '').split(':')[0];
      const url = new URL(req.url, 'https://' + host);
      const send = (status, type, body) => {
        res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(body) });
        res.end(body);
      };
      if (host === 'www.youtube.com' && url.pathname === '/watch' && titles[url.searchParams.get('v')]) {
        return send(200, 'text/html; charset=utf-8', watchPage(url.searchParams.get('v'), titles[url.searchParams.get('v')]));
      }
      if (host === 'www.youtube.com' && url.pathname === '/captions.vtt') return send(200, 'text/vtt', vtt());
      const player = url.searchParams.get('v');
      if (host === 'www.youtube.com' && url.pathname === '/watch' && PLAYER_VIDEOS[player]) {
        return send(200, 'text/html; charset=utf-8', playerPage(player, player === ORCHARD ? FERRY : null));
      }
      if (host === 'www.youtube.com' && url.pathname === '/api/timedtext' && PLAYER_VIDEOS[player]) {
        return send(200, 'application/json', timedText(player));
      }
      if ('https://' + host === APPROVED && SPA_PAGES[url.pathname]) return send(200, 'text/html; charset=utf-8', spaPage(url.pathname));
      if ('https://' + host === APPROVED && url.pathname === '/long') return send(200, 'text/html; charset=utf-8', longArticle());
      if ('https://' + host === APPROVED && url.pathname === '/japanese') return send(200, 'text/html; charset=utf-8', japaneseArticle());
      if (host === 'www.youtube.com' && url.pathname === '/media/clip.wav') {
        const range = /bytes=(\d+)-(\d*)/.exec(req.headers.range || '');
        if (!range) {
          res.writeHead(200, { 'content-type': 'audio/wav', 'content-length': media.length, 'accept-ranges': 'bytes' });
          return res.end(media);
        }
        const start = Number(range[1]);
        const end = range[2] ? Math.min(Number(range[2]), media.length - 1) : media.length - 1;
        res.writeHead(206, { 'content-type': 'audio/wav', 'content-length': end - start + 1, 'accept-ranges': 'bytes',
          'content-range': `bytes ${start}-${end}/${media.length}` });
        return res.end(media.subarray(start, end + 1));
      }
      if ('https://' + host === APPROVED && url.pathname === '/story') return send(200, 'text/html; charset=utf-8', ARTICLE);
      if ('https://' + host === UNAPPROVED && url.pathname === '/story') return send(200, 'text/html; charset=utf-8', OTHER_ARTICLE);
      return send(404, 'text/plain', 'not here');
    },
  );
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The host processes the browser started: its descendants running `host`.
function hostProcesses(browserPid, host) {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,args='], { encoding: 'utf8' })
    .split('\n')
    .map((line) => line.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/))
    .filter(Boolean)
    .map(([, pid, ppid, args]) => ({ pid: Number(pid), ppid: Number(ppid), args }));
  const family = new Set([browserPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const r of rows) {
      if (family.has(r.ppid) && !family.has(r.pid)) {
        family.add(r.pid);
        grew = true;
      }
    }
  }
  return rows.filter((r) => family.has(r.pid) && r.args.startsWith(host)).map((r) => r.pid);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what} after ${timeoutMs / 1000} s`);
    await sleep(500);
  }
}

// What the sites that change page in place, and text measured in bytes, must leave in
// memory, played the same way in every browser. The browser's `open` opens a page at an
// address, `close` closes it, `call` evaluates an expression in it and `front` brings its
// window to the front; `sql` reads the
// memory; `check` and `scenario` gather the findings; `oneReaderAtATime` reads the articles
// one after the other. Resolves when all have run.
function pageScenarios({ open, close, call, front }, { sql, check, scenario, oneReaderAtATime = false }) {
  const { source, chunkText } = memoryReaders(sql);
  // In-place navigation from one video to the next: each keeps its own title and only
  // its own captions.
  const inPlaceVideo = scenario('in-place video', async () => {
    const orchard = await open(`https://www.youtube.com/watch?v=${ORCHARD}`);
    await waitFor('the first in-place video with its transcript', () => {
      const s = source(`youtube:${ORCHARD}`);
      return s && s.transcript_status === 'captured';
    }, 150000);
    await call(orchard, 'navigateInPlace()');
    await waitFor('the video navigated to in place, with its transcript', () => {
      const s = source(`youtube:${FERRY}`);
      return s && s.transcript_status === 'captured';
    }, 150000);
    await close(orchard);
    const [first, second] = [source(`youtube:${ORCHARD}`), source(`youtube:${FERRY}`)];
    check('the next video\'s transcript', () => {
      const [words, nextWords] = [chunkText(first.id, 'transcript'), chunkText(second.id, 'transcript')];
      assert.match(words, /Apple blossoms open/);
      assert.match(nextWords, /ferryman checks the timetable[^]*Gulls follow the wake/);
      assert.doesNotMatch(nextWords, /Apple|Pruning|Beehives/, 'the first video\'s captions are not the second one\'s transcript');
    });
    check('the titles of the two videos', () => {
      assert.equal(first.title, 'Orchard walk in spring', 'the last report of the first video keeps its own title');
      assert.equal(chunkText(first.id, 'metadata'), 'Orchard walk in spring');
      assert.equal(second.title, 'Crossing the river by ferry');
    });
  });

  // A site whose router changes page with pushState: each address is a session of its
  // own, with its own text and title.
  const routedArticle = () => scenario('routed article site', async () => {
    const page = await open(`${APPROVED}/spa/one`);
    if (front) await front(page);
    await waitFor('the first page of the routed site', () => {
      const s = source(`article:${APPROVED}/spa/one`);
      return s && /tar paper/.test(chunkText(s.id, 'article'));
    }, 150000);
    await call(page, `route('/spa/two')`);
    await waitFor('the page routed to in place', () => {
      const s = source(`article:${APPROVED}/spa/two`);
      return s && /Through stones/.test(chunkText(s.id, 'article'));
    }, 150000);
    await close(page);
    const [one, two] = [source(`article:${APPROVED}/spa/one`), source(`article:${APPROVED}/spa/two`)];
    check('the routed pages', () => {
      assert.equal(one.title, 'Keeping bees through winter');
      assert.equal(two.title, 'Restoring a dry stone wall');
      assert.match(chunkText(one.id, 'article'), /tar paper[^]*candy board/);
      assert.doesNotMatch(chunkText(one.id, 'article'), /stone|Hearting/);
      assert.match(chunkText(two.id, 'article'), /Through stones[^]*Hearting gravel/);
      assert.doesNotMatch(chunkText(two.id, 'article'), /tar paper|candy/);
      assert.equal(sql(`SELECT count(*) AS n FROM session WHERE source_id = ${two.id}`)[0].n, 1);
    });
  });

  // Text measured in bytes: a Japanese article over the host's message size and a
  // transcript over its frame size are cut to fit, never dropped.
  const japaneseArticle = () => scenario('Japanese article', async () => {
    const page = await open(`${APPROVED}/japanese`);
    if (front) await front(page);
    const japanese = await waitFor('the Japanese article', () => {
      const s = source(`article:${APPROVED}/japanese`);
      return s && /第1節1段/.test(chunkText(s.id, 'article')) && s;
    }, 150000);
    await close(page);
    check('the Japanese article', () => {
      assert.equal(japanese.title, '港町の市場の一年');
      assert.match(chunkText(japanese.id, 'article'), /第30節9段/);
    });
  });
  const longTranscript = scenario('long transcript', async () => {
    const page = await open(`https://www.youtube.com/watch?v=${LECTURE}`);
    const lecture = await waitFor('the long transcript', () => {
      const s = source(`youtube:${LECTURE}`);
      return s && s.transcript_status === 'captured' && s;
    }, 150000);
    await close(page);
    check('the long transcript', () => {
      const words = chunkText(lecture.id, 'transcript');
      assert.match(words, /第00000節/);
      assert.match(words, /第04000節/, 'most of the talk is kept');
      assert.doesNotMatch(words, /第05999節/, 'the end that does not fit is cut');
    });
  });
  // A long article read through its table of contents: one session however the address
  // changed within the page, every one of its sixty parts kept, the last one included.
  const longRead = () => scenario('long article read through its contents', async () => {
    const page = await open(`${APPROVED}/long`);
    // The page read is the window in front: a window behind others is not drawn, and
    // what is not drawn never comes into view.
    if (front) await front(page);
    await call(page, 'window.readThrough()');
    const stored = await waitFor('every part of the long article', () => {
      const s = source(`article:${APPROVED}/long`);
      if (!s) return false;
      const anchors = sql(`SELECT e.locator FROM exposure e JOIN session x ON x.id = e.session_id WHERE x.source_id = ${s.id} AND e.kind = 'anchor'`);
      return anchors.some((a) => a.locator === `#s${LONG_SECTIONS}`) && anchors.length >= LONG_SECTIONS && s;
    }, 150000).catch(async (e) => {
      const seen = await call(page, 'JSON.stringify({ n: window.seenByPage.size, focus: document.hasFocus(), visible: document.visibilityState, end: window.readToTheEnd })').catch((x) => String(x));
      e.message += ' page ' + seen;
      const rows = sql(`SELECT s.key, x.id, x.active_wall_ms, (SELECT group_concat(locator, ' ') FROM exposure WHERE session_id = x.id
        AND kind = 'anchor') AS anchors FROM source s JOIN session x ON x.source_id = s.id WHERE s.key LIKE 'article:${APPROVED}/long%'`);
      throw new Error(`${e.message}; stored ${JSON.stringify(rows)}`);
    });
    await close(page);
    check('the long article', () => {
      const sessions = sql(`SELECT id, active_wall_ms FROM session WHERE source_id = ${stored.id}`);
      assert.equal(sessions.length, 1, `one session for one article: ${JSON.stringify(sessions)}`);
      assert.ok(sessions[0].active_wall_ms >= 30000, JSON.stringify(sessions));
      const locators = new Set(sql(`SELECT locator FROM exposure WHERE session_id = '${sessions[0].id}' AND kind = 'anchor'`)
        .map((a) => a.locator));
      for (let s = 1; s <= LONG_SECTIONS; s++) assert.ok(locators.has(`#s${s}`), `part ${s} is kept`);
      assert.equal(sql(`SELECT count(*) AS n FROM source WHERE key LIKE 'article:${APPROVED}/long%'`)[0].n, 1,
        'the tracking parameters made no other source');
    });
  });
  // Reading time counts only in the window in front: where the browser cannot pretend
  // every window is, the articles are read one after the other.
  const articles = [routedArticle, japaneseArticle, longRead];
  const read = oneReaderAtATime
    ? articles.reduce((chain, next) => chain.then(next), Promise.resolve())
    : Promise.all(articles.map((start) => start()));
  return Promise.all([inPlaceVideo, longTranscript, read]);
}

// The memory's sources and chunk texts, through `sql` (sqlite3 -json on the memory).
function memoryReaders(sql) {
  return {
    source: (key) => sql(`SELECT id, kind, url, title, origin, transcript_status FROM source WHERE key = '${key}'`)[0],
    chunkText: (id, kind) => sql(`SELECT text FROM chunk WHERE source_id = ${id} AND kind = '${kind}' ORDER BY id`)
      .map((c) => c.text).join(' '),
  };
}

module.exports = {
  VIDEO_SECONDS, WATCHED, PAUSED, PRIVATE, APPROVED, UNAPPROVED, CUES, ORCHARD, FERRY, LECTURE, PLAYER_VIDEOS,
  SPA_PAGES, serve, hostProcesses, sleep, waitFor, pageScenarios, memoryReaders,
};
