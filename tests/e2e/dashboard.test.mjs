// The crash prompt in the real program: a report left by the last run shows
// on the dashboard, and "Don't send" removes it from the data folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { eventually, makeHome, seedDatabase } from './harness.mjs';
import { startSession } from './webdriver.mjs';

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
