// The page's requests. The launch address carries the token in its fragment
// (#token=…), which the browser never sends to a server nor keeps in a log; the page
// takes it from there, keeps it in memory and in this tab's sessionStorage (for a
// reload), and sends it as `Authorization: Bearer` on every /api/ request. No cookie:
// every port of 127.0.0.1 would receive it. Every change, and every question to the AI
// provider, is a POST, which the browser sends with this page's Origin.

export class APIError extends Error {}

// The memory is encrypted and locked: the server answers nothing but its status and an
// unlock until the passphrase is given (pages/unlock.js).
export class LockedError extends APIError {}

const storageKey = 'brell-token';
let token = '';

// Takes the token from the launch address, then removes it from the address bar and from
// this entry of the history; afterwards the tab's stored token is used.
export function takeToken() {
  const launch = /^#token=([0-9a-f]{64})$/.exec(window.location.hash);
  if (launch) {
    token = launch[1];
    try {
      window.sessionStorage.setItem(storageKey, token);
    } catch {
      // Without storage the page works until it is reloaded.
    }
    window.history.replaceState(null, '', '/');
    return;
  }
  try {
    token = window.sessionStorage.getItem(storageKey) || '';
  } catch {
    token = '';
  }
}

function headers(extra = {}) {
  return { Authorization: `Bearer ${token}`, ...extra };
}

async function answer(response) {
  const type = response.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await response.json() : await response.text();
  if (body && body.locked === true) throw new LockedError(String(body.message || body.error || 'Your memory is locked.'));
  if (!response.ok) {
    if (response.status === 401) {
      throw new APIError('This tab has no key to your memory: open the address brell web printed (or run brell web --open).');
    }
    throw new APIError(body && body.error ? body.error : `The request failed (${response.status}).`);
  }
  return body;
}

function address(path, params) {
  const query = new URLSearchParams(params).toString();
  return query ? `${path}?${query}` : path;
}

export async function get(path, params = {}) {
  return answer(await fetch(address(path, params), { headers: headers(), credentials: 'omit', cache: 'no-store' }));
}

// `signal` (an AbortController's) lets the page stop waiting for a long answer.
export async function post(path, body = {}, signal = undefined) {
  return answer(await fetch(path, {
    method: 'POST',
    credentials: 'omit',
    headers: headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify(body),
    signal,
  }));
}

// A request whose work may take long (an AI provider's answer, a backup): the server
// tells the step it is at, given to `onStep(step, seconds)`, then the answer. Aborting
// `signal` closes the connection, which stops the work on the server too.
export async function postSlow(path, body = {}, { signal, onStep } = {}) {
  const response = await fetch(path, {
    method: 'POST',
    credentials: 'omit',
    headers: headers({ 'Content-Type': 'application/json', Accept: 'application/x-ndjson' }),
    body: JSON.stringify(body),
    signal,
  });
  const type = response.headers.get('Content-Type') || '';
  if (!response.ok || !type.startsWith('application/x-ndjson') || !response.body) return answer(response);
  const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
  let pending = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    pending += value;
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const text = pending.slice(0, end).trim();
      pending = pending.slice(end + 1);
      if (!text) continue;
      const line = JSON.parse(text);
      if ('status' in line) {
        if (line.status >= 200 && line.status < 300) return line.answer;
        throw new APIError(line.answer && line.answer.error ? line.answer.error : `The request failed (${line.status}).`);
      }
      if (onStep) onStep(String(line.step || ''), Number(line.seconds) || 0);
    }
  }
  throw new APIError('The answer was cut off before it ended; try again.');
}

// A picture or file of the API as an object URL of this page, fetched with the token
// (an <img src> or a link could not carry it). The caller revokes it when done.
export async function objectURL(path) {
  const response = await fetch(path, { headers: headers(), credentials: 'omit', cache: 'no-store' });
  if (!response.ok) throw new APIError(`The file could not be fetched (${response.status}).`);
  return URL.createObjectURL(await response.blob());
}
