// Which of the page's player data belongs to the video being watched.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const Player = require('../../companion/chrome/lib/player.js');

const A = 'LightHouse1';
const B = 'TideTables2';

// A player-data script as a video page carries it.
function script(videoId, title, trackVideo = videoId, extra = '') {
  const data = {
    videoDetails: { videoId, title },
    captions: { playerCaptionsTracklistRenderer: { captionTracks: [
      { baseUrl: `/api/timedtext?v=${trackVideo}&lang=en&name=[main]`, kind: 'standard', name: { runs: [{ text: 'English' }] } },
    ] } },
  };
  return `var ytInitialPlayerResponse = ${JSON.stringify(data)};${extra}`;
}

test('captions and title come only from the player data of the video asked about', async (t) => {
  const endScreen = `var suggestions = ${JSON.stringify({ endScreen: [{ videoId: B, title: 'Next up' }] })};`;
  const cases = [
    { name: 'only the old video\'s data, which suggests the new one', scripts: [script(A, 'Old', A, endScreen)], id: B, want: null },
    { name: 'old data left in the page, new data appended', scripts: [script(A, 'Old'), script(B, 'New')], id: B,
      want: { title: 'New', track: B } },
    { name: 'the old video is still found by its own id', scripts: [script(A, 'Old'), script(B, 'New')], id: A,
      want: { title: 'Old', track: A } },
    { name: 'new data whose tracks name another video', scripts: [script(B, 'New', A)], id: B, want: { title: 'New', track: null } },
    { name: 'a script holding two videos\' details', scripts: [script(A, 'Old') + script(B, 'New')], id: B, want: null },
    { name: 'tracks without details', scripts: [`{"captionTracks":[{"baseUrl":"/api/timedtext?v=${B}"}]}`], id: B, want: null },
    { name: 'a "]" inside a track name', scripts: [script(B, 'New ] [ {', B)], id: B, want: { title: 'New ] [ {', track: B } },
    { name: 'no scripts', scripts: [], id: B, want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const data = Player.playerData(c.scripts, c.id);
      if (!c.want) return assert.equal(data, null);
      assert.equal(data.title, c.want.title);
      if (!c.want.track) return assert.deepEqual(data.tracks, []);
      assert.equal(data.tracks.length, 1);
      assert.equal(new URL(data.tracks[0].baseUrl, 'https://www.youtube.com').searchParams.get('v'), c.want.track);
    });
  }
});
