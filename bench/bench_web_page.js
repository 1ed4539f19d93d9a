// The page of `brell web` opened in headless Chromium (puppeteer-core), as a person opens
// it: a fresh tab on the launch address, timed from the navigation's start until Home is
// drawn (#main[data-ready=home]). Prints {"times": [ms…]} for bench_web.
//
//   node bench/bench_web_page.js ADDRESS ROUNDS
'use strict';

const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

async function main() {
  const [address, rounds] = [process.argv[2], Number(process.argv[3] || 10)];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brell-bench-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const times = [];
  try {
    // One untimed opening, so that the browser itself is warm.
    const warm = await browser.newPage();
    await warm.goto(address);
    await warm.waitForSelector('#main[data-ready=home]', { timeout: 60000 });
    await warm.close();
    for (let i = 0; i < rounds; i++) {
      const tab = await browser.newPage();
      const started = process.hrtime.bigint();
      await tab.goto(address);
      await tab.waitForSelector('#main[data-ready=home]', { timeout: 60000 });
      times.push(Number(process.hrtime.bigint() - started) / 1e6);
      await tab.close();
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(JSON.stringify({ times }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
