// Page identity as the host reckons it: a source id the host would not derive from the
// same address is refused, so these follow its rules case by case.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const Pages = require('../../companion/chrome/lib/pages.js');

test('youtube video id of a watch page', async (t) => {
  const cases = [
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ&t=30', 'dQw4w9WgXcQ'],
    ['https://youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['http://www.youtube.com/watch?v=dQw4w9WgXcQ', null],
    ['https://music.youtube.com/watch?v=dQw4w9WgXcQ', null],
    ['https://www.youtube.com/shorts/dQw4w9WgXcQ', null],
    ['https://youtu.be/dQw4w9WgXcQ', null],
    ['https://www.youtube.com/watch?v=dQw4w9WgXc', null],
    ['https://www.youtube.com/watch?v=&v=dQw4w9WgXcQ', null],
    ['https://www.youtube.com/watch/?v=dQw4w9WgXcQ', null],
    ['https://www.youtube.com/', null],
    ['not a url', null],
  ];
  for (const [url, id] of cases) {
    await t.test(url, () => assert.equal(Pages.youtubeVideoId(url), id));
  }
});

test('article address', async (t) => {
  const cases = [
    ['https://news.example.org/a/story?id=7&utm_source=x#part-2', 'https://news.example.org/a/story?id=7'],
    ['https://user:pw@news.example.org/story', 'https://news.example.org/story'],
    ['https://news.example.org/story?fbclid=1&page=2&token=abc&b=1', 'https://news.example.org/story?page=2&b=1'],
    ['https://news.example.org/story?utm%5Fmedium=mail&KEY=1&keys=2', 'https://news.example.org/story?keys=2'],
    ['https://news.example.org:8443/story', 'https://news.example.org:8443/story'],
    ['https://news.example.org', 'https://news.example.org/'],
    ['http://news.example.org/story', null],
    ['https://news.example.org/Account/profile', null],
    ['https://news.example.org/user/settings.html', null],
    ['https://news.example.org/editorial/today', 'https://news.example.org/editorial/today'],
  ];
  for (const [url, address] of cases) {
    await t.test(url, () => assert.equal(Pages.articleAddress(url), address));
  }
});

test('origin of a page', () => {
  assert.equal(Pages.originOf('https://News.Example.org:443/x?y'), 'https://news.example.org');
  assert.equal(Pages.originOf('https://news.example.org:8443/x'), 'https://news.example.org:8443');
  assert.equal(Pages.originOf('http://news.example.org/'), null);
  assert.equal(Pages.originOf('chrome://extensions'), null);
});

test('in-page changes: one session or a new one, as a reader counts them', async (t) => {
  const page = 'https://news.example.org/story?id=4';
  const cases = [
    ['a table of contents jump (fragment)', page + '#results', true],
    ['from one fragment to another', page + '#methods', true],
    ['a tracking parameter added by the site', page + '&utm_source=feed&fbclid=x', true],
    ['a tracking parameter and a fragment', page + '&gclid=1#results', true],
    ['pushState to another article', 'https://news.example.org/other-story', false],
    ['the same path with another query', 'https://news.example.org/story?id=5', false],
    ['another site', 'https://other.example.org/story?id=4', false],
    ['to a sign-in page', 'https://news.example.org/login', false],
  ];
  for (const [name, next, same] of cases) {
    await t.test(name, () => assert.equal(Pages.samePage(page + '#intro', next), same));
  }
});

test('the site a host permission grants', async (t) => {
  const cases = [
    ['https://news.example.org/*', 'https://news.example.org'],
    ['https://News.Example.org:8443/*', 'https://news.example.org:8443'],
    ['https://www.youtube.com/*', null],
    ['https://m.youtube.com/*', null],
    ['https://*/*', null],
    ['https://*.example.org/*', null],
    ['http://news.example.org/*', null],
    ['https://news.example.org/path/*', null],
    ['<all_urls>', null],
  ];
  for (const [pattern, origin] of cases) await t.test(pattern, () => assert.equal(Pages.grantedOrigin(pattern), origin));
});

test('why a page is never kept', async (t) => {
  const cases = [
    ['https://news.example.org/story', null],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', null],
    ['http://news.example.org/story', 'http'],
    ['https://news.example.org/account/settings', 'sensitive'],
    ['https://shop.example.org/checkout', 'sensitive'],
    ['https://www.youtube.com/shorts/dQw4w9WgXcQ', 'shorts'],
    ['https://www.youtube.com/embed/dQw4w9WgXcQ', 'embed'],
    ['https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ', 'embed'],
    ['https://www.youtube.com/', 'youtube_other'],
    ['chrome://extensions/', 'browser'],
    ['about:debugging', 'browser'],
    ['file:///home/me/notes.html', 'browser'],
    ['', 'browser'],
  ];
  for (const [url, reason] of cases) await t.test(url || '(none)', () => assert.equal(Pages.skipReason(url), reason));
});
