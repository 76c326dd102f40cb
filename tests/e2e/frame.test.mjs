// The page's frame in the real program on a database seeded with sqlite3:
// the sidebar's texts, the first-run wizard's slot, a record that cannot be
// read, the theme, and back-end text that must stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { eventually, makeHome, seedDatabase, seedJobs, sql } from './harness.mjs';
import { startSession } from './webdriver.mjs';

const onboarded = { onboarded: true, monitoringPaused: false };

// The program on `home`, once the frame has drawn something other than
// "Loading…".
async function openFrame(t, home) {
  const page = await startSession(home);
  t.after(() => page.stop());
  return page;
}

function seededHome(t, settings, folders) {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, settings, folders?.(home));
  return home;
}

test('sidebar: six entries, the review badge, the watched folder, the version', async (t) => {
  const home = seededHome(t, onboarded, (h) => [h.docs]);
  seedJobs(home, ['a', 'b', 'c'].map((name) => ({ original_path: path.join(home.docs, `${name}.pdf`), status: 'review' })));
  seedJobs(home, [{ original_path: path.join(home.docs, 'd.pdf'), status: 'renamed' }]);
  const page = await openFrame(t, home);

  const sidebar = () =>
    page.run(`done({
      nav: document.querySelector('nav')?.getAttribute('aria-label'),
      entries: [...document.querySelectorAll('nav .nav-item')].map((b) => [b.firstChild.textContent, b.getAttribute('aria-current')]),
      badge: [...document.querySelectorAll('nav .badge')].map((b) => [b.textContent, b.getAttribute('aria-label')]),
      status: document.querySelector('.sidebar .status')?.textContent,
      version: document.querySelector('.sidebar .version')?.textContent,
    })`);
  // The engine reports the folder once its watch is set up.
  const seen = await eventually(async () => {
    const now = await sidebar();
    return now.status === 'Watching 1 folder' && now;
  }, '"Watching 1 folder"');
  assert.equal(seen.nav, 'Main');
  assert.deepEqual(seen.entries, [
    ['Dashboard', 'page'],
    ['Activity', null],
    ['Review', null],
    ['Convert', null],
    ['Naming', null],
    ['Settings', null],
  ]);
  assert.deepEqual(seen.badge, [['3', '3 waiting']]);
  assert.equal(seen.version, `v${(await page.invoke('get_product_info')).ok.version}`);
});

test('a new database shows only the wizard slot', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const page = await openFrame(t, home);
  assert.deepEqual(
    await page.run(`done({
      wizard: document.querySelectorAll('#root > [data-slot=wizard]').length,
      sidebar: document.querySelectorAll('.sidebar, nav, .banner').length,
      boot: document.querySelectorAll('.boot').length,
    })`),
    { wizard: 1, sidebar: 0, boot: 0 },
  );
});

test('a settings record that cannot be read stops the first load with its text', async (t) => {
  const home = seededHome(t, onboarded);
  sql(home.db, "UPDATE settings SET value = '{\"onboarded\": tru' WHERE key = 'app';");
  const page = await openFrame(t, home);
  const alert = await page.run('done(document.querySelector(".boot [role=alert]")?.textContent)');
  assert.match(alert, /^Could not load tarnel data: Settings could not be read: \S/);
  assert.equal(await page.run('done(document.querySelectorAll(".shell, nav").length)'), 0);
});

test('theme "dark" is applied to the document', async (t) => {
  const home = seededHome(t, { ...onboarded, theme: 'dark' });
  const page = await openFrame(t, home);
  await eventually(() => page.run('done(document.documentElement.dataset.theme === "dark")'), 'data-theme "dark"');
  // The style sheet's dark tokens are in force, not only the attribute.
  const dark = await page.run('done(getComputedStyle(document.body).backgroundColor)');
  sql(home.db, `UPDATE settings SET value = json_set(value, '$.theme', 'light') WHERE key = 'app';`);
  await page.run('window.dispatchEvent(new Event("focus")); done(true)');
  await eventually(() => page.run('done(document.documentElement.dataset.theme === "light")'), 'data-theme "light"');
  assert.notEqual(await page.run('done(getComputedStyle(document.body).backgroundColor)'), dark);
});

test('a job named like markup stays text on every page', async (t) => {
  const home = seededHome(t, onboarded, (h) => [h.docs]);
  const name = '<img src=x onerror=alert(1)>.pdf';
  seedJobs(home, [
    { original_path: path.join(home.docs, name), proposed_name: name, status: 'review', reason: name },
    { original_path: path.join(home.docs, 'x.pdf'), current_path: path.join(home.docs, name), status: 'renamed' },
  ]);
  const page = await openFrame(t, home);
  const pages = await page.run('done([...document.querySelectorAll("nav .nav-item")].length)');
  assert.equal(pages, 6);
  let shown = false;
  for (let i = 0; i < pages; i += 1) {
    // Settings shows no assistant set-up here; its monitoring switch is there at once.
    await page.open(i, i === 5 ? '#s-mon' : undefined);
    // The only image is the brand's mark; an alert would have opened a
    // prompt and failed this call.
    const images = await page.run('done([...document.images].map((img) => img.getAttribute("src")))');
    assert.deepEqual(images, ['/logo.png'], `page ${i}`);
    shown ||= await page.run('done(document.body.textContent.includes(arguments[0]))', [name]);
  }
  assert.ok(shown, 'the name itself is shown as text');
});
