// The popup: whether memory is on, what is remembered on this page's site, the choice
// to remember or forget the site, and what memory already knows of the page.
'use strict';

const $ = (id) => document.getElementById(id);
const api = globalThis.BrellBrowser.api;
let tab = null;
let status = null;

function ask(message) {
  return api.runtime.sendMessage(message);
}

function seconds(n) {
  if (n < 60) return n + ' s';
  const m = Math.floor(n / 60);
  return m < 60 ? m + ' min' : Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
}

function describeSeen(seen) {
  if (!seen || seen.type !== 'seen') return '';
  if (!seen.known) return seen.reason ? '' : 'Memory has no earlier visit to this page.';
  const parts = [];
  if (seen.kind === 'video') {
    parts.push('Watched ' + seconds(seen.watchedSeconds));
    if (seen.playedSeconds) parts.push('played in the background ' + seconds(seen.playedSeconds));
  } else {
    parts.push('Read for ' + seconds(seen.readSeconds));
    if (seen.sectionsRead) parts.push(seen.sectionsRead + (seen.sectionsRead === 1 ? ' section' : ' sections'));
  }
  if (seen.quotes) parts.push(seen.quotes + (seen.quotes === 1 ? ' quote' : ' quotes') + ' on the board');
  const last = seen.lastSeenAt ? new Date(seen.lastSeenAt).toLocaleDateString('en-GB') : null;
  return 'Seen before: ' + parts.join(', ') + (last ? ' (last ' + last + ').' : '.');
}

// Why a page is not kept, in the person's words.
const SKIPPED = {
  http: 'BRELL keeps only secure (https) pages: nothing on this page is kept.',
  sensitive: 'Sign-in, account, payment, message and settings pages are never kept.',
  shorts: 'YouTube Shorts are not kept: only videos on YouTube watch pages are.',
  embed: 'Videos embedded in other pages are not kept: open the video on YouTube to keep it.',
  youtube_other: 'Only videos on YouTube watch pages are kept; this YouTube page is not.',
  browser: 'The browser’s own pages and files are never kept.',
};

// Both sides of consent, in one sentence: whether BRELL keeps the site, and whether the
// browser lets the extension read it.
function consentLine(page) {
  const brell = page.approved ? 'BRELL keeps this site' : 'BRELL does not keep this site';
  const browser = page.granted ? 'the browser lets BRELL Memory read it' : 'the browser has not allowed BRELL Memory to read it';
  return 'Consent here: ' + brell + '; ' + browser + '.';
}

function render() {
  const s = status.state;
  $('memory').textContent = !s
    ? 'The memory’s state is not known yet.'
    : !s.enabled
      ? 'Memory is off. Switch it on in BRELL.'
      : s.paused
        ? 'Memory is paused: nothing is remembered.'
        : 'Memory is on' + (s.youtube ? ', YouTube videos included.' : '; YouTube videos are not remembered.');
  // Pause and resume while memory is on; switching memory on or off stays in BRELL.
  $('pause').hidden = !status.connected || !s || !s.enabled;
  $('pause').textContent = s && s.paused ? 'Resume memory' : 'Pause memory';
  const host = $('host');
  host.hidden = status.connected;
  if (!status.connected) {
    host.textContent =
      'BRELL cannot be reached' + (status.hostError ? ' (' + status.hostError + ')' : '') + '. ' +
      (status.queued ? status.queued + ' observations wait and will be sent when it is back. ' : '') +
      'Run “brell install” and check “brell doctor”.';
  }
  if (status.dropped) {
    host.hidden = false;
    host.textContent += ' ' + status.dropped + ' observations could not be kept.';
  }
  const page = status.page;
  $('page').hidden = !page || page.kind === 'other';
  $('skip').hidden = !page || !page.skip;
  if (page && page.skip) $('skip').textContent = SKIPPED[page.skip] || SKIPPED.browser;
  if (!page) return;
  const article = page.kind === 'article';
  const on = Boolean(s && s.enabled);
  const waiting = (status.consentWaiting || []).find((c) => c.origin === page.origin);
  const readable = page.approved && page.granted;
  // "Remember" while either side is missing: the browser's prompt, then BRELL's approval.
  $('remember').hidden = !article || readable || !on;
  $('remember').textContent = page.approved ? 'Allow reading on this site' : 'Remember this site';
  $('forget').hidden = !article || !page.approved;
  // Offered on every article page, remembered or not: memory tells the extension nothing
  // of a site it does not keep, so only the host can say whether anything was kept there.
  $('forget-kept').hidden = !article || !status.connected || !$('confirm-forget').hidden;
  $('consent').hidden = !article;
  $('consent').textContent = article ? consentLine(page) : '';
  $('asks').hidden = $('remember').hidden || page.granted;
  $('asks').textContent =
    'Your browser will now ask to let BRELL Memory read and change pages on ' + page.origin + '. ' +
    'It only reads them: which sections you read, for how long, and their text if you allow it in BRELL. ' +
    'Nothing leaves this computer.';
  $('here').textContent =
    page.kind === 'video'
      ? 'A YouTube video.'
      : waiting
        ? 'BRELL is being told to ' + (waiting.type === 'approve' ? 'remember' : 'forget') + ' ' + page.origin + '.'
        : readable
          ? 'Articles on ' + page.origin + ' are remembered.'
          : page.approved
            ? 'BRELL approved ' + page.origin + ', but the browser has not yet allowed BRELL Memory to read there, so nothing is kept yet.'
            : 'Articles on ' + page.origin + ' are not remembered.';
  const note = status.consentNote;
  if (note && note.origin === page.origin && !page.approved) {
    $('message').textContent =
      note.error === 'memory_off'
        ? 'Memory was off when the browser allowed ' + note.origin + ': switch memory on in BRELL, then remember the site again.'
        : 'BRELL did not accept ' + note.origin + '.';
  }
  $('seen').textContent = describeSeen(page.seen);
}

