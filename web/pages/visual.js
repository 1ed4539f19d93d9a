// Screen and visual: a timeline of the remembered windows, coloured by topic group, and
// the visual sessions with their pictures (served by id from the Visual folder, fetched
// with the token and shown from object URLs), their stars and notes.
import { get, objectURL, post } from '../api.js';
import { clear, el, shownDate, stored } from '../dom.js';

// A colour per group name, the same on every visit.
function colour(name) {
  let hash = 0;
  for (const c of name || '') hash = (hash * 31 + c.codePointAt(0)) % 360;
  return `group-${hash % 12}`;
}

async function sessionView(summary, say) {
  const session = await get(`/api/visual/${summary.id}`);
  const pictures = el('div', { class: 'thumbnails' });
  for (const picture of session.pictures || []) {
    const src = `/api/visual/${session.id}/${picture.id}`;
    const star = el('button', {
      type: 'button',
      class: 'star',
      onclick: async () => {
        try {
          say((await post('/api/visual/star', { frame: picture.id, starred: !picture.starred })).message);
          picture.starred = !picture.starred;
          star.textContent = picture.starred ? '★ Starred' : '☆ Star';
        } catch (error) {
          say(error.message, true);
        }
      },
    }, picture.starred ? '★ Starred' : '☆ Star');
    const image = el('img', { alt: `Picture ${picture.id}`, 'data-src': src });
    const link = el('a', { class: 'thumbnail', target: '_blank' }, image);
    objectURL(src).then((url) => {
      image.src = url;
      link.href = url;
    }, () => {
      image.alt = `Picture ${picture.id} could not be read`;
    });
    pictures.appendChild(el('figure', {}, link, el('figcaption', {}, shownDate(picture.at), ' ', star)));
  }
  const note = el('input', { type: 'text', value: session.note || '', placeholder: 'Note', 'aria-label': 'Note on this session' });
  return el('li', { class: 'card session', 'data-id': session.id }, el('h4', {}, stored(session.label)),
    el('p', {}, stored(session.appName), ` · ${shownDate(session.startedAt)} · ${session.frames} pictures`),
    pictures,
    el('p', {}, note, el('button', {
      type: 'button',
      onclick: async () => {
        try {
          say((await post('/api/visual/note', { session: session.id, text: note.value })).message);
        } catch (error) {
          say(error.message, true);
        }
      },
    }, 'Save note')));
}

export async function render(main, say) {
  const [screen, sessions] = await Promise.all([get('/api/screen'), get('/api/visual')]);
  const shown = await Promise.all(sessions.map((summary) => sessionView(summary, say)));
  clear(main);
  main.appendChild(el('h2', {}, 'Screen and visual'));
  const windows = Array.isArray(screen.windows) ? screen.windows : [];
  const timeline = el('ol', { class: 'timeline' });
  for (const w of windows) {
    timeline.appendChild(el('li', { class: `window ${colour(w.group)}` }, el('time', {}, shownDate(w.at)), ' ', el('strong', {}, stored(w.label)),
      w.group ? el('span', { class: 'group' }, ' · ', stored(w.group)) : null, w.summary ? el('p', {}, stored(w.summary)) : null));
  }
  main.append(el('h3', {}, 'Windows'), windows.length ? timeline : el('p', {}, 'Screen memory keeps no windows.'));
  const list = el('ul', { class: 'sessions' });
  for (const view of shown) list.appendChild(view);
  main.append(el('h3', {}, 'Visual sessions'), sessions.length ? list : el('p', {}, 'No visual sessions.'));
}
