// Recall: one search box, one list of passages: the moments first (a video's with a bar
// of its length, the played ranges and the moment marked), then the other words' hits,
// each labelled as what it is. "Ask with AI", when a provider is chosen, shows the
// answer beside the passages it cites. A passage is saved to the board as its exact
// text, or as the words selected in it.
import { get, post, postSlow } from '../api.js';
import { clear, el, outLink, stored, svg, timecode } from '../dom.js';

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
  return el('figure', { class: 'bar' }, bar,
    el('figcaption', { class: 'legend' },
      el('span', { class: 'key watched' }), 'watched ', el('span', { class: 'key played' }), 'played in the background ',
      el('span', { class: 'key moment' }), 'this moment ', el('span', { class: 'key length' }), `not played (${timecode(length)} in all)`));
}

// The words of the page selected inside `excerpt`, or ''.
function selectionIn(excerpt) {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || !selection.rangeCount) return '';
  const range = selection.getRangeAt(0);
  if (!excerpt.contains(range.commonAncestorContainer)) return '';
  return selection.toString().trim();
}

// Saves the passage to the board as a quote: the server takes the passage's own text,
// or the selected words when they are found in it.
function saveButton(passage, excerpt, say) {
  return el('button', {
    class: 'save',
    type: 'button',
    onclick: async (event) => {
      const button = event.currentTarget;
      const selection = selectionIn(excerpt);
      try {
        const body = { chunkID: passage.chunkID };
        if (passage.cueMs !== null && passage.cueMs !== undefined) body.cueMs = passage.cueMs;
        if (selection) body.selection = selection;
        const done = await post('/api/board/quote', body);
        say(done.message);
        button.disabled = true;
        button.textContent = selection ? 'Selection saved' : 'Saved';
      } catch (error) {
        say(error.message, true);
      }
    },
  }, 'Save quote');
}

// One passage: its title and what it is, where in its source, the excerpt, its link and
// the save button; a video's bar when asked for.
function passageCard(passage, kind, say) {
  const excerpt = el('p', { class: 'excerpt' }, stored(passage.excerpt));
  const label = kind === 'moment' ? 'Moment' : 'Match';
  const open = passage.cueMs !== null && passage.cueMs !== undefined && passage.sourceKind === 'video' ? `Open at ${timecode(passage.cueMs)}` : 'Open';
  return el('li', { class: `card ${kind}`, 'data-chunk': passage.chunkID },
    el('h4', {}, stored(passage.sourceTitle), ' ', el('span', { class: 'label' }, label)),
    el('p', { class: 'place' }, stored(passage.place), passage.exposureLabel ? ' · ' : '', passage.exposureLabel ? stored(passage.exposureLabel) : null),
    excerpt,
    el('p', { class: 'actions' }, outLink(passage.openURL, open), saveButton(passage, excerpt, say)));
}

async function addBar(card, passage, bars) {
  if (passage.sourceKind !== 'video') return;
  try {
    if (!bars.has(passage.sourceID)) bars.set(passage.sourceID, get(`/api/sources/${passage.sourceID}/ranges`));
    card.insertBefore(rangesBar(await bars.get(passage.sourceID), passage.cueMs), card.querySelector('.excerpt'));
  } catch {
    // The passage stands without its bar.
  }
}

// The answer's sentences, each beside the passage it cites, and the passages the answer
// was drawn from.
function aiAnswer(ai, say) {
  if (!ai) return null;
  if (ai.error) return el('p', { class: 'failed' }, ai.error);
  const rows = el('ol', { class: 'answer' });
  for (const sentence of ai.answer || []) {
    const moment = sentence.moment || {};
    rows.appendChild(el('li', { class: 'cited' },
      el('div', { class: 'sentence' }, el('p', {}, stored(sentence.text))),
      el('div', { class: 'passage' }, el('blockquote', {}, stored(sentence.quote)),
        el('p', { class: 'source' }, stored(moment.sourceTitle), moment.place ? ' · ' : '', moment.place ? stored(moment.place) : null),
        moment.openURL ? outLink(moment.openURL, 'Open') : null)));
  }
  const section = el('section', { class: 'card ai' }, el('h3', {}, 'Answer (', stored(ai.label), ')'),
    (ai.answer || []).length ? rows : el('p', {}, 'The passages don’t support an answer.'));
  if (ai.dropped) section.appendChild(el('p', { class: 'meaning' }, `${ai.dropped} sentence(s) left out: the passages did not support them.`));
  if ((ai.moments || []).length) {
    const list = el('ol', { class: 'passages' });
    for (const moment of ai.moments) list.appendChild(passageCard(moment, 'moment', say));
    section.append(el('h3', {}, 'The passages it read'), list);
  }
  return section;
}

