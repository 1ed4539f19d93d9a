// Building the page's elements. Every text that came from the memory is set as a text
// node: nothing here, nor anywhere in the page, ever parses remembered text as HTML.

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

// Only web addresses and the page's own anchors are followed; anything else
// (javascript:, data:) becomes an inert link.
export function safeHref(value) {
  const text = String(value);
  if (text.startsWith('#') || text.startsWith('/api/')) return text;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : '#';
  } catch {
    return '#';
  }
}

// A link that opens a remembered page outside this one.
export function outLink(href, ...children) {
  return el('a', { href, target: '_blank', rel: 'noopener noreferrer' }, ...children);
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
  return el('label', { class: 'switch' }, box, el('strong', {}, label), meaning ? el('span', { class: 'meaning' }, meaning) : null);
}
