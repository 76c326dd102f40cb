// The page inside the program, driven over WebDriver: the bridge and its
// gate, and what the page may not do (inline script, other origins, new
// windows, zoom).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { spawnSync } from 'node:child_process';

import {
  answerDialogs, dialogs, drop, eventually, makeHome, requestClose, seedDatabase, sleep, startBusStub, tarnelE2e,
} from './harness.mjs';
import { startSession, watchingSession } from './webdriver.mjs';

const artifacts = path.resolve(process.env.TARNEL_BUILD ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '../../build'), 'e2e-artifacts');

async function withPage(t) {
  const home = makeHome();
  t.after(() => home.remove());
  const page = await startSession(home);
  t.after(() => page.stop());
  return page;
}

test('bridge: a command round trip, and the unknown, ACL and bad-key texts', async (t) => {
  const page = await withPage(t);
  assert.equal(await page.url(), 'tarnel://app/');

  const info = await page.invoke('get_product_info');
  assert.equal(info.ok?.name, 'tarnel', JSON.stringify(info));
  assert.equal(info.ok.platform, 'linux');

  assert.deepEqual(await page.invoke('no_such_command'), { error: 'Command no_such_command not found' });
  assert.deepEqual(await page.invoke('shell:window.set_title', { title: 'x' }), {
    error: 'Command shell:window.set_title not allowed by ACL',
  });
  // The handler itself without the launch key, as a frame could call it.
  const raw = await page.run(
    'window.webkit.messageHandlers.tarnel.postMessage({ key: "guess", cmd: "get_product_info", args: {} }).then(done, (e) => done("rejected " + e));',
  );
  assert.deepEqual(JSON.parse(raw), { ok: false, error: 'Command get_product_info not allowed by ACL' });

  const bridge = await page.run(
    'done({ frozen: Object.isFrozen(window.__TARNEL__), keys: Object.keys(window.__TARNEL__).sort(), replaced: (() => { try { window.__TARNEL__ = null; } catch {} return window.__TARNEL__ !== null; })() })',
  );
  assert.deepEqual(bridge, { frozen: true, keys: ['dialogs', 'invoke', 'listen', 'unlisten'], replaced: true });

  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, 'page.png'), await page.screenshot());
});

