// The page's web view comes with the window: a start with "--minimized"
// makes none until the window is first shown, and a window hidden long
// enough lets its view go, web processes and all, and gives back the
// memory it no longer uses. The program runs on as before meanwhile;
// whatever happened while there was no page, the page that loads next
// shows it, and the bridge serves that page as it served the first.
//
// The view goes only when the page lets it: never in the middle of work
// the page drives, and what the user typed and where they were come back
// with the next page. These tests drive the page through the test hooks,
// not WebDriver, whose view is never released.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
  activate, answerDialogs, clickMenu, descendantPids, descendants, eventually, makeHome, pageState, releasePage,
  requestClose, rgbPng, runInPage, seedDatabase, sleep, sql, startApp, startBusStub, tarnelE2e, windowState,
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

// The program on a home that is set up, with monitoring paused, once its
// first page says so (`paused`: how it says it in the language of `env`).
async function startPaused(t, { env = {}, paused = /\bPaused\b/ } = {}) {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: true });
  const app = await startApp(home, { env });
  t.after(() => app.stop());
  await shownText(paused, 'the first page');
  return { home, app };
}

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
  const { app } = await startPaused(t);
  const web = descendantPids(app.pid, 'WebKitWebProces');
  assert.equal(web.length, 1);
  process.kill(web[0], 'SIGKILL');
  await eventually(() => {
    const now = descendantPids(app.pid, 'WebKitWebProces');
    return now.length === 1 && now[0] !== web[0];
  }, 'a new web process');
  await shownText(/\bPaused\b/, 'the page loaded again');
});

// A PNG of `width` × `height` whose colours run across it, so that it takes
// its decoder and encoder a moment.
const gradientPng = (width, height, shade) =>
  rgbPng(width, height, (x, y) => [(x * 255) / width, (y * 255) / height, (shade + x + y) & 0xff]);

// Clicks the enabled button whose text (or accessible label) is `label`,
// once it is there.
const clickButton = (label) =>
  eventually(
    () =>
      runInPage(`
        const button = [...document.querySelectorAll('button')].find(
          (b) => !b.disabled && (b.textContent.trim() === ${JSON.stringify(label)} || b.getAttribute('aria-label') === ${JSON.stringify(label)}));
        if (button) button.click();
        return !!button;`),
    `the button ${label}`,
  );

const logText = (home) => (fs.existsSync(home.log) ? fs.readFileSync(home.log, 'utf8') : '');

// Hidden, with the delay cut short; the view goes once the page lets it.
async function hideAndRelease() {
  await requestClose();
  await eventually(async () => (await windowState()) === 'hidden', 'the window hidden');
  await releasePage();
}

test('a conversion batch started before the window hides is finished, and its rows come back with the window', async (t) => {
  const { home, app } = await startPaused(t);

  const photos = path.join(home.docs, 'Photos');
  fs.mkdirSync(photos);
  const names = ['one', 'two', 'three', 'four', 'five', 'six'];
  const images = names.map((name, i) => {
    const file = path.join(photos, `${name}.png`);
    fs.writeFileSync(file, gradientPng(2400, 1800, i * 40));
    return file;
  });

  await clickButton('Convert');
  await answerDialogs(images);
  await clickButton('Choose files…');
  await eventually(
    () => runInPage(`return document.querySelector('h2.card-title')?.textContent === '6 files';`),
    'the six files chosen',
  );
  await clickButton('WebP .webp');
  await hideAndRelease();

  // The page keeps its view while the batch runs, then lets it go.
  await eventually(async () => !(await pageState()).view, 'the page released after the batch', 120000);
  const converted = images.map((file) => file.replace(/\.png$/, '.webp'));
  assert.deepEqual(converted.filter((file) => !fs.existsSync(file)), []);
  assert.match(logText(home), /the page's release waits: /);
  assert.equal(sql(home.db, 'SELECT count(*) FROM jobs'), '6');

  await activate(app);
  await eventually(async () => (await windowState()) === 'visible', 'the window shown');
  const rows = await eventually(async () => {
    const page = await pageState();
    if (!page.view || !page.bridge) return null;
    const shown = await runInPage(`return [...document.querySelectorAll('.convert-result')].map((r) => r.textContent);`);
    return shown.length === 6 ? shown : null;
  }, 'the rows of the batch on the page made afresh');
  assert.deepEqual(rows, names.map((name) => `${name}.png→ ${name}.webpShow in folderUndo`));
  assert.equal(
    await runInPage(`return document.querySelector('.nav-item[aria-current="page"]').textContent;`),
    'Convert',
  );
});

test('shown after a release, the window is as it was left: Naming scrolled, its draft unsaved, in the system language', async (t) => {
  const { app } = await startPaused(t, { env: { LANG: 'de_DE.UTF-8' }, paused: /\bPausiert\b/ });

  await clickButton('Benennung');
  const template = await eventually(
    () => runInPage(`return document.getElementById('tpl-default')?.value ?? null;`),
    'the naming page',
  );
  const scrolled = await runInPage(`
    const input = document.getElementById('tpl-default');
    input.value = input.value + '_walk';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((done) => setTimeout(done, 100));
    const column = document.querySelector('main.content');
    column.scrollTop = 600;
    await new Promise((done) => setTimeout(done, 100));
    return column.scrollTop;`);
  assert.ok(scrolled > 100, `the naming page scrolls (${scrolled})`);

  await hideAndRelease();
  await eventually(async () => !(await pageState()).view, 'the page released');

  await activate(app);
  await eventually(async () => (await windowState()) === 'visible', 'the window shown');
  const back = await eventually(async () => {
    const page = await pageState();
    if (!page.view || !page.bridge) return null;
    const now = await runInPage(`
      const column = document.querySelector('main.content');
      return column && {
        page: document.querySelector('.nav-item[aria-current="page"]')?.textContent,
        pattern: document.getElementById('tpl-default')?.value,
        bar: document.querySelector('.savebar-text')?.textContent,
        scroll: column.scrollTop,
        lang: document.documentElement.lang,
      };`);
    console.log(JSON.stringify(now), scrolled);
    return now && now.pattern !== undefined && Math.abs(now.scroll - scrolled) < 2 ? now : null;
  }, 'the naming page as it was left');
  assert.deepEqual(back, {
    page: 'Benennung',
    pattern: `${template}_walk`,
    bar: 'Nicht gespeicherte Änderungen',
    scroll: back.scroll,
    lang: 'de',
  });
});
