// The Dashboard in the real program: a crash report left by the last run
// shows on it, and "Don't send" removes it from the data folder; files that
// have just arrived are said to be waiting or being read until their results
// show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { eventually, makeHome, seedDatabase } from './harness.mjs';
import { startSession, watchingSession } from './webdriver.mjs';

test('a pending crash report is offered once, and "Don\'t send" removes it', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: false });
  const pending = path.join(path.dirname(home.db), 'crash-pending.json');
  fs.writeFileSync(
    pending,
    JSON.stringify({
      kind: 'crash',
      version: '0.1.0',
      os: 'linux x86_64',
      time: '2026-12-16T05:00:00.000+00:00',
      message: 'worker stopped: <img src=x onerror=alert(1)>',
      location: 'src/engine/worker.cpp:120',
      frames: ['tarnel::engine::run_worker_thread'],
      log: ['2026-12-16 05:00:00 [error] something went wrong'],
      app: [],
    }),
  );

  const page = await startSession(home);
  t.after(() => page.stop());
  const buttons = () => page.run('done([...document.querySelectorAll("button")].map((b) => b.textContent))');
  await eventually(async () => (await buttons()).includes('Review and send…'), 'the crash prompt');
  assert.ok((await page.run('done(document.body.textContent)')).includes('tarnel closed unexpectedly last time.'));

  await page.run(
    '[...document.querySelectorAll("button")].find((b) => b.textContent === "Don\'t send").click(); done(true);',
  );
  await eventually(() => !fs.existsSync(pending), 'the pending report removed');
  await eventually(async () => !(await buttons()).includes('Review and send…'), 'the prompt gone');
});

test('files that have just arrived are said to be waiting or being read before their results show', async (t) => {
  const { home, page } = await watchingSession(t);
  // Every text the monitoring line and the empty activity list show, from now on.
  await page.run(`
    window.__said = new Set();
    const note = () => {
      for (const el of document.querySelectorAll('.status-card .muted, .card .empty')) window.__said.add(el.textContent);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    done(true);`);
  for (let i = 1; i <= 3; i++) fs.writeFileSync(path.join(home.docs, `note-${i}.txt`), `INVOICE\nInvoice number: ${i}\nTotal: 10.00 EUR\n`);
  await eventually(async () => (await page.run('done(document.querySelectorAll(".recent .card-row").length)')) === 3, 'the results');
  const said = await page.run('done([...window.__said])');
  assert.ok(said.some((text) => /files? waiting to finish downloading\.|files? being read\./.test(text)), JSON.stringify(said));
  // Once the results are there, nothing is said to be under way.
  await eventually(
    async () => (await page.run('done(document.querySelector(".status-card .muted").textContent)')) === 'New files are processed as soon as they finish downloading.',
    'the quiet line',
  );
});
