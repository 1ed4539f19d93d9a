// Sources: the remembered videos and articles with their kind, title, time and muted
// mark; mute, unmute, rename, delete; retention, purge and backup.
import { get, post } from '../api.js';
import { clear, el, outLink, shownDate } from '../dom.js';

export async function render(main, say) {
  const [sources, status] = await Promise.all([get('/api/sources'), get('/api/status')]);
  clear(main);
  const run = async (path, body) => {
    try {
      say((await post(path, body)).message);
      await render(main, say);
    } catch (error) {
      say(error.message, true);
    }
  };
  const rows = el('tbody');
  for (const source of sources) {
    const title = el('input', { type: 'text', value: source.title, 'aria-label': 'Title' });
    rows.appendChild(el('tr', { 'data-id': source.id, class: source.muted ? 'muted' : '' },
      el('td', {}, source.kind),
      el('td', {}, outLink(source.url, source.title), source.muted ? ' (muted)' : ''),
      el('td', {}, shownDate(source.lastSeen)),
      el('td', { class: 'actions' },
        el('button', { onclick: () => run(source.muted ? '/api/sources/unmute' : '/api/sources/mute', { id: source.id }) }, source.muted ? 'Unmute' : 'Mute'),
        title, el('button', { onclick: () => run('/api/sources/rename', { id: source.id, title: title.value }) }, 'Rename'),
        el('button', { class: 'danger', onclick: () => run('/api/sources/delete', { id: source.id }) }, 'Delete'))));
  }
  const days = (status.memory && status.memory.retentionDays) || 30;
  const retention = el('select', { 'aria-label': 'Retention' }, [7, 30, 90].map((d) => el('option', { value: d, selected: d === days }, `${d} days`)));
  retention.addEventListener('change', () => run('/api/memory/retention', { days: Number(retention.value) }));
  const folder = el('input', { type: 'text', placeholder: 'A new folder for the backup' });
  main.append(el('h2', {}, 'Sources'),
    sources.length ? el('table', { class: 'sources' }, el('thead', {}, el('tr', {}, ['Kind', 'Title', 'Last seen', ''].map((h) => el('th', {}, h)))), rows)
      : el('p', {}, 'Memory keeps no videos or articles.'),
    el('section', { class: 'card' }, el('h3', {}, 'Keeping and forgetting'),
      el('p', {}, 'Memory keeps what it saw for ', retention, '.'),
      el('button', { onclick: () => run('/api/memory/purge', {}) }, 'Forget what is older now'),
      el('p', {}, folder, el('button', { onclick: () => run('/api/memory/backup', { folder: folder.value }) }, 'Back up'))));
}