export async function render(main, say) {
  const ai = await get('/api/ai').catch(() => ({ choice: 'off' }));
  clear(main);
  const input = el('input', { type: 'search', id: 'q', name: 'q', placeholder: 'What do you remember?', required: true, 'aria-label': 'Words to look for' });
  const askButton = ai.choice && ai.choice !== 'off' ? el('button', { type: 'button', id: 'ask' }, 'Ask with AI') : null;
  const results = el('div', { id: 'results' });
  const form = el('form', { class: 'search' }, el('label', { for: 'q', class: 'hidden' }, 'Words to look for'), input,
    el('button', { type: 'submit' }, 'Search'), askButton);
  main.append(el('h2', {}, 'Recall'), form,
    el('p', { class: 'meaning' }, 'Select words in a passage before “Save quote” to save only them.'), results);

  // " Did you mean attention?" with each suggestion a button that searches for it in
  // place of the word typed.
  const didYouMean = (q, meant) => {
    const offers = [];
    for (const each of meant) {
      for (const word of each.suggestions || []) {
        const replaced = q.split(/\s+/).map((w) => (w.toLowerCase() === each.word ? word : w)).join(' ');
        offers.push(el('button', { type: 'button', class: 'suggestion', onclick: () => { input.value = replaced; form.requestSubmit(); } }, stored(word)));
      }
    }
    if (!offers.length) return [];
    const parts = [' Did you mean '];
    offers.forEach((offer, i) => parts.push(...(i ? [' or ', offer] : [offer])));
    parts.push('?');
    return parts;
  };
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const q = input.value.trim();
    if (!q) return;
    clear(results).appendChild(el('p', { class: 'loading' }, 'Searching…'));
    try {
      const [moments, hits] = await Promise.all([get('/api/moments', { q }), get('/api/search', { q })]);
      clear(results);
      const bars = new Map();
      const list = el('ol', { class: 'passages' });
      const shown = new Set();
      const waits = [];
      for (const moment of moments) {
        const card = passageCard(moment, 'moment', say);
        shown.add(moment.chunkID);
        list.appendChild(card);
        waits.push(addBar(card, moment, bars));
      }
      // Nothing found comes as an object naming the words memory holds nearest to those typed.
      const found = Array.isArray(hits) ? hits : (hits.hits || []);
      const meant = Array.isArray(hits) ? [] : (hits.didYouMean || []);
      for (const hit of found) {
        if (shown.has(hit.chunkID)) continue;
        shown.add(hit.chunkID);
        list.appendChild(passageCard(hit, 'hit', say));
      }
      results.append(el('h3', {}, `Passages (${list.childElementCount})`),
        el('p', { class: 'meaning' }, 'Moments are the places that answer the words best; matches hold the words.'),
        list.childElementCount ? list : el('p', {}, 'Nothing in your memory matches “', stored(q), '”.', ...didYouMean(q, meant)));
      await Promise.all(waits);
    } catch (error) {
      clear(results).appendChild(el('p', { class: 'failed' }, error.message));
    }
  });
  if (askButton) {
    askButton.addEventListener('click', async () => {
      const q = input.value.trim();
      if (!q) return;
      // Stopping closes the request, and the server stops asking the provider.
      const stop = new AbortController();
      const waiting = el('span', { role: 'status' }, 'Searching your memory…');
      const onStep = (step, seconds) => { waiting.textContent = `${step}… ${seconds} s`; };
      clear(results).appendChild(el('p', { class: 'loading' }, waiting, ' ',
        el('button', { type: 'button', class: 'cancel', onclick: () => stop.abort() }, 'Stop')));
      askButton.disabled = true;
      try {
        const answer = await postSlow('/api/ask', { q }, { signal: stop.signal, onStep });
        clear(results).append(el('p', {}, stored(answer.headline || '')), aiAnswer(answer.ai, say));
        const sources = el('ol', { class: 'passages' });
        for (const match of answer.matches || []) sources.appendChild(passageCard(match, 'hit', say));
        if (sources.childElementCount) results.append(el('h3', {}, 'Sources found by search'), sources);
      } catch (error) {
        clear(results).appendChild(el('p', { class: 'failed' }, error.name === 'AbortError' ? 'Stopped: your AI provider was not asked further.' : error.message));
      } finally {
        askButton.disabled = false;
      }
    });
  }
}
