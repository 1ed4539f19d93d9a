// Home: the setup checklist, the switches with what each means, the counts, the
// companion's last connection and what doctor finds.
import { get } from '../api.js';
import { clear, el, shownDate, stored, toggle } from '../dom.js';

// A setup step's state in words.
const stateWords = { done: 'done', current: 'do this now', toDo: 'still to do', unknown: 'BRELL can’t tell from here' };

export async function render(main) {
  const status = await get('/api/status');
  clear(main);
  const memory = status.memory || {};
  const doctor = status.doctor || {};
  const setup = status.setup || {};
  const ai = status.ai || {};
  const share = (status.share && status.share.settings) || {};
  main.appendChild(el('h2', {}, 'Home'));

  const switches = el('section', { class: 'card' }, el('h3', {}, 'Switches'),
    toggle('Memory', memory.enabled && !memory.paused, 'Remembers what you watch and read through the companion extension (brell memory on).'),
    toggle('YouTube', memory.youtube, 'Remembers the parts of YouTube videos you play (brell memory youtube on).'),
    toggle('Screen', memory.screen, 'Keeps the text of the window in front (brell screen on).'),
    toggle('AI', ai.choice && ai.choice !== 'off', `Explains and answers with ${ai.choice || 'no provider'} when you ask (brell ai use PROVIDER).`),
    toggle('Sharing', share.enabled, 'Lets AI assistants on this computer read what you share (see Sharing).'));
  switches.appendChild(el('p', { class: 'meaning' }, 'These are set in a terminal with the commands named; Sharing’s switches can be turned on its page.'));
  main.appendChild(switches);

  const steps = el('ol', { class: 'steps' });
  for (const step of setup.steps || []) {
    steps.appendChild(el('li', { class: `step ${step.state}` }, step.title, step.optional ? ' (optional)' : '', ` — ${stateWords[step.state] || step.state}`));
  }
  main.appendChild(el('section', { class: 'card' }, el('h3', {}, 'Setup'), steps, setup.next ? el('p', {}, setup.next) : null));

  const figures = doctor.memory || {};
  const companion = doctor.companion || {};
  main.appendChild(el('section', { class: 'card' }, el('h3', {}, 'Memory'),
    el('p', {}, `${figures.sources ?? 0} sources, ${figures.chunks ?? 0} passages; ${memory.keepsForever ? 'kept until you delete them' : `kept for ${figures.retentionDays ?? memory.retentionDays} days`}.`),
    el('p', {}, 'Companion: ', companion.lastHeard ? `last heard ${shownDate(companion.lastHeard)}${companion.talking ? ' (connected)' : ''}` : 'never connected'),
    el('p', {}, `Board: ${doctor.board && doctor.board.items !== undefined ? doctor.board.items + ' cards' : 'unreadable'}`)));

  const problems = [];
  if (doctor.board && doctor.board.error) problems.push(`The board can't be read: ${doctor.board.error}`);
  if (doctor.host && doctor.host.error) problems.push(doctor.host.error);
  for (const manifest of (doctor.host && doctor.host.manifests) || []) {
    if (manifest.status !== 'current') problems.push(`${manifest.browser}: ${manifest.description}`);
  }
  if (memory.fullTextSearch === false) problems.push('Full-text search is not available in this SQLite.');
  main.appendChild(el('section', { class: 'card' }, el('h3', {}, 'Problems doctor finds'),
    problems.length ? el('ul', {}, problems.map((p) => el('li', {}, stored(p)))) : el('p', {}, 'None.')));
}
