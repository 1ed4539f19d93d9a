// The pages the companion's real-browser tests play, shared by the Chromium test
// (browser.js) and the Firefox test (firefox.js): a loopback HTTPS server standing in for
// YouTube and two article sites, its fixtures, and the waiting both tests do. What both
// play on them is scenarios.js.
'use strict';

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
  SPA_PAGES, LONG_SECTIONS, serve, hostProcesses, sleep, waitFor, memoryReaders,
};
