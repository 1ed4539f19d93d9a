// The YouTube page script follows the video's clock from the moment it starts, however
// long the worker takes to say which epoch the session began under: what plays meanwhile
// is part of the session, one session is begun, and nothing is reported before the answer.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const EXTENSION = path.resolve(__dirname, '../../companion/chrome');
const LIBRARIES = ['lib/ranges.js', 'lib/playback.js', 'lib/pages.js', 'lib/events.js', 'lib/player.js'];
const EPOCH = 5;

// The page script in a context of its own: a playing <video> whose clock the test moves,
// the page's timers run by hand, and the worker's answers held until the test gives them.
function loadPage() {
  const page = { clockMs: 0, sent: [], intervals: [], pendingViews: [] };
  const video = {
    currentTime: 0, paused: false, ended: false, readyState: 4, playbackRate: 1, textTracks: [],
    addEventListener() {},
  };
  const sendMessage = (message) => {
    page.sent.push(message);
    if (message.type === 'page.view') return new Promise((resolve) => page.pendingViews.push(resolve));
    return Promise.resolve({ accepted: false, capture: true, epoch: EPOCH });
  };
  const context = vm.createContext({
    console, URL, crypto: globalThis.crypto,
    BrellBrowser: { api: { runtime: { sendMessage } } },
    document: {
      visibilityState: 'visible', title: 'Lighthouse keeping, explained - YouTube', addEventListener() {},
      querySelector: (selector) => (selector === 'video' ? video : null), querySelectorAll: () => [],
    },
    window: { addEventListener() {} },
    location: { href: 'https://www.youtube.com/watch?v=LightHouse1' },
    performance: { now: () => page.clockMs },
    setInterval: (fn, ms) => page.intervals.push({ fn, ms }),
    setTimeout: () => 0,
    clearTimeout() {},
  });
  context.globalThis = context;
  for (const file of [...LIBRARIES, 'content/youtube.js']) {
    vm.runInContext(fs.readFileSync(path.join(EXTENSION, file), 'utf8'), context, { filename: file });
  }
  const settle = () => new Promise((r) => setImmediate(r));
  const every = (ms) => page.intervals.filter((i) => i.ms === ms).map((i) => i.fn);
  // One second of playing: the clock moves, then the page's one-second tick runs.
  page.play = async (seconds) => {
    for (let i = 0; i < seconds; i++) {
      page.clockMs += 1000;
      video.currentTime += 1;
      for (const tick of every(1000)) tick();
      await settle();
    }
  };
  page.report = async () => {
    for (const fn of every(10000)) fn();
    await settle();
  };
  page.answerViews = async () => {
    for (const resolve of page.pendingViews.splice(0)) resolve({ capture: true, epoch: EPOCH });
    await settle();
  };
  page.deltas = () => page.sent.filter((m) => m.type === 'page.observed' && m.kind === 'video.session_delta');
  return page;
}

test('the video is followed from its first second, whenever the worker answers', async (t) => {
  const cases = [
    { name: 'the worker answers at once', secondsBeforeAnswer: 0 },
    { name: 'the worker answers three seconds later', secondsBeforeAnswer: 3 },
    { name: 'the worker answers after the first report was due', secondsBeforeAnswer: 12, reportWhileWaiting: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = loadPage();
      await new Promise((r) => setImmediate(r));
      await page.play(c.secondsBeforeAnswer);
      if (c.reportWhileWaiting) await page.report();
      assert.deepEqual(page.deltas(), [], 'nothing is reported before the worker names the epoch');
      await page.answerViews();
      await page.play(5);
      await page.report();
      const views = page.sent.filter((m) => m.type === 'page.view');
      assert.equal(views.length, 1, 'one session is begun while the worker has not answered');
      const deltas = page.deltas();
      assert.equal(deltas.length, 1);
      const [delta] = deltas;
      assert.equal(delta.epoch, EPOCH);
      const total = (c.secondsBeforeAnswer + 5) * 1000;
      for (const field of ['rangesMs', 'playedRangesMs']) {
        assert.deepEqual(JSON.parse(JSON.stringify(delta.payload[field])), [[0, total]], `${field} from the first second`);
      }
      assert.equal(delta.payload.playedWallMs, total);
      assert.equal(delta.payload.activeWallMs, total);
    });
  }
});
