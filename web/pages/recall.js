// Recall: one search box giving the search's hits and the moments; for a video, a bar
// of its length with the played ranges and the moment marked; "ask with AI" when a
// provider is chosen.
import { get, post } from '../api.js';
import { clear, el, outLink, svg, timecode } from '../dom.js';

// The bar of a video: its length, the ranges played while visible, those played in the
// background, and the moment.
export function rangesBar(ranges, cueMs) {
  const length = Math.max(ranges.lengthMs || 0, cueMs || 0, 1);
  const x = (ms) => ((ms / length) * 1000).toFixed(1);
  const width = (r) => (((r[1] - r[0]) / length) * 1000).toFixed(1);
  const bar = svg('svg', { class: 'ranges', viewBox: '0 0 1000 24', preserveAspectRatio: 'none', role: 'img' },
    svg('title', {}, `Video of ${timecode(length)}; the parts you played are filled`),
    svg('rect', { class: 'length', x: 0, y: 4, width: 1000, height: 16 }));
  for (const r of ranges.played || []) bar.appendChild(svg('rect', { class: 'played', x: x(r[0]), y: 4, width: width(r), height: 16 }));
  for (const r of ranges.watched || []) bar.appendChild(svg('rect', { class: 'watched', x: x(r[0]), y: 4, width: width(r), height: 16 }));
  if (cueMs !== null && cueMs !== undefined) {
    bar.appendChild(svg('rect', { class: 'moment', x: x(cueMs), y: 0, width: 4, height: 24 }));
  }
  return bar;
}

async function momentCard(moment, say, barCache) {
  const card = el('li', { class: 'card moment' },
    el('h4', {}, moment.sourceTitle),
    el('p', { class: 'place' }, moment.place, moment.exposureLabel ? ` · ${moment.exposureLabel}` : ''),
    el('p', { class: 'excerpt' }, moment.excerpt),
    outLink(moment.openURL, moment.cueMs !== null && moment.cueMs !== undefined ? `Open at ${timecode(moment.cueMs)}` : 'Open'),
    ' ', saveButton(moment, say));
  if (moment.sourceKind === 'video') {
    try {
      if (!barCache.has(moment.sourceID)) barCache.set(moment.sourceID, get(`/api/sources/${moment.sourceID}/ranges`));
      card.insertBefore(rangesBar(await barCache.get(moment.sourceID), moment.cueMs), card.querySelector('.excerpt'));
    } catch {
      // The passage stands without its bar.
    }
  }
  return card;
}

// Saves the passage to the board as a quote of its page.
function saveButton(passage, say) {
  return el('button', {
    class: 'save',
    onclick: async (event) => {
      try {
        const done = await post('/api/board/quote', { text: passage.excerpt, url: passage.openURL, title: passage.sourceTitle });
        say(done.message);
        event.target.disabled = true;
      } catch (error) {
        say(error.message, true);
      }
    },
  }, 'Save quote');
}

function aiAnswer(ai) {
  if (!ai) return null;
  if (ai.error) return el('p', { class: 'failed' }, ai.error);
  const list = el('ol', { class: 'answer' });
  for (const sentence of ai.answer || []) {
    list.appendChild(el('li', {}, el('p', {}, sentence.text), el('blockquote', {}, sentence.quote),
      sentence.moment && sentence.moment.openURL ? outLink(sentence.moment.openURL, sentence.moment.sourceTitle || 'Open') : null));
  }
  return el('section', { class: 'card' }, el('h3', {}, `Answer (${ai.label})`), list);
}

export async function render(main, say) {
  const ai = await get('/api/ai').catch(() => ({ choice: 'off' }));
  clear(main);
  const input = el('input', { type: 'search', id: 'q', name: 'q', placeholder: 'What do you remember?', required: true });
  const askButton = ai.choice && ai.choice !== 'off' ? el('button', { type: 'button', id: 'ask' }, 'Ask with AI') : null;
  const results = el('div', { id: 'results' });
  const form = el('form', { class: 'search' }, input, el('button', { type: 'submit' }, 'Search'), askButton);
  main.append(el('h2', {}, 'Recall'), form, results);

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const q = input.value.trim();
    if (!q) return;
    clear(results).appendChild(el('p', { class: 'loading' }, 'Searching…'));
    try {
      const [moments, hits] = await Promise.all([get('/api/moments', { q }), get('/api/search', { q })]);
      clear(results);
      const barCache = new Map();
      const momentList = el('ol', { class: 'moments' });
      for (const moment of moments) momentList.appendChild(await momentCard(moment, say, barCache));
      results.append(el('h3', {}, 'Moments'), moments.length ? momentList : el('p', {}, 'No remembered video or article mentions that.'));
      const hitList = el('ol', { class: 'hits' });
      for (const hit of hits) {
        hitList.appendChild(el('li', { class: 'card hit' }, el('h4', {}, hit.sourceTitle), el('p', { class: 'place' }, hit.place),
          el('p', { class: 'excerpt' }, hit.excerpt), outLink(hit.openURL, 'Open'), ' ', saveButton(hit, say)));
      }
      results.append(el('h3', {}, 'Search'), hits.length ? hitList : el('p', {}, `Nothing in your memory matches “${q}”.`));
    } catch (error) {
      clear(results).appendChild(el('p', { class: 'failed' }, error.message));
    }
  });
  if (askButton) {
    askButton.addEventListener('click', async () => {
      const q = input.value.trim();
      if (!q) return;
      clear(results).appendChild(el('p', { class: 'loading' }, 'Asking…'));
      try {
        const answer = await get('/api/ask', { q, ai: '1' });
        clear(results).append(el('p', {}, answer.headline || ''), aiAnswer(answer.ai));
      } catch (error) {
        clear(results).appendChild(el('p', { class: 'failed' }, error.message));
      }
    });
  }
}
