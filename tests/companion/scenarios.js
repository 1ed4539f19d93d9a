// The companion's scenarios in a real browser, one list that every browser's driver plays
// (browser.js: Chromium; firefox.js: Firefox), each scenario with the same checks of what
// the host stored: sources, sessions, ranges and exposures, article chunks, consent rows.
// A driver keeps only what differs between the browsers: starting one, loading the
// extension, opening its popup and clicking there, approving the browser's own prompt.
//
// A driver is an object:
//   name                  'Chromium' or 'Firefox', for the log
//   cannot                { capability: reason } for what this browser cannot do; a step
//                         that needs one of them is skipped by name, with the reason, in
//                         the log (never silently)
//   brell(...args), run(...args), sql(query), bin, nativeManifest
//                         the memory and the tools, as the test started them
//   openToRead(url)       a page in the window the person reads in front, with the real
//                         focus: it loses the focus when other windows open
//   open(url), close(page), call(page, expression), front(page)
//                         a page in a window of its own, and that window brought to front
//   focus(page, title)    the page's window given the focus, as a person clicking into it
//   openPrivate(url)      a page in a private window (may restart the browser: last)
//   openPopup()           the extension's popup over the page in front: { press(button),
//                         text(), close() }; `button` is one of BUTTONS
//   actionName()          the accessible name of the extension's button in the browser's
//                         toolbar or extensions panel (the action's title)
//   approveInPrompt()     "Allow" in the browser's own permission prompt
//   hostProcesses()       the ids of the host processes the browser started
//   background(expr)      evaluates in the extension's background      ('background')
//   fromContentScript(page, message) a message sent by the page's content script ('contentScript')
//   fromPopupPage(message) a message sent by the popup's page in a tab ('popupPage')
// Capabilities a driver may lack: 'background', 'contentScript', 'popupPage', 'popupText'
// (what the popup says), 'focusEverywhere' (every window treated as the one in front).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  WATCHED, PAUSED, PRIVATE, APPROVED, UNAPPROVED, CUES, ORCHARD, FERRY, LECTURE, LONG_SECTIONS, sleep, waitFor,
  memoryReaders,
} = require('./site.js');

// The popup's buttons: by element id where the page is reached, by the name the
// accessibility tree gives where only the screen is.
const BUTTONS = {
  remember: { id: 'remember', name: /^Remember this site$/ },
  pause: { id: 'pause', name: /^Pause memory$/ },
  resume: { id: 'pause', name: /^Resume memory$/ },
  stopRemembering: { id: 'forget', name: /^Stop remembering this site$/ },
  forgetKept: { id: 'forget-kept', name: /^Forget what was kept here…$/ },
  forgetKeptYes: { id: 'forget-kept-yes', name: /^Forget$/ },
};

// How far a range may end past the pause, or start before the resume, in media time.
const TOLERANCE = 1500;

const position = (b, page) => b.call(page, `Math.round(document.getElementById('player').currentTime * 1000)`);

// What each scenario leaves for the later ones (the pages it opened, what it measured).
function newState() {
  return {};
}

// The add-on starts the host and says hello.
async function hello(b) {
  await waitFor('the companion to say hello to the host', () =>
    b.sql(`SELECT value FROM meta WHERE key = 'host_last_seen'`).length === 1, 30000);
}

