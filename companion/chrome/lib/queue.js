// The events waiting for the host. An event stays until the host has acknowledged it;
// a temporary failure resends the same event later; an event captured under an epoch
// the host no longer holds is dropped, never stamped again with the new one (that would
// store what the user has just withdrawn consent for). Pure: every operation returns a
// new queue and what happened.
(function (root) {
  'use strict';

  const LIMIT = 400;
  const FIRST_BACKOFF_MS = 1000;
  const MAX_BACKOFF_MS = 5 * 60 * 1000;
  // The host refuses events observed more than a day ago; give up a little before.
  const MAX_AGE_MS = 23 * 3600 * 1000;
  const MAX_ANCHORS = 20;

  function backoffMs(attempts) {
    return Math.min(MAX_BACKOFF_MS, FIRST_BACKOFF_MS * 2 ** Math.max(0, attempts - 1));
  }

  function sameStream(a, b) {
    if (a.kind !== b.kind || a.captureEpoch !== b.captureEpoch) return false;
    if (a.kind === 'video.transcript') return a.source.id === b.source.id;
    return a.payload.sessionId === b.payload.sessionId;
  }

  // A session delta carries running totals and every range of its session, so it
  // supersedes a queued delta of the same session. An article delta names at most 20
  // sections, those not yet sent: the one it replaces passes its sections on, and when
  // together they are more than one delta may name, the oldest queued deltas stay as
  // they are until the rest fits — no section seen is ever dropped.
  function enqueue(queue, event, limit = LIMIT) {
    const same = queue.filter((entry) => sameStream(entry.event, event));
    let next = event;
    let stay = new Set();
    if (event.kind === 'article.session_delta' && same.length) {
      let rest = [];
      const seen = new Set();
      for (const a of same.flatMap((entry) => entry.event.payload.anchors || []).concat(event.payload.anchors || [])) {
        if (seen.has(a.locator)) continue;
        seen.add(a.locator);
        rest.push(a);
      }
      for (const entry of same) {
        if (rest.length <= MAX_ANCHORS) break;
        stay.add(entry);
        const covered = new Set((entry.event.payload.anchors || []).map((a) => a.locator));
        rest = rest.filter((a) => !covered.has(a.locator));
      }
      next = { ...event, payload: { ...event.payload, anchors: rest.slice(0, MAX_ANCHORS) } };
    }
    const kept = queue.filter((entry) => !sameStream(entry.event, event) || stay.has(entry));
    kept.push({ event: next, attempts: 0, nextAt: 0 });
    const dropped = Math.max(0, kept.length - limit);
    return { queue: kept.slice(dropped), dropped };
  }

  // Only events captured under `epoch` may still be sent.
  function keepEpoch(queue, epoch) {
    const kept = queue.filter((entry) => entry.event.captureEpoch === epoch);
    return { queue: kept, dropped: queue.length - kept.length };
  }

  function expire(queue, nowMs) {
    const kept = queue.filter((entry) => nowMs - Date.parse(entry.event.observedAt) < MAX_AGE_MS);
    return { queue: kept, dropped: queue.length - kept.length };
  }

  // The first event due to be sent, or null; `waitMs` is how long until one is.
  function next(queue, nowMs) {
    let waitMs = null;
    for (const entry of queue) {
      if (entry.nextAt <= nowMs) return { entry, waitMs: 0 };
      waitMs = waitMs === null ? entry.nextAt - nowMs : Math.min(waitMs, entry.nextAt - nowMs);
    }
    return { entry: null, waitMs };
  }

  // What the host's reply to the event `eventId` means for the queue.
  // outcome: 'stored' | 'refused' | 'retry' | 'stale'; refreshState: read the state again.
  function applyReply(queue, eventId, reply, nowMs) {
    const index = queue.findIndex((entry) => entry.event.eventId === eventId);
    const without = queue.filter((_, i) => i !== index);
    const status = reply && reply.status;
    const isAck = reply && reply.type === 'ack';
    if (isAck && (status === 'accepted' || status === 'duplicate')) {
      return { queue: without, outcome: 'stored', refreshState: false };
    }
    if (isAck && status === 'stale_epoch') return { queue: without, outcome: 'stale', refreshState: true };
    if (isAck && status === 'disabled') return { queue: without, outcome: 'refused', refreshState: true };
    if (status === 'retry') {
      if (index < 0) return { queue, outcome: 'retry', refreshState: false };
      const entry = queue[index];
      const attempts = entry.attempts + 1;
      const updated = { ...entry, attempts, nextAt: nowMs + backoffMs(attempts) };
      return { queue: queue.map((e, i) => (i === index ? updated : e)), outcome: 'retry', refreshState: false };
    }
    // Malformed for the host: sending it again cannot help.
    return { queue: without, outcome: 'refused', refreshState: false };
  }

  const api = { LIMIT, MAX_AGE_MS, backoffMs, enqueue, keepEpoch, expire, next, applyReply };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.BrellQueue = api;
})(globalThis);