async function refresh() {
  status = await ask({ type: 'popup.status', url: tab && tab.url });
  render();
}

$('remember').addEventListener('click', async () => {
  const origin = status.page.origin;
  // The browser's own prompt: without the site's permission nothing can be read there.
  // Chromium closes this popup as the prompt opens, so the background approves the
  // site with BRELL when the browser reports the grant; what follows runs only when the
  // popup stayed open (the site was already granted, or the browser kept the popup).
  const granted = await api.permissions.request({ origins: [origin + '/*'] });
  if (!granted) {
    $('message').textContent = 'The browser did not give access to ' + origin + ', so nothing is remembered there.';
    return;
  }
  const reply = await ask({ type: 'popup.approve', origin, tabId: tab.id });
  $('message').textContent =
    reply.error === 'memory_off'
      ? 'Memory is off: switch it on in BRELL first.'
      : reply.error || reply.type !== 'state'
        ? 'BRELL did not accept ' + origin + '.'
        : 'Articles on ' + origin + ' will be remembered.';
  await refresh();
});

$('forget').addEventListener('click', async () => {
  const origin = status.page.origin;
  await ask({ type: 'popup.revoke', origin });
  $('message').textContent = 'Articles on ' + origin + ' are no longer remembered; what was kept stays in BRELL.';
  await refresh();
});

$('pause').addEventListener('click', async () => {
  const paused = !(status.state && status.state.paused);
  const reply = await ask({ type: 'popup.pause', paused });
  $('message').textContent =
    reply.error === 'memory_off'
      ? 'Memory is off: switch it on in BRELL first.'
      : reply.error || reply.type !== 'state'
        ? 'BRELL could not ' + (paused ? 'pause' : 'resume') + ' memory' + (reply.reason ? ' (' + reply.reason + ')' : '') + '.'
        : paused
          ? 'Memory is paused: nothing is kept until you resume it.'
          : 'Memory is on again.';
  await refresh();
});

// Forgetting asks first, in the popup itself (a browser's own dialog does not show over
// an extension popup everywhere).
$('forget-kept').addEventListener('click', () => {
  const origin = status.page.origin;
  $('confirm-text').textContent =
    'Forget what BRELL kept from ' + origin + '? Its articles are hidden from searches, answers and assistants, ' +
    'and the site is no longer remembered. Nothing is deleted: “brell sources” lists them, to show them again ' +
    '(brell sources unmute) or delete them for good.';
  $('confirm-forget').hidden = false;
  $('forget-kept').hidden = true;
});

$('forget-kept-no').addEventListener('click', () => {
  $('confirm-forget').hidden = true;
  render();
});

$('forget-kept-yes').addEventListener('click', async () => {
  const origin = status.page.origin;
  $('confirm-forget').hidden = true;
  const reply = await ask({ type: 'popup.forget', origin });
  $('message').textContent =
    reply.error || reply.type !== 'state'
      ? 'BRELL did not forget ' + origin + '.'
      : reply.forgotten
        ? 'BRELL forgot ' + origin + ': ' + reply.forgotten + (reply.forgotten === 1 ? ' article is' : ' articles are') +
          ' hidden and nothing more is kept there.'
        : 'BRELL had nothing kept from ' + origin + ' to hide; nothing more is kept there.';
  await refresh();
});

(async () => {
  [tab] = await api.tabs.query({ active: true, currentWindow: true });
  await refresh();
  // Firefox drops a temporarily loaded add-on when it quits.
  if (globalThis.BrellBrowser.family === 'firefox' && api.management && api.management.getSelf) {
    try {
      const self = await api.management.getSelf();
      $('temporary').hidden = self.installType !== 'development';
    } catch {}
  }
})();
