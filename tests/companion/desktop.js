// A throwaway X display for the browsers' real windows and prompts, and the person's
// mouse and keyboard on it (xdotool). With `accessibility`, the display also gets a session
// bus and the desktop's accessibility bus, through which the browser's own controls (its
// toolbar buttons, menus and permission prompts) are found where they are on the screen
// (atspi-find.py) and clicked there. With `windowManager`, a small window manager
// (matchbox) runs on it too: Firefox opens an add-on's popup only in a window that a
// window manager has given the focus. A missing tool is an error naming the package, never
// a silent skip.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const LAUNCHER = '/usr/libexec/at-spi-bus-launcher';
const PYTHON = '/usr/bin/python3';
const FIND = path.join(__dirname, 'atspi-find.py');

function need(program, pkg) {
  const found = program.startsWith('/')
    ? fs.existsSync(program)
    : (process.env.PATH || '/usr/bin:/bin').split(':').some((d) => fs.existsSync(`${d}/${program}`));
  if (!found) throw new Error(`${program} is missing; install the ${pkg} package (scripts/install-deps)`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts `program` and resolves to the first line it writes on descriptor 3.
function startReporting(program, args, env, what) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => (log = (log + d).slice(-4000)));
  const line = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start in 20 s\n${log}`)), 20000);
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.split('\n')[0].trim());
      }
    });
    child.once('exit', (code) => reject(new Error(`${what} exited (${code})\n${log}`)));
  });
  return { child, line };
}

// Starts Xvfb on a free display; resolves to { display, env, click, key, find, clickOn, stop }.
async function startDesktop({ width = 1280, height = 900, accessibility = false, windowManager = false } = {}) {
  need('Xvfb', 'xvfb');
  need('xdotool', 'xdotool');
  if (windowManager) need('matchbox-window-manager', 'matchbox-window-manager');
  if (accessibility) {
    need('dbus-daemon', 'dbus');
    need(LAUNCHER, 'at-spi2-core');
    need(PYTHON, 'python3-gi');
  }
  const children = [];
  const stop = () => {
    for (const child of children.reverse()) {
      try {
        child.kill();
      } catch {}
    }
  };
  try {
    const xvfb = startReporting('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
      process.env, 'Xvfb');
    children.push(xvfb.child);
    const display = ':' + (await xvfb.line);
    const env = { DISPLAY: display };
    if (accessibility) {
      const bus = startReporting('dbus-daemon', ['--session', '--nofork', '--print-address=3'], process.env, 'the session bus');
      children.push(bus.child);
      env.DBUS_SESSION_BUS_ADDRESS = await bus.line;
      const busEnv = { ...process.env, ...env };
      const launcher = spawn(LAUNCHER, ['--launch-immediately'], { env: busEnv, stdio: 'ignore' });
      children.push(launcher);
      const owned = () => {
        try {
          return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus.NameHasOwner', 'string:org.a11y.Bus'], { env: busEnv, encoding: 'utf8' }).includes('boolean true');
        } catch {
          return false;
        }
      };
      const until = Date.now() + 20000;
      while (!owned()) {
        if (Date.now() > until) throw new Error('the accessibility bus did not start in 20 s');
        await sleep(100);
      }
    }
    const childEnv = { ...process.env, ...env };
    if (windowManager) {
      // Every window fills the screen, without a title bar, the newest in front.
      children.push(spawn('matchbox-window-manager', ['-use_titlebar', 'no'], { env: childEnv, stdio: 'ignore' }));
    }
    const input = (...args) => execFileSync('xdotool', args.map(String), { env: childEnv, encoding: 'utf8' });
    // Where a control of `application` is on the screen, by its role and name, or null.
    const find = (application, role, name) => {
      try {
        return JSON.parse(execFileSync(PYTHON, [FIND, application, role, name.source], { env: childEnv, encoding: 'utf8', timeout: 30000 }));
      } catch {
        return null;
      }
    };
    // What a control of `application` and everything in it say (its paragraphs, its
    // buttons), one line each, or null while it is not shown.
    const read = (application, role, name) => {
      try {
        return JSON.parse(execFileSync(PYTHON, [FIND, '--text', application, role, name.source],
          { env: childEnv, encoding: 'utf8', timeout: 30000 })).text;
      } catch {
        return null;
      }
    };
    return {
      display,
      // What a program started on this desktop needs to reach it.
      env,
      // A click where the person would click, through the X server's own input.
      click: (x, y) => input('mousemove', Math.round(x), Math.round(y), 'click', 1),
      key: (...keys) => input('key', '--delay', 150, ...keys),
      find,
      read,
      // Waits until the control is shown, then clicks its middle; resolves to its box.
      clickOn: async (application, role, name, timeoutMs = 10000) => {
        const until = Date.now() + timeoutMs;
        for (;;) {
          const box = find(application, role, name);
          if (box) {
            input('mousemove', Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2), 'click', 1);
            return box;
          }
          if (Date.now() > until) throw new Error(`no ${role} named ${name} in ${application} within ${timeoutMs / 1000} s`);
          await sleep(250);
        }
      },
      stop,
    };
  } catch (e) {
    stop();
    throw e;
  }
}

module.exports = { startDesktop };
