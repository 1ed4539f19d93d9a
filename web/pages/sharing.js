// Sharing: what AI assistants may read, switch by switch and lane by lane, and what
// they read, as a timeline.
import { get, post } from '../api.js';
import { clear, el, shownDate, stored, toggle } from '../dom.js';

const switches = [
  ['enabled', 'enabled', 'Sharing', 'AI assistants on this computer may read what is shared below.'],
  ['memory', 'shareMemory', 'Memory', 'Passages of videos watched and articles read.'],
  ['visuals', 'shareVisuals', 'Visual sessions', 'The pictures of visual sessions (the starred ones, or a few spread across each).'],
  ['brells', 'shareBrells', 'Brells', 'Your brells and their current tasks.'],
  ['screen', 'shareScreen', 'Screen', 'Text read off the windows you had in front.'],
];
const lanes = [['links', 'Links lane'], ['notes', 'Notes lane'], ['evidence', 'Evidence lane']];

export async function render(main, say) {
  const share = await get('/api/share');
  clear(main);
  const settings = (share.status && share.status.settings) || {};
  const change = (name) => async (on, box) => {
    try {
      say((await post('/api/share/switch', { name, on })).message);
    } catch (error) {
      box.checked = !on;
      say(error.message, true);
    }
  };
  const section = el('section', { class: 'card switches' }, el('h3', {}, 'What assistants may read'));
  for (const [name, key, label, meaning] of switches) section.appendChild(toggle(label, settings[key], meaning, change(name), name));
  const shared = settings.lanes || [];
  for (const [lane, label] of lanes) section.appendChild(toggle(label, shared.includes(lane), 'Cards of this lane that are not private.', change(lane), lane));
  const cards = share.status && share.status.cards;
  if (cards) section.appendChild(el('p', {}, `Assistants can read ${cards.shared} of ${cards.total} cards on the board.`));
  const log = el('ol', { class: 'timeline reads' });
  for (const read of Array.isArray(share.log) ? share.log : []) {
    log.appendChild(el('li', {}, el('time', {}, shownDate(read.at)), ' ', el('strong', {}, stored(read.tool || '')), ' ', stored(read.detail || ''), ` (${read.itemCount ?? 0} items)`));
  }
  main.append(el('h2', {}, 'Sharing'), section, el('h3', {}, 'What assistants read'), log.childElementCount ? log : el('p', {}, 'No assistant has read anything from BRELL yet.'));
}