// The person's road: open an article, Remember this site, Allow, read, search.
async function rememberAndRead(b, t, s) {
  const { source } = t;
  assert.deepEqual(t.listed(), [], 'no site is remembered before the person asks');
  s.road = await b.openToRead(`${APPROVED}/story?utm_campaign=x#sediment`);
  const before = await b.openPopup();
  await t.step('the popup says the site is not remembered yet', 'popupText', async () => {
    const text = await before.text();
    assert.match(text, /Articles on https:\/\/articles\.example\.org are not remembered\./, text);
    assert.match(text, /Consent here: BRELL does not keep this site; the browser has not allowed BRELL Memory to read it\./, text);
    assert.match(text, /Your browser will now ask to let BRELL Memory read and change pages on https:\/\/articles\.example\.org/, text);
  });
  await before.press(BUTTONS.remember);
  await b.approveInPrompt();
  await waitFor('the site approved on the first click', () => t.listed().includes(APPROVED), 20000);
  await before.close();
  await t.step('the browser lets the extension read the site', 'background', async () => {
    assert.equal(await b.background(`chrome.permissions.contains({ origins: ['${APPROVED}/*'] })`), true);
  });
  await t.step('the popup says the site is remembered', 'popupText', async () => {
    const after = await b.openPopup();
    const text = await after.text();
    assert.match(text, /Articles on https:\/\/articles\.example\.org are remembered\./, text);
    assert.match(text, /Consent here: BRELL keeps this site; the browser lets BRELL Memory read it\./, text);
    await after.close();
  });

  // Read in the window in front until the article is kept and has been read half a
  // minute, then a search finds it.
  await b.focus(s.road, 'Salt marsh restoration');
  await waitFor('the article read in front, in memory', () => {
    const article = source(`article:${APPROVED}/story`);
    return article && t.sql(`SELECT count(*) AS n FROM exposure e JOIN session x ON x.id = e.session_id
      WHERE x.source_id = ${article.id} AND e.kind = 'anchor'`)[0].n >= 1;
  }, 90000).catch(async (e) => {
    const page = await b.call(s.road, `JSON.stringify({ focus: document.hasFocus(), visible: document.visibilityState, url: location.href })`)
      .catch((x) => String(x));
    const more = b.cannot.background ? '' : `; replies ${JSON.stringify(await b.background('recentReplies').catch((x) => String(x)))}` +
      `; scripts ${JSON.stringify(await b.background('chrome.scripting.getRegisteredContentScripts()').catch((x) => String(x)))}`;
    throw new Error(`${e.message}: page ${page}${more}`);
  });
  await waitFor('half a minute of reading in front', () => t.roadWall() >= 30000, 60000);
  const found = JSON.parse(b.brell('search', 'feldspar clay marker horizons', '--json'));
  assert.ok(JSON.stringify(found).includes('Salt marsh restoration'), `brell search finds the article read: ${JSON.stringify(found)}`);
  // The toolbar button's name is the action's title, which says the tab is being kept.
  await waitFor('the toolbar button to say the tab is kept', async () =>
    /^BRELL Memory: keeping what you read or watch on this tab/.test(await b.actionName()), 20000);
  await t.step('the badge says the tab is being kept', 'background', async () => {
    assert.equal(await t.badge(), '●');
  });
}

// Pause and resume from the popup: the host's own switch, as `brell memory status` shows it.
async function pauseFromPopup(b, t, s) {
  const memoryStatus = () => JSON.parse(b.brell('memory', 'status', '--json'));
  await b.front(s.road);
  const popup = await b.openPopup();
  await popup.press(BUTTONS.pause);
  await waitFor('memory paused from the popup', () => memoryStatus().paused === true, 10000);
  await t.step('the popup says memory is paused', 'popupText', () =>
    waitFor('the popup to say so', async () => /Memory is paused/.test(await popup.text()), 10000));
  await t.step('no badge while paused', 'background', async () => assert.equal(await t.badge(), ''));
  // Nor does the toolbar button's name say the tab is kept; the popup is opened again to
  // resume (reading the name closes it in a browser that shows the button in a panel).
  await popup.close();
  await waitFor('the toolbar button to stop saying the tab is kept', async () =>
    /^BRELL Memory(?!: keeping)/.test(await b.actionName()), 20000);
  const resume = await b.openPopup();
  await resume.press(BUTTONS.resume);
  await waitFor('memory resumed from the popup', () => memoryStatus().paused === false, 10000);
  await t.step('the popup says memory is on again', 'popupText', () =>
    waitFor('the popup to say so', async () => /Memory is on again\./.test(await resume.text()), 10000));
  await resume.close();
}

