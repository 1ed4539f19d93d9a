// Board: the three lanes of cards with their quote, source, note and private mark; add
// a note, move, mark private, delete (asked twice), search; the Markdown brief shown and
// downloaded.
import { get, post } from '../api.js';
import { clear, confirmButton, el, outLink, shownDate, stored } from '../dom.js';
import { renderMarkdown } from '../markdown.js';

const lanes = [['links', 'Links'], ['notes', 'Notes'], ['evidence', 'Evidence']];

function cardView(card, refresh, say) {
  const capture = card.capture || {};
  const source = capture.source || {};
  const act = (path, body) => async () => {
    try {
      say((await post(path, { id: card.id, ...body })).message);
      await refresh();
    } catch (error) {
      say(error.message, true);
    }
  };
  const noteInput = el('input', { type: 'text', placeholder: 'Your note', 'aria-label': 'Your note', value: card.note && card.note.mode !== 'ai' ? card.note.explanation : '' });
  const move = el('select', { 'aria-label': 'Move to lane' }, lanes.map(([raw, title]) => el('option', { value: raw, selected: raw === card.lane }, title)));
  move.addEventListener('change', () => act('/api/board/move', { lane: move.value })());
  const hidden = Boolean(card.hiddenFromAssistants);
  return el('li', { class: 'card board-card', 'data-id': card.id },
    capture.kind === 'quote' ? el('blockquote', {}, stored(capture.text)) : el('p', {}, outLink(capture.targetURL || '#', capture.targetTitle || capture.targetURL || '')),
    el('p', { class: 'source' }, source.url ? outLink(source.url, source.title || source.url) : stored(source.title), ` · ${shownDate(capture.capturedAt)}`),
    card.note ? el('p', { class: 'note' }, card.note.mode === 'ai' ? el('span', { class: 'label' }, 'AI', card.note.provider ? ' · ' : '', card.note.provider ? stored(card.note.provider) : null) : el('span', { class: 'label' }, 'Note'), ' ', stored(card.note.explanation),
      card.note.caveat ? el('span', { class: 'caveat' }, ' (', stored(card.note.caveat), ')') : null) : null,
    hidden ? el('p', { class: 'private' }, 'Private: AI assistants never read it') : null,
    el('div', { class: 'actions' },
      noteInput, el('button', { type: 'button', onclick: () => act('/api/board/note', { text: noteInput.value })() }, 'Save note'),
      move,
      el('button', { type: 'button', onclick: act('/api/board/private', { private: !hidden }) }, hidden ? 'Share again' : 'Mark private'),
      confirmButton('Delete', 'Delete this card? Press again', act('/api/board/delete', {}))));
}

export async function render(main, say) {
  clear(main);
  const search = el('input', { type: 'search', id: 'board-q', placeholder: 'Find cards (all words)', 'aria-label': 'Find cards' });
  const lanesView = el('div', { class: 'lanes' });
  const brief = el('div', { class: 'brief-box' });
  let file = null;
  const refresh = async () => {
    const q = search.value.trim();
    const cards = q ? await get('/api/board/search', { q }) : await get('/api/board');
    clear(lanesView);
    for (const [raw, title] of lanes) {
      const list = el('ul', { class: 'lane-cards' });
      for (const card of cards.filter((c) => c.lane === raw)) list.appendChild(cardView(card, refresh, say));
      lanesView.appendChild(el('section', { class: 'lane', 'data-lane': raw }, el('h3', {}, title),
        list.childElementCount ? list : el('p', { class: 'empty' }, q ? 'No card of this lane holds those words.' : 'No cards in this lane yet.')));
    }
  };
  const showBrief = async () => {
    clear(brief).appendChild(el('p', { class: 'loading' }, 'Loading…'));
    const markdown = await get('/api/board/brief');
    // The file is made here from the text already fetched: a link to the API could not
    // carry the token.
    if (file) URL.revokeObjectURL(file);
    file = URL.createObjectURL(new Blob([markdown], { type: 'text/markdown' }));
    clear(brief).append(el('a', { href: file, download: 'brell-brief.md', class: 'download' }, 'Download the brief (Markdown)'), renderMarkdown(markdown));
  };
  const form = el('form', { class: 'search' }, search, el('button', { type: 'submit' }, 'Find'));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    refresh().catch((error) => say(error.message, true));
  });
  main.append(el('h2', {}, 'Board'), form, lanesView, el('h3', {}, 'Research brief'),
    el('button', { type: 'button', onclick: () => showBrief().catch((e) => say(e.message, true)) }, 'Show the brief'), brief);
  await refresh();
}
