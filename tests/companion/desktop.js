// A throwaway X display for the browsers' real windows and prompts, and the person's
// mouse and keyboard on it (xdotool). A missing tool is an error naming the package,
// never a silent skip.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');

function need(program, pkg) {
  const found = (process.env.PATH || '/usr/bin:/bin').split(':').some((d) => fs.existsSync(`${d}/${program}`));
  if (!found) throw new Error(`${program} is missing; install the ${pkg} package (scripts/install-deps)`);
}

// Starts Xvfb on a free display; resolves to { display, input, stop }.
async function startDesktop({ width = 1280, height = 900 } = {}) {
  need('Xvfb', 'xvfb');
  need('xdotool', 'xdotool');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  xvfb.stderr.on('data', (d) => (log = (log + d).slice(-4000)));
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start in 20 s\n${log}`)), 20000);
    xvfb.stdio[3].once('data', (d) => {
      clearTimeout(timer);
      resolve(':' + String(d).trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited (${code})\n${log}`)));
  });
  const input = (...args) => execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return {
    display,
    // A click where the person would click, through the X server's own input.
    click: (x, y) => input('mousemove', x, y, 'click', 1),
    key: (...keys) => input('key', '--delay', 150, ...keys),
    stop: () => {
      try {
        xvfb.kill();
      } catch {}
    },
  };
}

module.exports = { startDesktop };
