// The video page's own player data: the scripts in which the site hands its player the
// video's details and caption tracks. After in-page navigation the page may still hold
// the previous video's data (and other videos' ids, in suggestions), so a video's title
// and captions are taken only from the player data that names that very video, and only
// tracks whose address names it too. Pure: the caller passes the scripts' texts.
(function (root) {
  'use strict';

  // The JSON object or array that begins at text[at] (after spaces), or null.
  function valueAt(text, at) {
    while (at < text.length && /\s/.test(text[at])) at += 1;
    const open = text[at];
    if (open !== '{' && open !== '[') return null;
    let depth = 0;
    let inString = false;
    for (let i = at; i < text.length; i++) {
      const c = text[i];
      if (inString) {
        if (c === '\\') i += 1;
        else if (c === '"') inString = false;
      } else if (c === '"') {
        inString = true;
      } else if (c === '{' || c === '[') {
        depth += 1;
      } else if (c === '}' || c === ']') {
        depth -= 1;
        if (depth === 0) {
          try {
            return JSON.parse(text.slice(at, i + 1));
          } catch {
            return null;
          }
        }
      }
    }
    return null;
  }

  // Every value that follows `"name":` in the text, parsed.
  function valuesOf(text, name) {
    const out = [];
    const key = '"' + name + '"';
    for (let at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + key.length)) {
      let colon = at + key.length;
      while (colon < text.length && /\s/.test(text[colon])) colon += 1;
      if (text[colon] !== ':') continue;
      const value = valueAt(text, colon + 1);
      if (value !== null) out.push(value);
    }
    return out;
  }

  // Whether a track's address asks for this video's captions.
  function namesVideo(address, videoId) {
    try {
      return new URL(address, 'https://www.youtube.com/').searchParams.get('v') === videoId;
    } catch {
      return false;
    }
  }

  // {title, tracks} from the newest script whose player details are this video's, where
  // tracks are its caption tracks ({baseUrl, kind?, ...}) whose address names the video;
  // null when no script holds this video's details. A script with the details of several
  // videos, or with caption tracks but no details, is never used.
  function playerData(scripts, videoId) {
    for (let i = scripts.length - 1; i >= 0; i--) {
      const text = scripts[i] || '';
      if (!text.includes(videoId) || !text.includes('"videoDetails"')) continue;
      const details = valuesOf(text, 'videoDetails').filter((d) => d && typeof d === 'object' && !Array.isArray(d));
      const ids = new Set(details.map((d) => d.videoId));
      if (ids.size !== 1 || !ids.has(videoId)) continue;
      const title = details.map((d) => d.title).find((t) => typeof t === 'string' && t.trim()) || null;
      const tracks = valuesOf(text, 'captionTracks')
        .filter(Array.isArray)
        .flat()
        .filter((t) => t && typeof t.baseUrl === 'string' && namesVideo(t.baseUrl, videoId));
      return { title, tracks };
    }
    return null;
  }

  const api = { valueAt, playerData };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.BrellPlayer = api;
})(globalThis);
