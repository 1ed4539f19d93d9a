// What the host may be told and how: the consent rules read from its state reply, and
// the ingest messages built from what a page observed. Pure; the caller passes the clock
// and the id maker.
(function (root) {
  'use strict';
  const Pages = typeof require === 'function' ? require('./pages.js') : root.BrellPages;

  const LOCATOR = /^[A-Za-z0-9:._#=/-]{1,200}$/;
  const MAX_ANCHORS = 20;
  const MAX_BLOCKS = 400;
  const MAX_ARTICLE_CHARS = 20000;
  const MAX_CUES = 6000;
  const MAX_CUE_CHARS = 2000;
  const MAX_TRANSCRIPT_CHARS = 400000;
  // The host measures bytes: a session message may take 131,072 bytes of JSON, and no
  // message more than the 1 MiB frame. The browser writes the frame itself and may
  // escape a few characters more than JSON.stringify does, so some room is kept.
  const MAX_SESSION_BYTES = 131072;
  const MAX_FRAME_BYTES = 1048576;
  const ROOM_BYTES = 2048;

  function capturing(state) {
    return Boolean(state && state.enabled && !state.paused);
  }

  function mayCaptureVideo(state) {
    return capturing(state) && state.youtube === true;
  }

  // The approved origin's entry ({origin, indexText}) when articles there may be kept.
  function approvedOrigin(state, origin) {
    if (!capturing(state) || !Array.isArray(state.origins)) return null;
    return state.origins.find((o) => o.origin === origin) || null;
  }

  // The least viewing time worth keeping: a session is sent only from the moment it has
  // passed it (the host refuses a new session below it anyway).
  function passesThreshold(kind, payload, state) {
    if (kind === 'video.session_delta') {
      return Math.max(payload.activeWallMs || 0, payload.playedWallMs || 0) >= (state.minVideoWallMs || 0);
    }
    if (kind === 'article.session_delta') return (payload.activeWallMs || 0) >= (state.minArticleWallMs || 0);
    return true;
  }

  function oneLine(text, max) {
    if (typeof text !== 'string') return '';
    return text.split(/\s+/).filter(Boolean).join(' ').slice(0, max);
  }

  function videoTitle(pageTitle) {
    return oneLine(String(pageTitle || '').replace(/\s*-\s*YouTube\s*$/, ''), 300);
  }

  function videoSource(videoId, pageTitle) {
    const source = { id: 'youtube:' + videoId, url: Pages.watchUrl(videoId) };
    const title = videoTitle(pageTitle);
    if (title) source.title = title;
    return source;
  }

  function articleSource(pageUrl, pageTitle) {
    const address = Pages.articleAddress(pageUrl);
    if (!address) return null;
    const source = { id: 'article:' + address, url: address };
    const title = oneLine(pageTitle, 300);
    if (title) source.title = title;
    return source;
  }

  // anchors: [{locator, label}]; blocks: [{locator, text, heading?}] or null when the
  // origin keeps visits only.
  function articlePayload({ sessionId, activeWallMs, anchors, blocks }) {
    const payload = { sessionId, activeWallMs: Math.round(activeWallMs), anchors: cleanAnchors(anchors) };
    if (blocks) payload.extraction = { blocks: cleanBlocks(blocks) };
    return payload;
  }

  function cleanAnchors(anchors) {
    const out = [];
    const seen = new Set();
    for (const a of anchors || []) {
      const label = oneLine(a && a.label, 160);
      if (!a || !LOCATOR.test(a.locator) || !label || seen.has(a.locator)) continue;
      seen.add(a.locator);
      out.push({ locator: a.locator, label });
      if (out.length === MAX_ANCHORS) break;
    }
    return out;
  }

  function cleanBlocks(blocks) {
    const out = [];
    let total = 0;
    for (const b of blocks || []) {
      if (!b || !LOCATOR.test(b.locator)) continue;
      const text = String(b.text || '').trim();
      if (!text) continue;
      if (total + text.length > MAX_ARTICLE_CHARS || out.length === MAX_BLOCKS) break;
      total += text.length;
      const block = { locator: b.locator, text };
      const heading = oneLine(b.heading, 200);
      if (heading) block.heading = heading;
      out.push(block);
    }
    return out;
  }

  // cues: [{startMs, text}] in any order; chapters: [{startMs, title}].
  function transcriptPayload(cues, chapters) {
    const sorted = (cues || [])
      .map((c) => [Math.max(0, Math.round(c.startMs)), String(c.text || '').trim().slice(0, MAX_CUE_CHARS)])
      .filter(([start, text]) => Number.isFinite(start) && start <= 86400000 && text)
      .sort((a, b) => a[0] - b[0]);
    const out = [];
    let total = 0;
    for (const cue of sorted) {
      if (out.length === MAX_CUES || total + cue[1].length > MAX_TRANSCRIPT_CHARS) break;
      total += cue[1].length;
      out.push(cue);
    }
    const payload = { cues: out };
    const kept = (chapters || [])
      .map((c) => [Math.max(0, Math.round(c.startMs)), oneLine(c.title, 120)])
      .filter(([start, title]) => Number.isFinite(start) && title);
    if (kept.length) payload.chapters = kept;
    return payload;
  }

  // The bytes of `value` as JSON in UTF-8, counting each character the browser may write
  // as an escape ("<", ">", "&", "=", U+2028, U+2029) at the escape's six bytes.
  function jsonBytes(value) {
    const text = JSON.stringify(value);
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 0x3c || c === 0x3e || c === 0x26 || c === 0x3d || c === 0x2028 || c === 0x2029) bytes += 6;
      else if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        bytes += 4; // a surrogate pair: one four-byte character
        i += 1;
      } else bytes += 3;
    }
    return bytes;
  }

  // The most items of `list` (a prefix) for which `fits(prefix)` holds, by halving.
  function longestPrefix(list, fits) {
    if (fits(list)) return list;
    let low = 0; // fits
    let high = list.length; // does not fit
    while (high - low > 1) {
      const mid = (low + high) >> 1;
      if (fits(list.slice(0, mid))) low = mid;
      else high = mid;
    }
    return list.slice(0, low);
  }

  // The ingest message made to fit the host's byte limits, so that an ordinary page is
  // never refused whole: an article keeps the leading text blocks that fit, a transcript
  // the leading whole cues that fit. Null when even that cannot fit (the message is not
  // worth sending).
  function fitted(message) {
    const limit = (message.kind === 'video.transcript' ? MAX_FRAME_BYTES : MAX_SESSION_BYTES) - ROOM_BYTES;
    if (jsonBytes(message) <= limit) return message;
    const payload = message.payload || {};
    const withPayload = (changed) => ({ ...message, payload: { ...payload, ...changed } });
    if (message.kind === 'article.session_delta' && payload.extraction && Array.isArray(payload.extraction.blocks)) {
      const blocks = longestPrefix(payload.extraction.blocks, (b) => jsonBytes(withPayload({ extraction: { blocks: b } })) <= limit);
      const result = withPayload({ extraction: { blocks } });
      return jsonBytes(result) <= limit ? result : null;
    }
    if (message.kind === 'video.transcript' && Array.isArray(payload.cues)) {
      const cues = longestPrefix(payload.cues, (c) => jsonBytes(withPayload({ cues: c })) <= limit);
      return cues.length ? withPayload({ cues }) : null;
    }
    return null;
  }

  // The envelope: a fresh id, the epoch the observation was made under, and when.
  function ingest(kind, captureEpoch, source, payload, { nowMs, newId }) {
    return {
      version: 1,
      type: 'ingest',
      eventId: newId(),
      captureEpoch,
      observedAt: new Date(nowMs).toISOString(),
      kind,
      source,
      payload,
    };
  }

  const api = {
    LOCATOR,
    capturing,
    mayCaptureVideo,
    approvedOrigin,
    passesThreshold,
    videoTitle,
    videoSource,
    articleSource,
    articlePayload,
    transcriptPayload,
    ingest,
    jsonBytes,
    fitted,
    MAX_SESSION_BYTES,
    MAX_FRAME_BYTES,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.BrellEvents = api;
})(globalThis);