// Only the extension's own popup may change which sites are remembered: a content script
// (a page's renderer) asking is refused; the popup's page is obeyed.
async function consentFromPages(b, t, s) {
  const taken = 'https://taken-over.example.com';
  await t.step('consent asked by a content script is refused', 'contentScript', async () => {
    const approveFromPage = await b.fromContentScript(s.road, { type: 'popup.approve', origin: taken });
    const revokeFromPage = await b.fromContentScript(s.road, { type: 'popup.revoke', origin: APPROVED });
    t.check('consent asked by a content script', () => {
      assert.deepEqual(approveFromPage, { error: 'not allowed' });
      assert.deepEqual(revokeFromPage, { error: 'not allowed' });
      assert.deepEqual(t.listed(), [APPROVED]);
    });
    if (t.listed().includes(taken)) b.brell('origins', 'revoke', taken);
    if (!t.listed().includes(APPROVED)) await b.background(`approve(${JSON.stringify(APPROVED)})`);
  });
  await t.step('consent changed by the popup\'s page', 'popupPage', async () => {
    const viaPopup = 'https://popup-approved.example.com';
    const approved = await b.fromPopupPage({ type: 'popup.approve', origin: viaPopup });
    assert.equal(approved.error, undefined, JSON.stringify(approved));
    assert.deepEqual(t.listed().sort(), [APPROVED, viaPopup].sort());
    assert.equal((await b.fromPopupPage({ type: 'popup.revoke', origin: viaPopup })).error, undefined);
    assert.deepEqual(t.listed(), [APPROVED]);
  });
}