test('policy: no inline script, no other origin, no new window, no zoom', async (t) => {
  const seen = [];
  const server = http.createServer((request, response) => {
    seen.push(request.url);
    response.end('hello');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const outside = `http://127.0.0.1:${server.address().port}/`;
  const page = await withPage(t);

  assert.equal(
    await page.run(
      'const s = document.createElement("script"); s.textContent = "window.__injected = 1"; document.head.append(s); setTimeout(() => done(window.__injected === undefined), 100);',
    ),
    true,
  );
  assert.equal(
    await page.run('fetch(arguments[0]).then(() => done("fetched"), () => done("blocked"));', [outside]),
    'blocked',
  );
  assert.equal(await page.run('done(window.open(arguments[0]) === null)', [outside]), true);
  await page.run('location.href = arguments[0]; setTimeout(() => done(true), 300);', [outside]);
  await sleep(300);
  assert.equal(await page.url(), 'tarnel://app/');
  assert.deepEqual(seen, []);

  const before = await page.run('done(window.devicePixelRatio)');
  await page.keys([
    { type: 'keyDown', value: '\uE009' },
    { type: 'keyDown', value: '+' },
    { type: 'keyUp', value: '+' },
    { type: 'keyDown', value: '=' },
    { type: 'keyUp', value: '=' },
    { type: 'keyUp', value: '\uE009' },
  ]);
  await sleep(200);
  assert.equal(await page.run('done(window.devicePixelRatio)'), before);
});

test('dialogs and drops: queued answers, a cancel, the options asked, a dropped file', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const page = await startSession(home);
  t.after(() => page.stop());
  const open = (kind, options) =>
    page.run(`window.__TARNEL__.dialogs.${kind}(arguments[0]).then(done, (e) => done({ rejected: String(e) }));`, [
      options,
    ]);

  const chosen = path.join(home.docs, 'März Rechnung.pdf');
  const title = 'Pick \'a\' "document" \\ ü';
  await answerDialogs([chosen], [], [chosen, `${chosen}.bak`]);
  assert.equal(await open('open', { title, filters: [{ name: 'PDF', extensions: ['pdf'] }] }), chosen);
  assert.equal(await open('save', { title: 'Export', defaultPath: 'tarnel-history.csv' }), null);
  assert.deepEqual(await open('open', { multiple: true }), [chosen, `${chosen}.bak`]);
  const asked = await dialogs();
  assert.deepEqual(
    asked.map((d) => [d.kind, d.title, d.multiple, d.defaultPath]),
    [
      ['open', title, false, ''],
      ['save', 'Export', false, 'tarnel-history.csv'],
      ['open', '', true, ''],
    ],
  );
  assert.deepEqual(asked[0].filters, [{ name: 'PDF', patterns: ['*.[pP][dD][fF]'] }]);
  // Bad options are refused before any answer is used.
  assert.match((await open('open', { filters: 'pdf' })).rejected, /filters/);

  const dropped = [path.join(home.docs, 'a b.pdf'), path.join(home.docs, "it's #1.png")];
  for (const file of dropped) fs.writeFileSync(file, 'x');
  await page.run(
    'window.__drops = []; window.__TARNEL__.listen("drag-drop", (e) => window.__drops.push(e.payload)).then(() => done(true));',
  );
  await drop(dropped);
  const events = await eventually(async () => {
    const seen = await page.run('done(window.__drops)');
    return seen.length >= 2 && seen;
  }, 'the drag-drop events');
  assert.deepEqual(events, [
    { type: 'enter', paths: dropped },
    { type: 'drop', paths: dropped },
  ]);
});

test('languages: navigator.languages is the session language by the tray\'s rule', async (t) => {
  const cases = [
    [{ LANG: 'de_DE.UTF-8' }, 'de'],
    [{ LANG: 'fr_FR.UTF-8', LC_ALL: 'zh_TW.UTF-8' }, 'zh-Hant'],
    [{ LANG: 'C' }, 'en'],
  ];
  for (const [env, language] of cases) {
    const home = makeHome();
    t.after(() => home.remove());
    const page = await startSession(home, { env });
    try {
      const seen = await page.run('done(navigator.languages)');
      assert.deepEqual(seen.map((l) => l.toLowerCase()), [language.toLowerCase()], JSON.stringify(env));
      // The page's own choice from it, once its first load is applied.
      await eventually(
        () => page.run('done(document.documentElement.getAttribute("lang") === arguments[0])', [language]),
        `lang ${language}`,
      );
    } finally {
      await page.stop();
    }
  }
});

test('appearance: the portal\'s color-scheme is read at start and followed', async (t) => {
  const stub = await startBusStub();
  t.after(() => stub.stop());
  await stub.setColorScheme(1);
  const home = makeHome();
  t.after(() => home.remove());
  const page = await startSession(home);
  t.after(() => page.stop());
  const dark = () => page.run('done(matchMedia("(prefers-color-scheme: dark)").matches)');
  await eventually(dark, 'dark from the first read');
  await stub.setColorScheme(2);
  await eventually(async () => !(await dark()), 'light after the switch');
  await stub.setColorScheme(1);
  await eventually(dark, 'dark again');
});

test('events: "activity-changed" reaches the page when a file lands in a watched folder', async (t) => {
  const { home, page } = await watchingSession(t);
  await page.run(
    'window.__activity = 0; window.__TARNEL__.listen("activity-changed", () => { window.__activity += 1; }).then(() => done(true));',
  );
  fs.writeFileSync(path.join(home.docs, 'note.txt'), 'INVOICE\nInvoice number: 7\nTotal: 10.00 EUR\n');
  await eventually(async () => (await page.run('done(window.__activity)')) > 0, 'an activity-changed event');
});

test('window: closing hides the page, a second start shows it again', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const page = await startSession(home);
  t.after(() => page.stop());
  const visibility = () => page.run('done(document.visibilityState)');
  assert.equal(await visibility(), 'visible');
  await requestClose();
  await eventually(async () => (await visibility()) === 'hidden', 'the page hidden');
  const second = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(second.status, 0, second.stderr);
  await eventually(async () => (await visibility()) === 'visible', 'the page shown by the second start');
});
