// Building the page's elements. Every text that came from the memory is set as a text
// node: nothing here, nor anywhere in the page, ever parses remembered text as HTML.
// And every remembered string is shown through stored(): in an element of its own,
// isolated from the text around it, its invisible characters made visible.

// An element with attributes and children; a string child becomes a text node.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on')) {
      node.addEventListener(name.slice(2), value);
    } else if (name === 'href') {
      node.setAttribute('href', safeHref(value));
    } else {
      node.setAttribute(name, value === true ? '' : String(value));
    }
  }
  append(node, children);
  return node;
}

export function append(node, children) {
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// The characters a reader cannot see or that change how the text around them is laid
// out: controls, bidirectional embeddings, overrides and isolates, zero-width and other
// format characters, tags. Tab and line feed stay the spaces they are.
const invisible = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u00AD\u034F\u061C\u115F\u1160\u17B4\u17B5\u180B-\u180E\u200B-\u200F\u2028-\u202E\u2060-\u206F\u3164\uFEFF\uFFA0\uFFF9-\uFFFB]|[\u{1D173}-\u{1D17A}\u{E0000}-\u{E0FFF}]/gu;

// A remembered string as an element of its own: its direction taken from its own
// letters (dir="auto") and isolated (unicode-bidi: isolate), so that no title can
// reorder the page's words around it; each invisible character shown as a mark
// ("U+202E") instead of acting.
export function stored(value, tag = 'span') {
  const node = document.createElement(tag);
  node.setAttribute('dir', 'auto');
  node.className = 'stored';
  const text = value === undefined || value === null ? '' : String(value);
  let last = 0;
  for (const match of text.matchAll(invisible)) {
    if (match.index > last) node.appendChild(document.createTextNode(text.slice(last, match.index)));
    const code = `U+${match[0].codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
    const mark = document.createElement('span');
    mark.className = 'mark';
    mark.setAttribute('dir', 'ltr');
    mark.title = `An invisible character (${code})`;
    mark.textContent = code;
    node.appendChild(mark);
    last = match.index + match[0].length;
  }
  if (last < text.length) node.appendChild(document.createTextNode(text.slice(last)));
  return node;
}

// Only web addresses, the page's own anchors and its own object URLs are followed;
// anything else (javascript:, data:) becomes an inert link.
export function safeHref(value) {
  const text = String(value);
  if (text.startsWith('#') || text.startsWith('/api/')) return text;
  if (text.startsWith(`blob:${window.location.origin}/`)) return text;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : '#';
  } catch {
    return '#';
  }
}

// A link that opens a remembered page outside this one. A string child is remembered
// text (a title, an address) and is shown through stored().
export function outLink(href, ...children) {
  return el('a', { href, target: '_blank', rel: 'noopener noreferrer' }, ...children.map((c) => (typeof c === 'string' ? stored(c) : c)));
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

const svgNS = 'http://www.w3.org/2000/svg';
export function svg(tag, attributes = {}, ...children) {
  const node = document.createElementNS(svgNS, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  append(node, children);
  return node;
}

// "11 Dec 2026, 17:58" in the browser's zone, from an ISO 8601 date.
export function shownDate(iso) {
  if (!iso) return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return String(iso);
  return date.toLocaleString('en-GB', { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

export function timecode(ms) {
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// A switch: a labelled checkbox that calls `change(on)` and shows its meaning.
export function toggle(label, on, meaning, change, name) {
  const box = el('input', { type: 'checkbox', 'data-switch': name });
  box.checked = Boolean(on);
  if (change) {
    box.addEventListener('change', () => change(box.checked, box));
  } else {
    box.disabled = true;
  }
  return el('label', { class: 'switch' }, box, el('strong', {}, label), meaning ? el('span', { class: 'meaning' }, meaning) : null,
    change ? null : el('span', { class: 'fixed' }, on ? ' On.' : ' Off.'));
}

// A button for an action that cannot be undone: the first press asks, in the button
// itself, for a second one within a few seconds.
export function confirmButton(label, question, action) {
  let armed = null;
  const button = el('button', { type: 'button', class: 'danger' }, label);
  button.addEventListener('click', () => {
    if (!armed) {
      button.textContent = question;
      button.classList.add('armed');
      armed = setTimeout(() => {
        armed = null;
        button.textContent = label;
        button.classList.remove('armed');
      }, 5000);
      return;
    }
    clearTimeout(armed);
    armed = null;
    button.textContent = label;
    button.classList.remove('armed');
    action();
  });
  return button;
}
