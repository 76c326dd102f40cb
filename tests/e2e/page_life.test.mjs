// The page's web view comes with the window: a start with "--minimized"
// makes none until the window is first shown, and a window hidden long
// enough lets its view go, web processes and all, and gives back the
// memory it no longer uses. The program runs on as before meanwhile;
// whatever happened while there was no page, the page that loads next
// shows it, and the bridge serves that page as it served the first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
  activate, clickMenu, descendantPids, descendants, eventually, makeHome, pageState, releasePage, requestClose, seedDatabase, sleep,
  sql, startApp, startBusStub, tarnelE2e, windowState,
} from './harness.mjs';

let stub;
before(async () => {
  stub = await startBusStub();
});
after(async () => {
  await stub?.stop();
});

const filed = (home) => sql(home.db, "SELECT count(*) FROM jobs WHERE status NOT IN ('processing', 'renaming')") === '1';
const webProcesses = (app) => descendants(app.pid).filter((name) => name.startsWith('WebKit'));

// The sidebar's engine status and the rest of the page, once the page has
// drawn with the back end's answers.
const shownText = (pattern, what) =>
  eventually(async () => {
    const page = await pageState();
    return page.view && page.bridge && pattern.test(page.text) ? page.text : null;
  }, what);

test('started minimised: no web view until the window shows, then the page shows the state of now', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const inbox = path.join(home.docs, 'Inbox');
  fs.mkdirSync(inbox);
  seedDatabase(home, { onboarded: true, monitoringPaused: false }, [inbox]);
  const app = await startApp(home, { args: ['--minimized'] });
  t.after(() => app.stop());

  // At rest (its delay cut short), the program runs on: a file is filed
  // and monitoring paused from the tray, with no page to hear of either.
  await releasePage();
  fs.writeFileSync(path.join(inbox, 'note.txt'), 'INVOICE\nInvoice number: 7\nDate: 12 March 2024\nTotal: 10.00 EUR\n');
  await eventually(() => filed(home), 'the file filed');
  await clickMenu(app, 1);
  await sleep(500);
  assert.equal(await windowState(), 'hidden');
  assert.deepEqual(await pageState(), { view: false });
  assert.deepEqual(webProcesses(app), []);

  await activate(app);
  await eventually(async () => (await windowState()) === 'visible', 'the window shown');
  const text = await shownText(/\bPaused\b/, 'the page with monitoring paused');
  assert.match(text, /1 suggestion is waiting for your review\./);
});

test('a window hidden long enough lets its page go; shown again, a fresh page is served', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const inbox = path.join(home.docs, 'Inbox');
  fs.mkdirSync(inbox);
  seedDatabase(home, { onboarded: true, monitoringPaused: false }, [inbox]);
  const app = await startApp(home);
  t.after(() => app.stop());
  await shownText(/Watching 1 folder/, 'the first page');
  assert.ok(webProcesses(app).length > 0);

  // Hidden, with the delay cut short: the view goes, and its processes.
  await requestClose();
  await eventually(async () => (await windowState()) === 'hidden', 'the window hidden');
  await releasePage();
  await eventually(async () => !(await pageState()).view, 'the page released');
  await eventually(() => webProcesses(app).length === 0, 'the web processes ended');

  // While there is no page: a file filed, monitoring paused from the tray.
  fs.writeFileSync(path.join(inbox, 'note.txt'), 'INVOICE\nInvoice number: 8\nDate: 12 March 2024\nTotal: 10.00 EUR\n');
  await eventually(() => filed(home), 'the file filed');
  await clickMenu(app, 1);

  const second = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(second.status, 0, second.stderr);
  await eventually(async () => (await windowState()) === 'visible', 'the window shown by the second start');
  const text = await shownText(/\bPaused\b/, 'the fresh page with monitoring paused');
  assert.match(text, /1 suggestion is waiting for your review\./);

  // The new page hears events: resuming from the tray reaches it.
  await clickMenu(app, 1);
  await shownText(/Watching 1 folder/, 'the resumed status on the fresh page');

  // An open window keeps its page: the release asks only of a hidden one.
  await releasePage();
  assert.equal((await pageState()).view, true);
});

test('a page whose web process dies is loaded again in a new one', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: true });
  const app = await startApp(home);
  t.after(() => app.stop());
  await shownText(/\bPaused\b/, 'the first page');
  const web = descendantPids(app.pid, 'WebKitWebProces');
  assert.equal(web.length, 1);
  process.kill(web[0], 'SIGKILL');
  await eventually(() => {
    const now = descendantPids(app.pid, 'WebKitWebProces');
    return now.length === 1 && now[0] !== web[0];
  }, 'a new web process');
  await shownText(/\bPaused\b/, 'the page loaded again');
});
