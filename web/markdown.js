// The board's Markdown brief shown as a page: headings, quotes, lists, paragraphs,
// italics and links, each piece of text set as remembered text (stored()). Links become
// elements only for web addresses.
import { el, outLink, stored } from './dom.js';

const linkPattern = /\[([^\]]*)\]\((https?:\/\/[^\s)]+)\)|<(https?:\/\/[^\s>]+)>/g;
const escapable = '\\`*_{}[]()#+-.!|>~<';

// Text with its Markdown escapes dropped and its *italics* or _italics_ as <em>.
function emphasis(text) {
  const parts = [];
  let plain = '';
  let italic = null; // [marker, text so far] while inside an emphasis
  const flush = () => {
    if (plain) parts.push(stored(plain));
    plain = '';
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\\' && i + 1 < text.length && escapable.includes(text[i + 1])) {
      if (italic) italic[1] += text[i + 1]; else plain += text[i + 1];
      i++;
    } else if ((c === '*' || c === '_') && italic && italic[0] === c && italic[1] !== '') {
      parts.push(el('em', {}, stored(italic[1])));
      italic = null;
    } else if ((c === '*' || c === '_') && !italic && text.indexOf(c, i + 2) > i) {
      flush();
      italic = [c, ''];
    } else if (italic) {
      italic[1] += c;
    } else {
      plain += c;
    }
  }
  if (italic) plain = italic[0] + italic[1] + plain;
  flush();
  return parts;
}

// One line's inline text: links as links, the rest through emphasis().
function inline(text) {
  const parts = [];
  let last = 0;
  for (const match of text.matchAll(linkPattern)) {
    parts.push(...emphasis(text.slice(last, match.index)));
    parts.push(outLink(match[2] || match[3], ...emphasis(match[1] !== undefined ? match[1] : match[3])));
    last = match.index + match[0].length;
  }
  parts.push(...emphasis(text.slice(last)));
  return parts;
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
