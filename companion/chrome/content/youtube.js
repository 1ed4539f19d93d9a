// YouTube pages: follows the page's own navigations, and on a watch page follows the
// <video> element's clock. Every report names the epoch its session began under; when
// the worker answers that the epoch moved on, the session is dropped and a new one
// begins, so nothing seen under withdrawn consent is ever reported under new consent.
(function () {
  'use strict';
  if (globalThis.__brellYouTube) return;
  globalThis.__brellYouTube = true;

  const { PlaybackTracker } = globalThis.BrellPlayback;
  const Pages = globalThis.BrellPages;
  const Events = globalThis.BrellEvents;
  const Player = globalThis.BrellPlayer;

  const REPORT_EVERY_MS = 10000;
  const SAMPLE_EVERY_MS = 1000;

  let session = null;
  let video = null;

  function send(message) {
    return globalThis.BrellBrowser.api.runtime.sendMessage(message).catch(() => null);
  }

  function visible() {
    return document.visibilityState === 'visible';
  }

  function scriptTexts() {
    return Array.from(document.querySelectorAll('script'), (s) => s.textContent || '');
  }

  // The video's title as its own player data gives it, or else the page's title while
  // the address still names the video. After in-page navigation the page's title may
  // already be the next video's, so the last title known for a session is kept with it.
  function titleOf(videoId, known) {
    const data = Player.playerData(scriptTexts(), videoId);
    if (data && data.title) return data.title;
    if (Pages.youtubeVideoId(location.href) === videoId && document.title) return document.title;
    return known;
  }

  // The session exists at once, so what plays before the worker answers counts (a worker
  // waking up on a busy machine answers seconds later), and the next tick does not begin
  // a second one meanwhile.
  async function begin(videoId) {
    const started = {
      videoId,
      title: titleOf(videoId, null),
      sessionId: crypto.randomUUID(),
      epoch: null,
      answered: false, // whether the worker has said which epoch the session began under
      tracker: new PlaybackTracker(),
      lastReported: null,
      passed: false,
      transcriptSent: false,
      reporting: false,
    };
    session = started;
    sample();
    const view = (await send({ type: 'page.view', kind: 'video' })) || {};
    if (session === started) {
      started.epoch = view.epoch === undefined ? null : view.epoch;
      started.answered = true;
    }
  }

  function sample() {
    if (!session || !video) return;
    session.tracker.sample({
      positionMs: Math.round(video.currentTime * 1000),
      wallMs: performance.now(),
      playing: !video.paused && !video.ended && video.readyState >= 2,
      visible: visible(),
      rate: video.playbackRate,
    });
  }

  async function report(why) {
    // A report before the worker's answer would name no epoch, be refused and end the
    // session: it waits for the answer, and the next report carries what it had.
    if (!session || session.reporting || !session.answered) return;
    sample();
    const totals = session.tracker.totals();
    const key = JSON.stringify(totals);
    if (key === session.lastReported) return;
    session.reporting = true;
    const current = session;
    current.title = titleOf(current.videoId, current.title);
    try {
      const payload = { sessionId: current.sessionId, ...totals };
      const answer = await send({
        type: 'page.observed',
        kind: 'video.session_delta',
        epoch: current.epoch,
        source: Events.videoSource(current.videoId, current.title),
        payload,
        why,
      });
      if (!answer || session !== current) return;
      if (answer.accepted) {
        current.lastReported = key;
        current.passed = true;
        if (!current.transcriptSent) sendTranscript(current);
      } else if (answer.epoch !== current.epoch) {
        await begin(current.videoId);
      }
    } finally {
      current.reporting = false;
    }
  }

  // --- captions ------------------------------------------------------------------------

  // Caption tracks of the <video> element itself, when the element's <track> asks for
  // this video's captions by its id: the element outlives in-page navigation, and a
  // track added for the previous video must not be read as this one's.
  async function trackCues(videoId) {
    if (!video) return null;
    const ours = new Set(
      Array.from(video.querySelectorAll('track'))
        .filter((element) => {
          try {
            return new URL(element.src, location.href).searchParams.get('v') === videoId;
          } catch {
            return false;
          }
        })
        .map((element) => element.track),
    );
    const tracks = Array.from(video.textTracks || []).filter(
      (t) => (t.kind === 'captions' || t.kind === 'subtitles') && ours.has(t),
    );
    if (!tracks.length) return null;
    const track = tracks.find((t) => t.mode === 'showing') || tracks[0];
    if (track.mode === 'disabled') track.mode = 'hidden';
    for (let i = 0; i < 50 && !(track.cues && track.cues.length); i++) {
      await new Promise((r) => setTimeout(r, 200));
    }
    if (!track.cues || !track.cues.length) return null;
    return Array.from(track.cues).map((c) => ({
      startMs: c.startTime * 1000,
      text: String(c.text || '').replace(/<[^>]*>/g, ''),
    }));
  }

  // On YouTube itself the caption tracks are listed in the page's player data; their
  // timed text comes from the same site. Only the player data of this video counts.
  async function playerCues(videoId) {
    const data = Player.playerData(scriptTexts(), videoId);
    if (!data || !data.tracks.length) return null;
    const track = data.tracks.find((t) => t.kind !== 'asr') || data.tracks[0];
    const url = new URL(track.baseUrl, location.href);
    url.searchParams.set('fmt', 'json3');
    const response = await fetch(url, { credentials: 'same-origin' });
    if (!response.ok) return null;
    const body = await response.json();
    return (body.events || [])
      .filter((e) => Array.isArray(e.segs))
      .map((e) => ({ startMs: e.tStartMs || 0, text: e.segs.map((s) => s.utf8 || '').join('') }));
  }

  async function sendTranscript(current) {
    current.transcriptSent = true;
    let cues = null;
    try {
      cues = (await trackCues(current.videoId)) || (await playerCues(current.videoId));
    } catch {
      cues = null;
    }
    if (!cues || !cues.length || session !== current) return;
    const payload = Events.transcriptPayload(cues, []);
    if (!payload.cues.length) return;
    await send({
      type: 'page.observed',
      kind: 'video.transcript',
      epoch: current.epoch,
      source: Events.videoSource(current.videoId, titleOf(current.videoId, current.title)),
      payload,
    });
  }

  // --- the page --------------------------------------------------------------------------

  function attach(element) {
    if (element === video) return;
    video = element;
    for (const name of ['play', 'playing', 'timeupdate', 'ratechange']) video.addEventListener(name, sample);
    video.addEventListener('pause', () => report('pause'));
    video.addEventListener('seeking', () => {
      if (session) session.tracker.cut();
    });
    video.addEventListener('seeked', () => {
      sample();
      report('seek');
    });
    video.addEventListener('ended', () => report('ended'));
    video.addEventListener('emptied', () => session && session.tracker.cut());
  }

  async function follow() {
    const videoId = Pages.youtubeVideoId(location.href);
    if (session && session.videoId !== videoId) {
      await report('navigate');
      session = null;
    }
    const element = document.querySelector('video');
    if (element) attach(element);
    if (videoId && !session) await begin(videoId);
    sample();
  }

  document.addEventListener('yt-navigate-finish', follow);
  window.addEventListener('popstate', follow);
  document.addEventListener('visibilitychange', () => {
    sample();
    if (!visible()) report('hidden');
  });
  window.addEventListener('pagehide', () => report('pagehide'));
  setInterval(follow, SAMPLE_EVERY_MS);
  setInterval(() => report('interval'), REPORT_EVERY_MS);
  follow();
})();