// The watched video, an article site never approved, and the pages of real sites, played
// at once; then what each left in memory.
async function pagesPlayed(b, t, s) {
  const { source, chunkText, sql } = t;
  // From here the road's window is behind the others: its reading time stops.
  const roadLeft = { at: Date.now(), wall: t.roadWall() };
  s.watched = await b.open(`https://www.youtube.com/watch?v=${WATCHED}&utm_source=test`);
  const unapproved = await b.open(`${UNAPPROVED}/story`);
  const played = sitePages(b, t);

  await waitFor('the watched video and the approved article in memory', () => {
    const video = source(`youtube:${WATCHED}`);
    const article = source(`article:${APPROVED}/story`);
    return video && video.transcript_status === 'captured' && article &&
      sql(`SELECT count(*) AS n FROM exposure e JOIN session s ON s.id = e.session_id WHERE s.source_id = ${article.id} AND e.kind = 'anchor'`)[0].n >= 2;
  }, 120000);

  // The video: source, one session, merged ranges matching the media clock, title and
  // transcript chunks.
  const video = source(`youtube:${WATCHED}`);
  assert.deepEqual({ ...video, id: 0 }, { id: 0, kind: 'video', url: `https://www.youtube.com/watch?v=${WATCHED}`,
    title: 'Lighthouse keeping, explained', origin: 'https://www.youtube.com', transcript_status: 'captured' });
  const sessions = sql(`SELECT id, active_wall_ms, played_wall_ms FROM session WHERE source_id = ${video.id}`);
  assert.equal(sessions.length, 1, 'one viewing session');
  const [session] = sessions;
  assert.ok(session.played_wall_ms >= 20000, JSON.stringify(session));
  for (const kind of ['range', 'played']) {
    const rows = t.ranges(session.id, kind);
    assert.equal(rows.length, 1, `${kind}: one merged range ${JSON.stringify(rows)}`);
    assert.ok(rows[0].start_ms <= 1500, `${kind} starts at the beginning: ${rows[0].start_ms}`);
    // Media time and wall time agree within the clock's precision at normal speed.
    assert.ok(Math.abs(rows[0].end_ms - rows[0].start_ms - session.played_wall_ms) <= 2500,
      `${kind} ${JSON.stringify(rows[0])} against ${session.played_wall_ms} ms played`);
  }
  // A video's active time is the time it played on a page shown on the screen, in front
  // or not.
  assert.ok(session.active_wall_ms >= 20000 && session.played_wall_ms >= session.active_wall_ms - 1000, JSON.stringify(session));
  const [range] = t.ranges(session.id, 'range');
  assert.ok(Math.abs(range.end_ms - range.start_ms - session.active_wall_ms) <= 2500,
    `${JSON.stringify(range)} against ${session.active_wall_ms} ms shown`);
  const chunks = sql(`SELECT kind, text, heading, locator, start_ms FROM chunk WHERE source_id = ${video.id} ORDER BY kind, start_ms`);
  assert.deepEqual(chunks.filter((c) => c.kind === 'metadata').map((c) => c.text), ['Lighthouse keeping, explained']);
  assert.equal(chunkText(video.id, 'metadata'), 'Lighthouse keeping, explained');
  const transcript = chunkText(video.id, 'transcript');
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
  assert.equal(articleSession.length, 1, `one reading session: ${JSON.stringify(articleSession)}`);
  assert.ok(articleSession[0].active_wall_ms >= 30000, JSON.stringify(articleSession));
  t.log(`video session ${session.played_wall_ms} ms played, ${session.active_wall_ms} ms shown, ranges ` +
    `${JSON.stringify(t.ranges(session.id, 'range'))}; article ${articleChunks.length} chunks, ${anchors.length} anchors, ` +
    `${articleSession[0].active_wall_ms} ms read`);

  // What a person later asks finds the moment, labelled as watched.
  const moments = b.brell('moments', 'brass key trimmed lamp', '--json');
  const [moment] = JSON.parse(moments);
  assert.ok(moment, moments);
  assert.equal(moment.sourceTitle, 'Lighthouse keeping, explained');
  assert.match(moment.excerpt, /trimmed with a brass key/);
  assert.equal(moment.exposureLabel, 'Watched at this moment', moments);
  assert.match(moment.openURL, new RegExp(`v=${WATCHED}`));

  // The popup's view of a page: connected, memory on, and the host's seen answer. The
  // watched page is still open and may have a report on its way: wait for the host to
  // acknowledge it rather than catch it in flight.
  await t.step('the background\'s view of the watched page', 'background', async () => {
    const popup = await waitFor('the companion\'s queue to be acknowledged', async () => {
      const status = await b.background(`popupStatus(${JSON.stringify(`https://www.youtube.com/watch?v=${WATCHED}`)})`);
      return status.queued === 0 && status;
    }, 30000);
    assert.equal(popup.connected, true);
    assert.equal(popup.queued, 0);
    assert.equal(popup.page.kind, 'video');
    assert.equal(popup.page.seen.type, 'seen');
  });

  await played;
  const roadLater = { at: Date.now(), wall: t.roadWall() };
  t.check('reading time without the focus', () => {
    // At most what the page had not reported yet when it lost the focus.
    assert.ok(roadLater.wall - roadLeft.wall <= 12000,
      `the road's article went from ${roadLeft.wall} to ${roadLater.wall} ms in ${roadLater.at - roadLeft.at} ms behind other windows`);
  });
  // Nothing from the site that was never approved.
  t.check('the site never approved', () =>
    assert.deepEqual(sql(`SELECT key FROM source WHERE key LIKE '%unapproved.example.net%'`), []));
  await b.close(unapproved);
  await b.close(s.watched);
}

// What the sites that change page in place, and text measured in bytes, must leave in
// memory. Resolves when all have run; each finding goes to `t.check`.
function sitePages(b, t) {
  const { source, chunkText, sql } = t;
  const scenario = (what, run) => run().catch((e) => t.fail(`${what}: ${e.message}`));
  // In-place navigation from one video to the next: each keeps its own title and only
  // its own captions.
  const inPlaceVideo = scenario('in-place video', async () => {
    const orchard = await b.open(`https://www.youtube.com/watch?v=${ORCHARD}`);
    await waitFor('the first in-place video with its transcript', () => {
      const s = source(`youtube:${ORCHARD}`);
      return s && s.transcript_status === 'captured';
    }, 150000);
    await b.call(orchard, 'navigateInPlace()');
    await waitFor('the video navigated to in place, with its transcript', () => {
      const s = source(`youtube:${FERRY}`);
      return s && s.transcript_status === 'captured';
    }, 150000);
    await b.close(orchard);
    const [first, second] = [source(`youtube:${ORCHARD}`), source(`youtube:${FERRY}`)];
    t.check('the next video\'s transcript', () => {
      const [words, nextWords] = [chunkText(first.id, 'transcript'), chunkText(second.id, 'transcript')];
      assert.match(words, /Apple blossoms open/);
      assert.match(nextWords, /ferryman checks the timetable[^]*Gulls follow the wake/);
      assert.doesNotMatch(nextWords, /Apple|Pruning|Beehives/, 'the first video\'s captions are not the second one\'s transcript');
    });
    t.check('the titles of the two videos', () => {
      assert.equal(first.title, 'Orchard walk in spring', 'the last report of the first video keeps its own title');
      assert.equal(chunkText(first.id, 'metadata'), 'Orchard walk in spring');
      assert.equal(second.title, 'Crossing the river by ferry');
    });
  });

  // A site whose router changes page with pushState: each address is a session of its
  // own, with its own text and title.
  const routedArticle = () => scenario('routed article site', async () => {
    const page = await b.open(`${APPROVED}/spa/one`);
    await b.front(page);
    await waitFor('the first page of the routed site', () => {
      const s = source(`article:${APPROVED}/spa/one`);
      return s && /tar paper/.test(chunkText(s.id, 'article'));
    }, 150000);
    await b.call(page, `route('/spa/two')`);
    await waitFor('the page routed to in place', () => {
      const s = source(`article:${APPROVED}/spa/two`);
      return s && /Through stones/.test(chunkText(s.id, 'article'));
    }, 150000);
    await b.close(page);
    const [one, two] = [source(`article:${APPROVED}/spa/one`), source(`article:${APPROVED}/spa/two`)];
    t.check('the routed pages', () => {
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
    const page = await b.open(`${APPROVED}/japanese`);
    await b.front(page);
    const japanese = await waitFor('the Japanese article', () => {
      const s = source(`article:${APPROVED}/japanese`);
      return s && /第1節1段/.test(chunkText(s.id, 'article')) && s;
    }, 150000);
    await b.close(page);
    t.check('the Japanese article', () => {
      assert.equal(japanese.title, '港町の市場の一年');
      assert.match(chunkText(japanese.id, 'article'), /第30節9段/);
    });
  });
  const longTranscript = scenario('long transcript', async () => {
    const page = await b.open(`https://www.youtube.com/watch?v=${LECTURE}`);
    const lecture = await waitFor('the long transcript', () => {
      const s = source(`youtube:${LECTURE}`);
      return s && s.transcript_status === 'captured' && s;
    }, 150000);
    await b.close(page);
    t.check('the long transcript', () => {
      const words = chunkText(lecture.id, 'transcript');
      assert.match(words, /第00000節/);
      assert.match(words, /第04000節/, 'most of the talk is kept');
      assert.doesNotMatch(words, /第05999節/, 'the end that does not fit is cut');
    });
  });
  // A long article read through its table of contents: one session however the address
  // changed within the page, every one of its sixty parts kept, the last one included.
  const longRead = () => scenario('long article read through its contents', async () => {
    const page = await b.open(`${APPROVED}/long`);
    // The page read is the window in front: a window behind others is not drawn, and
    // what is not drawn never comes into view.
    await b.front(page);
    await b.call(page, 'window.readThrough()');
    const stored = await waitFor('every part of the long article', () => {
      const s = source(`article:${APPROVED}/long`);
      if (!s) return false;
      const anchors = sql(`SELECT e.locator FROM exposure e JOIN session x ON x.id = e.session_id WHERE x.source_id = ${s.id} AND e.kind = 'anchor'`);
      return anchors.some((a) => a.locator === `#s${LONG_SECTIONS}`) && anchors.length >= LONG_SECTIONS && s;
    }, 150000).catch(async (e) => {
      const seen = await b.call(page, 'JSON.stringify({ n: window.seenByPage.size, focus: document.hasFocus(), visible: document.visibilityState, end: window.readToTheEnd })').catch((x) => String(x));
      e.message += ' page ' + seen;
      const rows = sql(`SELECT s.key, x.id, x.active_wall_ms, (SELECT group_concat(locator, ' ') FROM exposure WHERE session_id = x.id
        AND kind = 'anchor') AS anchors FROM source s JOIN session x ON x.source_id = s.id WHERE s.key LIKE 'article:${APPROVED}/long%'`);
      throw new Error(`${e.message}; stored ${JSON.stringify(rows)}`);
    });
    await b.close(page);
    t.check('the long article', () => {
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
  // Reading time counts only in the window in front: where the browser cannot treat
  // every window as the one in front, the articles are read one after the other.
  const articles = [routedArticle, japaneseArticle, longRead];
  if (b.cannot.focusEverywhere) t.log(`the articles are read one after the other: ${b.cannot.focusEverywhere}`);
  const read = b.cannot.focusEverywhere
    ? articles.reduce((chain, next) => chain.then(next), Promise.resolve())
    : Promise.all(articles.map((start) => start()));
  return Promise.all([inPlaceVideo, longTranscript, read]);
}

// Pause mid-session (the epoch rises), play on, resume (it rises again). What was played
// while paused is never stored, and the session from before is not continued under the
// new epoch: a new session starts after the resume.
async function pauseMidSession(b, t, s) {
  s.tides = await b.open(`https://www.youtube.com/watch?v=${PAUSED}`);
  await waitFor('the first session of the paused video', () => t.tideSessions().length === 1, 60000);
  const before = t.tideSessions()[0].id;
  const pausedAt = await position(b, s.tides);
  b.brell('memory', 'pause');
  await sleep(15000);
  const resumedAt = await position(b, s.tides);
  b.brell('memory', 'resume');
  await waitFor('a new session after the resume', () => t.tideSessions().length === 2, 75000);
  s.tidesAfter = t.tideSessions().find((x) => x.id !== before).id;
  for (const kind of ['range', 'played']) {
    for (const r of t.ranges(before, kind)) {
      assert.ok(r.end_ms <= pausedAt + TOLERANCE, `${kind} of the first session ends by the pause: ${JSON.stringify(r)}, paused at ${pausedAt}`);
    }
    const later = t.ranges(s.tidesAfter, kind);
    assert.ok(later.length >= 1, `${kind} of the new session is stored`);
    for (const r of later) {
      assert.ok(r.start_ms >= resumedAt - TOLERANCE, `${kind} of the new session starts after the resume: ${JSON.stringify(r)}, resumed at ${resumedAt}`);
    }
  }
  t.log(`paused at ${pausedAt} ms, resumed at ${resumedAt} ms; ` +
    `before ${JSON.stringify(t.ranges(before, 'range'))}, after ${JSON.stringify(t.ranges(s.tidesAfter, 'range'))}`);
}

// A host that cannot start: what the page observes meanwhile waits in the companion's
// storage and reaches memory once the host is back. The page is paused and closed while
// the host is away, so only what waited can carry the last of its playing.
async function hostAway(b, t, s) {
  const hostManifest = fs.readFileSync(b.nativeManifest);
  fs.rmSync(b.nativeManifest);
  const away = Date.now();
  for (const pid of b.hostProcesses()) process.kill(pid, 'SIGKILL');
  await t.step('the background says the host is missing and keeps what comes', 'background', async () => {
    const stranded = await waitFor('events to wait for a missing host', async () => {
      const status = await b.background('popupStatus()');
      return !status.connected && status.queued >= 1 && status;
    }, 40000);
    assert.match(stranded.hostError, /native messaging host/i);
  });
  await sleep(Math.max(0, 15000 - (Date.now() - away)));
  await b.call(s.tides, `document.getElementById('player').pause()`);
  const stoppedAt = await position(b, s.tides);
  await sleep(2000);
  // The popup says so, and how much waits.
  await b.front(s.tides);
  const awayPopup = await b.openPopup();
  await t.step('the popup says the host cannot be reached and what waits', 'popupText', () =>
    waitFor('the popup to say what waits for the host', async () =>
      /BRELL cannot be reached \(.+\)\. [1-9]\d* observations wait and will be sent when it is back\./.test(await awayPopup.text()), 10000)
      .catch(async (e) => {
        throw new Error(`${e.message}: ${await awayPopup.text()}`);
      }));
  await awayPopup.close();
  // What waits for the host, as the background holds it: each delta's running total.
  let queued = [];
  await t.step('what waits for the host, read in the background', 'background', async () => {
    const { queue } = await b.background('chrome.storage.local.get({ queue: [] })');
    queued = queue.map((e) => [e.event.kind, e.event.payload.sessionId, e.event.payload.activeWallMs]);
    assert.ok(queued.length >= 1, 'something waits');
  });
  await b.close(s.tides);
  const storedEnd = () => Math.max(0, ...t.ranges(s.tidesAfter, 'range').map((r) => r.end_ms));
  const endWhileAway = storedEnd();
  assert.ok(endWhileAway < stoppedAt - 10000, `nothing reached memory while the host was away: ${endWhileAway} of ${stoppedAt} ms`);
  fs.writeFileSync(b.nativeManifest, hostManifest);
  await waitFor('what waited to reach memory', () => storedEnd() >= stoppedAt - TOLERANCE, 120000);
  const playedEnd = Math.max(0, ...t.ranges(s.tidesAfter, 'played').map((r) => r.end_ms));
  assert.ok(playedEnd >= stoppedAt - TOLERANCE, `the played exposure reaches ${playedEnd} of ${stoppedAt} ms too`);
  await t.step('the queue drained into the host, every running total stored', 'background', async () => {
    await waitFor('the queue to drain into the host', async () => {
      const status = await b.background('popupStatus()');
      return status.connected && status.queued === 0;
    }, 90000);
    // Every delta that waited reached memory: its session holds at least the running
    // total the delta carried (a later delta may have carried more).
    for (const [kind, sessionId, wall] of queued) {
      if (typeof wall !== 'number') continue; // a transcript carries no running total
      const rows = t.sql(`SELECT max(active_wall_ms) AS wall FROM session WHERE id = '${sessionId}'`);
      const stored = rows.length ? rows[0].wall : null;
      assert.ok(stored !== null && stored >= wall, `the queued ${kind} of session ${sessionId} (${wall} ms) was stored: ` +
        `session at ${stored} ms; the host's last answers ${JSON.stringify(await b.background('recentReplies'))}`);
    }
  });
  t.log(`the host was away from ${endWhileAway} ms to ${stoppedAt} ms; all of it stored`);
}

// "Stop remembering this site": revoked for the future, what was stored stays. "Forget
// what was kept here": asked in the popup, confirmed, and the article is hidden, never
// deleted.
async function forget(b, t, s) {
  const articleKey = `article:${APPROVED}/story`;
  await b.front(s.road);
  const stopPopup = await b.openPopup();
  await stopPopup.press(BUTTONS.stopRemembering);
  await waitFor('the site no longer remembered', () => t.listed().length === 0, 10000);
  assert.deepEqual(JSON.parse(b.brell('origins', 'list', '--json')), []);
  assert.ok(t.source(articleKey), 'the article stays in memory');
  await stopPopup.close();

  await b.front(s.road);
  const popup = await b.openPopup();
  await t.step('the popup says the site is no longer remembered', 'popupText', async () =>
    assert.match(await popup.text(), /Articles on https:\/\/articles\.example\.org are not remembered\./));
  await popup.press(BUTTONS.forgetKept);
  await t.step('the popup asks first', 'popupText', () => waitFor('the popup to ask first', async () =>
    /Forget what BRELL kept from https:\/\/articles\.example\.org\?/.test(await popup.text()), 5000));
  await sleep(500);
  assert.equal(t.sql(`SELECT muted FROM source WHERE key = '${articleKey}'`)[0].muted, 0, 'nothing is forgotten before the confirmation');
  await popup.press(BUTTONS.forgetKeptYes);
  await waitFor('the article hidden', () => t.sql(`SELECT muted FROM source WHERE key = '${articleKey}'`)[0].muted === 1, 10000);
  const kept = t.sql(`SELECT count(*) AS n, sum(muted) AS muted FROM source WHERE origin = '${APPROVED}' AND kind = 'article'`)[0];
  assert.equal(kept.muted, kept.n, 'every article kept from the site is hidden');
  // The popup says so once the background's reply comes, after the host's answer and the
  // browser's own removal of the site's access: later than the rows change.
  await t.step('the popup says what it forgot', 'popupText', async () => {
    const forgot = new RegExp(`BRELL forgot https://articles\\.example\\.org: ${kept.n} article${kept.n === 1 ? ' is' : 's are'} hidden`);
    await waitFor('the popup to say what it forgot', async () => forgot.test(await popup.text()), 20000);
  });
  // Nothing found is exit status 1 and an object with suggestions instead of the list.
  const afterForget = b.run('search', 'feldspar clay marker horizons', '--json');
  const hitsAfter = JSON.parse(afterForget.stdout);
  assert.deepEqual((Array.isArray(hitsAfter) ? hitsAfter : hitsAfter.hits).filter((h) =>
    JSON.stringify(h).includes('Salt marsh restoration')), [], 'a search no longer finds it');
  await t.step('the browser no longer lets the extension read the site', 'background', async () =>
    assert.equal(await b.background(`chrome.permissions.contains({ origins: ['${APPROVED}/*'] })`), false));
  await popup.close();
}

// A private window: the same extension, a video played for longer than the least viewing
// time, and nothing of it in memory.
async function privateWindow(b, t) {
  const secret = await b.openPrivate(`https://www.youtube.com/watch?v=${PRIVATE}`);
  // The page may still be loading when its window opens.
  await waitFor('the private video to play', async () => (await position(b, secret).catch(() => 0)) > 30000, 90000);
  await sleep(12000); // past the companion's next report, had it been running
  assert.deepEqual(t.sql(`SELECT key FROM source WHERE key = 'youtube:${PRIVATE}'`), [], 'a private window is never remembered');
}

// The scenarios in the order they play: each may rely on what the ones before left.
// Consent changes come before the other pages open: each raises the capture epoch, and a
// page's session does not outlive the epoch it began under.
const SCENARIOS = [
  { name: 'hello', run: hello },
  { name: 'install, Remember this site, Allow, read and search', run: rememberAndRead },
  { name: 'pause and resume from the popup', run: pauseFromPopup },
  { name: 'consent asked from pages', run: consentFromPages },
  { name: 'the watched video, the approved article, in-place video, routed article, Japanese article and long transcript', run: pagesPlayed },
  { name: 'pause mid-session', run: pauseMidSession },
  { name: 'a host that cannot start', run: hostAway },
  { name: 'stop remembering and forget what was kept, from the popup', run: forget },
  { name: 'a private window', run: privateWindow },
];

// Plays every scenario in `b`, stopping at the first that fails; the checks a scenario
// gathers (`t.check`) are all reported together at its end.
async function play(b) {
  const tag = `${b.name.toLowerCase()} test`;
  const { source, chunkText } = memoryReaders(b.sql);
  const state = newState();
  const skipped = [];
  for (const { name, run } of SCENARIOS) {
    const failures = [];
    const t = {
      sql: b.sql,
      source,
      chunkText,
      listed: () => JSON.parse(b.brell('origins', 'list', '--json')).map((o) => o.origin),
      ranges: (sid, kind) => b.sql(`SELECT start_ms, end_ms FROM exposure WHERE session_id = '${sid}' AND kind = '${kind}' ORDER BY start_ms`),
      roadWall: () => b.sql(`SELECT max(x.active_wall_ms) AS wall FROM source s JOIN session x ON x.source_id = s.id
        WHERE s.key = 'article:${APPROVED}/story'`)[0].wall || 0,
      tideSessions: () => {
        const tides = source(`youtube:${PAUSED}`);
        return tides ? b.sql(`SELECT id, started_at FROM session WHERE source_id = ${tides.id} ORDER BY started_at`) : [];
      },
      badge: () => b.background(`chrome.tabs.query({ url: '${APPROVED}/*' })
        .then((tabs) => chrome.action.getBadgeText({ tabId: tabs[0].id }))`),
      log: (line) => console.log(`${tag}: ${name}: ${line}`),
      check: (what, fn) => {
        try {
          fn();
        } catch (e) {
          failures.push(`${what}: ${e.message}`);
        }
      },
      fail: (line) => failures.push(line),
      // A step this browser may be unable to take: skipped by name, with the reason.
      step: async (what, capability, fn) => {
        if (b.cannot[capability]) {
          skipped.push(`${name}: ${what}`);
          console.log(`${tag}: SKIPPED in ${b.name}: ${name}: ${what}: ${b.cannot[capability]}`);
          return;
        }
        await fn();
      },
    };
    try {
      await run(b, t, state);
    } catch (e) {
      failures.push(e && e.stack ? e.stack : String(e));
    }
    if (failures.length) throw new Error(`${name}: the companion stored the wrong thing:\n  ` + failures.join('\n  '));
    console.log(`${tag}: ${name}: ok`);
  }
  console.log(`${tag}: every scenario ok; ${skipped.length} steps skipped in ${b.name}`);
}

module.exports = { SCENARIOS, BUTTONS, play };
