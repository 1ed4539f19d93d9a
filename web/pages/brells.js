// Brells: the projects with their tasks, each one's next suggestion with its evidence
// passages side by side, and the feedback choices.
import { get, post } from '../api.js';
import { clear, el, outLink, stored } from '../dom.js';

const reasons = [['useful', 'Useful'], ['saved', 'Save'], ['known', 'Knew it'], ['not_relevant', 'Not relevant'], ['wrong_project', 'Wrong brell'], ['dismissed', 'Dismiss']];

export async function render(main, say) {
  const brells = await get('/api/brells');
  clear(main);
  main.appendChild(el('h2', {}, 'Brells'));
  if (!brells.length) {
    main.appendChild(el('p', {}, 'You have no brells yet; add one with: brell brells add NAME'));
    return;
  }
  for (const brell of brells) {
    const section = el('section', { class: 'card brell' }, el('h3', {}, stored(brell.name), brell.archived ? ' (archived)' : '', brell.muted ? ' (muted)' : ''),
      brell.keywords?.length ? el('p', {}, 'Key words: ', ...brell.keywords.flatMap((word, i) => (i ? [', ', stored(word)] : [stored(word)]))) : null,
      el('p', {}, brell.task ? ['Task: ', stored(brell.task.title), brell.task.status !== 'active' ? ` (${brell.task.status})` : ''] : 'No task yet.'));
    main.appendChild(section);
    const insights = await get(`/api/brells/${brell.id}/insights`).catch(() => []);
    const next = insights.find((i) => i.status === 'new' || i.status === 'shown') || insights[0];
    if (!next) {
      section.appendChild(el('p', { class: 'empty' }, 'No suggestion yet; prepare one with: brell insights prepare ', String(brell.id)));
      continue;
    }
    const evidence = el('div', { class: 'evidence' });
    for (const e of next.evidence || []) {
      evidence.appendChild(el('div', { class: 'passage' }, el('strong', {}, stored(e.label)), e.claim ? el('p', {}, stored(e.claim)) : null, outLink(e.openURL, 'Open')));
    }
    section.append(el('h4', {}, stored(next.title)), el('p', {}, stored(next.whyNow)), el('p', {}, 'Next step: ', stored(next.nextStep)), evidence,
      el('div', { class: 'actions' }, reasons.map(([raw, title]) => el('button', {
        type: 'button',
        onclick: async () => {
          try {
            say((await post('/api/brells/feedback', { id: next.id, reason: raw })).message);
            await render(main, say);
          } catch (error) {
            say(error.message, true);
          }
        },
      }, title))));
  }
}
