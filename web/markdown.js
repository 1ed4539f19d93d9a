// The board's Markdown brief shown as a page: headings, quotes, lists, paragraphs and
// links, each line's text set as text. Links become elements only for web addresses.
import { el, outLink } from './dom.js';

const linkPattern = /\[([^\]]*)\]\((https?:\/\/[^\s)]+)\)|<(https?:\/\/[^\s>]+)>/g;

// One line's inline text: links as links, the Markdown escapes dropped, the rest as text.
function inline(text) {
  const parts = [];
  let last = 0;
  for (const match of text.matchAll(linkPattern)) {
    parts.push(unescape(text.slice(last, match.index)));
    parts.push(outLink(match[2] || match[3], unescape(match[1] !== undefined ? match[1] : match[3])));
    last = match.index + match[0].length;
  }
  parts.push(unescape(text.slice(last)));
  return parts;
}

function unescape(text) {
  return text.replace(/\\([\\`*_{}[\]()#+\-.!|>~<])/g, '$1');
}

export function renderMarkdown(markdown) {
  const root = el('article', { class: 'brief' });
  let list = null;
  for (const line of markdown.split('\n')) {
    const heading = /^(#{1,6})\s+(.*)$/.exec(line);
    const item = /^\s*[-*]\s+(.*)$/.exec(line);
    if (!item) list = null;
    if (heading) {
      root.appendChild(el(`h${Math.min(heading[1].length + 1, 6)}`, {}, ...inline(heading[2])));
    } else if (item) {
      if (!list) {
        list = el('ul');
        root.appendChild(list);
      }
      list.appendChild(el('li', {}, ...inline(item[1])));
    } else if (line.startsWith('>')) {
      root.appendChild(el('blockquote', {}, ...inline(line.replace(/^>\s?/, ''))));
    } else if (line.trim() !== '') {
      root.appendChild(el('p', {}, ...inline(line)));
    }
  }
  return root;
}
