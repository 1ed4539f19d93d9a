// The page of `brell web`: one document, a page per anchor (#home, #recall, …), each
// drawn from the API. The token is taken from the launch address first (api.js), which
// leaves the address bar and the history without it.
import { LockedError, takeToken } from './api.js';
import { clear, el } from './dom.js';
import * as home from './pages/home.js';
import * as recall from './pages/recall.js';
import * as board from './pages/board.js';
import * as sources from './pages/sources.js';
import * as brells from './pages/brells.js';
import * as visual from './pages/visual.js';
import * as sharing from './pages/sharing.js';
import * as unlock from './pages/unlock.js';

const pages = { home, recall, board, sources, brells, visual, sharing };

takeToken();

// Says what happened (or what failed) in the status line.
export function say(text, failed = false) {
  const line = document.getElementById('status');
  line.textContent = text;
  line.className = failed ? 'failed' : '';
}

async function show() {
  const name = window.location.hash.slice(1) || 'home';
  const page = pages[name] || home;
  for (const link of document.querySelectorAll('#nav a')) {
    link.classList.toggle('current', link.getAttribute('href') === `#${name}`);
  }
  const main = clear(document.getElementById('main'));
  delete main.dataset.ready;
  main.appendChild(el('p', { class: 'loading' }, 'Loading…'));
  try {
    await page.render(main, say);
    main.querySelector('.loading')?.remove();
  } catch (error) {
    if (error instanceof LockedError) {
      // Every page waits for the passphrase; once it opens the memory, this page is drawn.
      unlock.render(clear(main), error.message, say, show);
      main.dataset.ready = 'unlock';
      return;
    }
    clear(main).appendChild(el('p', { class: 'failed' }, error.message));
  }
  // Drawn whole: what a reader (or a test) may wait for.
  if (window.location.hash.slice(1) === name || (!window.location.hash && name === 'home')) main.dataset.ready = name;
}

window.addEventListener('hashchange', show);
show();
