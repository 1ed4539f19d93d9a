// Sources: the remembered videos and articles with their kind, title, time, muted and
// kept marks; mute, unmute, keep, unpin, rename, delete (asked twice); retention, purge
// (asked twice) and backup.
import { get, post, postSlow } from '../api.js';
import { clear, confirmButton, el, outLink, shownDate } from '../dom.js';

export async function render(main, say) {
  const [sources, status] = await Promise.all([get('/api/sources'), get('/api/status')]);
  clear(main);
  const run = async (path, body, after) => {
    try {
      say((await post(path, body)).message);
      if (after !== false) await render(main, say);
    } catch (error) {
      say(error.message, true);
    }
  };
  const rows = el('tbody');
  for (const source of sources) {
    const title = el('input', { type: 'text', value: source.title, 'aria-label': 'New title' });
    rows.appendChild(el('tr', { 'data-id': source.id, class: source.muted ? 'muted' : '' },
      el('td', { 'data-label': 'Kind' }, source.kind),
      el('td', { 'data-label': 'Title' }, outLink(source.url, source.title), source.muted ? ' (muted)' : '', source.kept ? ' (kept)' : ''),
      el('td', { 'data-label': 'Last seen' }, shownDate(source.lastSeen)),
      el('td', { class: 'actions' },
        el('button', { type: 'button', onclick: () => run(source.muted ? '/api/sources/unmute' : '/api/sources/mute', { id: source.id }) }, source.muted ? 'Unmute' : 'Mute'),
        el('button', { type: 'button', onclick: () => run('/api/sources/keep', { id: source.id, keep: !source.pinned }) }, source.pinned ? 'Unpin' : 'Keep'),
        title, el('button', { type: 'button', onclick: () => run('/api/sources/rename', { id: source.id, title: title.value }) }, 'Rename'),
        confirmButton('Delete', 'Delete it and its passages? Press again', () => run('/api/sources/delete', { id: source.id })))));
  }
  const forever = Boolean(status.memory && status.memory.keepsForever);
  const days = forever ? 'forever' : (status.memory && status.memory.retentionDays) || 30;
  const retention = el('select', { id: 'retention', 'aria-label': 'Keep what memory saw for' },
    [7, 30, 90, 'forever'].map((d) => el('option', { value: d, selected: d === days }, d === 'forever' ? 'ever, until I delete it' : `${d} days`)));
  retention.addEventListener('change', () => run('/api/memory/retention', { days: retention.value === 'forever' ? 'forever' : Number(retention.value) }));
  const folder = el('input', { type: 'text', id: 'backup-folder', placeholder: '/home/you/BRELL backup', 'aria-label': 'A new folder for the backup' });
  const backup = el('button', { type: 'button' }, 'Back up');
  backup.addEventListener('click', async () => {
    backup.disabled = true;
    say('Backing up… (the page stays usable meanwhile)');
    try {
      const done = await postSlow('/api/memory/backup', { folder: folder.value }, {
        onStep: (step, seconds) => say(`Backing up: ${step}… ${seconds} s (the page stays usable meanwhile)`),
      });
      say(done.message);
    } catch (error) {
      say(error.message, true);
    }
    backup.disabled = false;
  });
  main.append(el('h2', {}, 'Sources'),
    sources.length ? el('table', { class: 'sources' }, el('thead', {}, el('tr', {}, ['Kind', 'Title', 'Last seen', ''].map((h) => el('th', {}, h)))), rows)
      : el('p', { class: 'empty' }, 'Memory keeps no videos or articles yet.'),
    el('section', { class: 'card' }, el('h3', {}, 'Keeping and forgetting'),
      el('p', {}, el('label', { for: 'retention' }, 'Memory keeps what it saw for '), retention, '.'),
      forever ? el('p', {}, 'Nothing is forgotten on a schedule; delete what you no longer want.') : el('p', {}, confirmButton(`Forget what is older than ${days} days now`, 'Forget it for good? Press again', () => run('/api/memory/purge', {}))),
      el('p', {}, el('label', { for: 'backup-folder' }, 'Back up the memory into a new folder: '), folder, ' ', backup)));
}
