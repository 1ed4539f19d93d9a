// What differs between the browsers the companion runs in, kept in this one file so that
// everything else is the same code in every browser. Loaded as a classic script by the
// extension (global BrellBrowser) and by Node's tests.
//
// - The namespace: Firefox offers the promise-based `browser` (its `chrome` is only an
//   alias for older code); the Chromium family (Chrome, Chromium, Brave, Edge, Vivaldi)
//   offers `chrome`, whose calls return promises too under Manifest V3.
// - The background: the Chromium family runs it as a service worker, which loads its
//   libraries itself with importScripts; Firefox runs background scripts that its
//   manifest lists in order, in a page without importScripts. backgroundLibraries names
//   them once for both.
// - Storage: both keep the queue in the extension's local storage; Firefox keeps a
//   temporarily loaded add-on's storage only because its manifest fixes the add-on id.
// - A native port that closes says why through runtime.lastError in the Chromium family
//   and through the port's own `error` in Firefox.
(function (root) {
  'use strict';

  // The libraries the background uses, in load order, before background.js itself.
  const backgroundLibraries = ['lib/browser.js', 'lib/ranges.js', 'lib/pages.js', 'lib/events.js', 'lib/queue.js'];

  function namespaceOf(scope) {
    if (scope && scope.browser && scope.browser.runtime) return scope.browser;
    if (scope && scope.chrome && scope.chrome.runtime) return scope.chrome;
    return null;
  }

  // "firefox" or "chromium", from the scheme of the extension's own pages.
  function familyOf(api) {
    const base = api && api.runtime && typeof api.runtime.getURL === 'function' ? String(api.runtime.getURL('')) : '';
    return base.startsWith('moz-extension:') ? 'firefox' : 'chromium';
  }

  // A service worker loads the background's libraries; a background page was given them.
  function loadBackgroundLibraries(scope) {
    if (scope && typeof scope.importScripts === 'function' && typeof scope.document === 'undefined') {
      scope.importScripts(...backgroundLibraries.filter((file) => file !== 'lib/browser.js'));
      return true;
    }
    return false;
  }

  function disconnectReasonOf(api, port) {
    if (port && port.error && port.error.message) return String(port.error.message);
    const last = api && api.runtime && api.runtime.lastError;
    return last && last.message ? String(last.message) : null;
  }

  function forScope(scope) {
    const api = namespaceOf(scope);
    const family = familyOf(api);
    return {
      api,
      family,
      storage: api && api.storage ? api.storage.local : null,
      disconnectReason: (port) => disconnectReasonOf(api, port),
    };
  }

  const api = {
    backgroundLibraries,
    namespaceOf,
    familyOf,
    loadBackgroundLibraries,
    disconnectReasonOf,
    forScope,
    ...forScope(root),
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.BrellBrowser = api;
})(globalThis);
