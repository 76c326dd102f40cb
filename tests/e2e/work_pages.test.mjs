// The Review, Activity and Convert pages in the real program, driven over
// WebDriver like a user: clicks and keys on the page, files on disk in the
// test's documents folder, dialogs answered and files dropped through the
// test hooks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { answerDialogs, dialogs, drop, eventually, goTo, makeHome, rgbPng, seedDatabase, seedJobs, sql } from './harness.mjs';
import { startSession } from './webdriver.mjs';

const TAB = '\uE004';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const HOME = '\uE011';
const ARROW_RIGHT = '\uE014';

async function press(page, ...keys) {
  const actions = keys.flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  await page.keys(actions);
}

// Clicks the enabled button whose text or accessible label is `text`, inside
// the element `scope` selects (the whole page by default), once it is there.
function click(page, text, scope = 'body') {
  return eventually(
    async () =>
      (await page.run(
        `const root = document.querySelector(arguments[1]);
         const button = root && [...root.querySelectorAll('button')].find(
           (b) => !b.disabled && (b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]));
         if (button) button.click();
         done(!!button);`,
        [text, scope],
      )) === true,
    `the button ${text}`,
  );
}

const go = goTo;

const text = (page, selector) =>
  page.run('done([...document.querySelectorAll(arguments[0])].map((e) => e.textContent))', [selector]);

const focused = (page) => page.run('done(document.activeElement?.textContent ?? null)');

// A small RGB PNG of one colour.
const png = (width, height, colour) => rgbPng(width, height, () => colour);

// The program on a seeded database; `folders` makes the watched folders in
// the documents folder and answers their paths.
async function withProgram(t, settings, folders = () => []) {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: false, ...settings }, folders(home));
  const page = await startSession(home);
  t.after(() => page.stop());
  return { home, page };
}

test('review, year export and undo: approved from its card, exported, then undone from Activity', async (t) => {
  const { home, page } = await withProgram(t, { automationLevel: 'previewAll' }, (h) => {
    fs.mkdirSync(path.join(h.docs, 'Inbox'));
    return [path.join(h.docs, 'Inbox')];
  });
  const inbox = path.join(home.docs, 'Inbox');
  const original = path.join(inbox, 'scan-1.txt');
  fs.writeFileSync(original, 'INVOICE\nInvoice number: 2024-0042\nDate: 12 March 2024\nTotal: 118.00 EUR\n');
  await eventually(() => sql(home.db, "SELECT COUNT(*) FROM jobs WHERE status = 'review'") === '1', 'the file in review');
  const proposed = sql(home.db, 'SELECT proposed_name FROM jobs');
  assert.ok(proposed && proposed !== 'scan-1.txt', proposed);

  await go(page, 'Review');
  const card = '[aria-label="Review scan-1.txt"]';
  await eventually(async () => (await text(page, `${card} .name-field`)).length === 1, 'the review card');
  await click(page, 'Approve', card);
  const renamed = path.join(inbox, proposed);
  await eventually(() => fs.existsSync(renamed), 'the file renamed on disk');
  assert.equal(fs.existsSync(original), false);
  await eventually(async () => (await text(page, '.card .empty')).includes('Nothing to review.'), 'the empty queue');

  await go(page, 'Activity');
  // The year export: the folder chosen through the dialog, the copy there.
  const parent = path.join(home.docs, 'For the accountant');
  fs.mkdirSync(parent);
  await answerDialogs([parent]);
  await click(page, 'Export…');
  const info = await eventually(async () => (await text(page, '.banner-info'))[0], 'the export result');
  const folder = path.join(parent, '2024 documents');
  assert.equal(info, `Copied 1 document to ${folder}.`);
  assert.ok(fs.existsSync(path.join(folder, '2024 documents.csv')));
  const copies = fs.readdirSync(folder, { recursive: true }).filter((name) => name.endsWith(proposed));
  assert.equal(copies.length, 1, JSON.stringify(fs.readdirSync(folder, { recursive: true })));
  assert.equal((await dialogs()).at(-1).title, 'Choose where to put the 2024 folder');

  // The chips and the open row's menu with the keyboard alone: the chips
  // are one Tab stop, the arrow keys choose among them.
  await page.run('document.querySelector("[role=tab]").focus(); done(true);');
  await press(page, ARROW_RIGHT);
  assert.equal(await focused(page), 'Renamed');
  assert.deepEqual(await text(page, '[role=tab][aria-selected=true]'), ['Renamed']);
  await press(page, ARROW_RIGHT, ARROW_RIGHT);
  assert.deepEqual(await text(page, '[role=tab][aria-selected=true]'), ['Skipped']);
  assert.deepEqual(await text(page, '.card.flush .empty'), ['Nothing matches this filter.']);
  // Tab leaves the chips for the list.
  await press(page, TAB);
  assert.equal(await page.run('done(document.activeElement.getAttribute("role"))'), 'tabpanel');
  await page.run('document.querySelector("[role=tab][aria-selected=true]").focus(); done(true);');
  await press(page, HOME);
  assert.deepEqual(await text(page, '[role=tab][aria-selected=true]'), ['All']);
  await page.run('document.querySelector("button.job-row").focus(); done(true);');
  await press(page, ENTER);
  await eventually(async () => (await page.run('done(document.querySelector("button.job-row").getAttribute("aria-expanded"))')) === 'true', 'the open row');
  await page.run(
    'done([...document.querySelectorAll(".job-detail button")].find((b) => b.textContent === "Convert…").focus());',
  );
  await press(page, ENTER);
  // A text file converts to HTML only.
  await eventually(async () => (await text(page, '[role=menuitem]')).length > 0, 'the formats');
  assert.deepEqual(await text(page, '[role=menuitem]'), ['HTML .html']);
  await press(page, TAB);
  assert.equal(await focused(page), 'HTML .html');
  const stem = proposed.replace(/\.txt$/, '');
  assert.deepEqual(await text(page, '.convert-menu > p'), [`Makes ${stem}.html. The original goes to Originals.`]);
  await press(page, ESCAPE);
  assert.deepEqual(await text(page, '.convert-menu'), []);

  await click(page, 'Undo rename', '.job-detail');
  await eventually(() => fs.existsSync(original), 'the original name back');
  assert.equal(fs.existsSync(renamed), false);
  await eventually(async () => (await text(page, '.job-row .tag')).includes('Undone'), 'the row undone');
});

test('convert: two images chosen in the dialog become one PDF; a drop adds files', async (t) => {
  const { home, page } = await withProgram(t, {});
  const photos = path.join(home.docs, 'Photos');
  fs.mkdirSync(photos);
  const images = ['red.png', 'blue.png', 'green.png'].map((name) => path.join(photos, name));
  [[200, 30, 30], [30, 30, 200], [30, 200, 30]].forEach((colour, i) => fs.writeFileSync(images[i], png(40, 30, colour)));

  await go(page, 'Convert');
  await answerDialogs([images[0], images[1]]);
  await click(page, 'Choose files…');
  await eventually(async () => (await text(page, 'h2.card-title'))[0] === '2 files', 'the two files');
  const asked = (await dialogs()).at(-1);
  assert.deepEqual([asked.title, asked.multiple, asked.directory], ['Choose files to convert', true, false]);
  await click(page, 'One PDF .pdf');
  const row = await eventually(
    async () => (await text(page, '.convert-result')).find((r) => r.includes('→ ')),
    'the converted row',
  );
  assert.match(row, /^2 images→ .+\.pdfShow in folderUndo$/);
  const pdfName = /→ (.+\.pdf)/.exec(row)[1];
  const jobs = (await page.invoke('list_jobs', { reviewOnly: false })).ok;
  const job = jobs.find((j) => j.currentName === pdfName);
  assert.ok(job, JSON.stringify(jobs));
  const check = spawnSync('qpdf', ['--check', job.currentPath], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.ok(job.currentPath.startsWith(home.docs));
  // The selection is emptied by the run.
  assert.deepEqual(await text(page, 'h2.card-title'), ['Converted']);

  await drop([images[2], images[2]]);
  // The card's title comes at once, its rows once the file is looked at.
  await eventually(async () => (await text(page, '.card-row > span')).length > 0, 'the dropped file listed');
  assert.deepEqual(await text(page, 'h2.card-title'), ['1 file', 'Converted']);
  assert.deepEqual(await text(page, '.card-row > span'), ['green.png · Image']);
});

test('convert: a file dropped while a conversion runs waits for the next run, not converted and not lost', async (t) => {
  const { home, page } = await withProgram(t, {});
  const photos = path.join(home.docs, 'Photos');
  fs.mkdirSync(photos);
  // Large enough that the conversion is still running when the drop comes.
  const pages = Array.from({ length: 8 }, (_, i) => path.join(photos, `page${i}.png`));
  for (const [i, file] of pages.entries()) fs.writeFileSync(file, png(2400, 1800, [20 * i, 90, 160]));
  const late = path.join(photos, 'late.png');
  fs.writeFileSync(late, png(40, 30, [30, 200, 30]));

  await go(page, 'Convert');
  await drop(pages);
  await eventually(async () => (await text(page, 'h2.card-title'))[0] === '8 files', 'the eight files');
  await click(page, 'One PDF .pdf');
  await drop([late]);
  await eventually(
    async () => (await text(page, '.convert-result')).some((r) => r.startsWith('8 images→ ')),
    'the PDF of the eight',
  );
  await eventually(
    async () => JSON.stringify(await text(page, '.card-row > span')) === JSON.stringify(['late.png · Image']),
    'the late file kept, alone',
  );
  assert.equal((await text(page, 'h2.card-title'))[0], '1 file');
  assert.ok(fs.existsSync(late));
  const jobs = (await page.invoke('list_jobs', { reviewOnly: false })).ok;
  assert.equal(jobs.length, 1, JSON.stringify(jobs));
});

test('convert: a One PDF with a broken image keeps the images, marks that one, and runs once it is removed; a folder and a vanished file are told so', async (t) => {
  const { home, page } = await withProgram(t, {});
  const photos = path.join(home.docs, 'Photos');
  fs.mkdirSync(photos);
  const good = ['red.png', 'blue.png'].map((name) => path.join(photos, name));
  good.forEach((file, i) => fs.writeFileSync(file, png(40, 30, [200 * i, 30, 30])));
  // A JPEG's signature, then nothing a decoder can read.
  const broken = path.join(photos, 'photo-broken.jpg');
  fs.writeFileSync(broken, Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(400, 0x5a)]));

  await go(page, 'Convert');
  await drop([good[0], broken, good[1]]);
  await eventually(async () => (await text(page, '.card-row > span')).length === 3, 'the three images');
  await click(page, 'One PDF .pdf');
  await eventually(
    async () => (await text(page, '.card-row > span')).some((line) => line.includes('This image stopped the PDF')),
    'the broken image marked',
  );
  assert.deepEqual(await text(page, '.card-row > span'), [
    'red.png · Image',
    'photo-broken.jpg · Image · This image stopped the PDF',
    'blue.png · Image',
  ]);
  assert.deepEqual(await text(page, '.card p.field-error'), ['Remove or replace the marked image, then press “One PDF” again.']);
  assert.match((await text(page, '.convert-result'))[0], /^3 images“photo-broken\.jpg”: /);
  // The run that made nothing is not listed as converted.
  assert.deepEqual(await text(page, 'h2.card-title'), ['3 files', 'Not converted']);
  await click(page, 'Remove photo-broken.jpg');
  await eventually(async () => (await text(page, '.card-row > span')).length === 2, 'the two good images');
  await click(page, 'One PDF .pdf');
  await eventually(
    async () => (await text(page, '.convert-result')).some((r) => r.startsWith('2 images→ ')),
    'the PDF of the two',
  );
  assert.deepEqual(await text(page, '.card-row > span'), []);
  assert.deepEqual(await text(page, 'h2.card-title'), ['Converted', 'Not converted']);

  const gone = path.join(photos, 'gone.png');
  await drop([gone]);
  await eventually(async () => (await text(page, '.card-row > span')).length === 1, 'the vanished file listed');
  assert.deepEqual(await text(page, '.card-row > span'), ['gone.png · The file is gone']);
  await drop([photos]);
  await eventually(async () => (await text(page, '.card-row > span')).length === 2, 'the folder listed');
  assert.deepEqual(await text(page, '.card-row > span'), ['gone.png · The file is gone', 'Photos · A folder is not a file to convert']);
  assert.equal((await page.run('done(document.body.textContent.includes("separately"))')), false);
});

test('approve all says why the suggestions it could not rename are still listed; the Dashboard keeps a long name\'s end in view', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { onboarded: true, monitoringPaused: true, autoThreshold: 0.9 });
  const at = (name) => path.join(home.docs, name);
  // Two jobs from before file details were recorded, and one whose file is
  // gone since its analysis.
  const gone = at('gone.pdf');
  seedJobs(home, [
    { original_path: at('a.pdf'), status: 'review', proposed_name: 'A.pdf', confidence: 0.95 },
    { original_path: at('b.pdf'), status: 'review', proposed_name: 'B.pdf', confidence: 0.95 },
    { original_path: gone, status: 'review', proposed_name: 'Gone.pdf', confidence: 0.95, size: 10, modified_ns: 1 },
    {
      original_path: at('scan.txt'),
      current_path: at('Northwind_Traders_and_Partners_International_Quarterly_Statement_Invoice_132.60.txt'),
      status: 'renamed',
    },
  ]);
  const page = await startSession(home);
  t.after(() => page.stop());

  await page.resize(800, 600);
  // The end of the name from where a word begins, drawn whole on one line;
  // the beginning gives way.
  const recent = () =>
    page.run(`const row = [...document.querySelectorAll('.recent .short')].find((s) => s.title.includes('Northwind'));
      if (!row) return done(null);
      const head = row.querySelector('.short-head');
      const tail = row.querySelector('.short-tail');
      const oneLine = tail.getBoundingClientRect().height <= head.getBoundingClientRect().height + 1;
      done([tail.textContent, head.scrollWidth > head.clientWidth, tail.scrollWidth <= tail.clientWidth && oneLine]);`);
  const shown = await eventually(recent, 'the renamed file among the recent ones');
  assert.deepEqual(shown, ['Invoice_132.60.txt', true, true]);

  await go(page, 'Review');
  await eventually(async () => (await text(page, '.review-card')).length === 3, 'the three cards');
  await click(page, 'Approve 3 at ≥ 90%');
  const said = await eventually(
    async () => (await text(page, '.banner-row > span')).find((line) => line.startsWith('Renamed ')),
    'the result',
  );
  assert.equal(
    said,
    'Renamed 0 files. 3 could not be renamed and are still listed. ' +
      '2 of them: Missing file details; retry instead. ' +
      '1 of them: The file is no longer at its last known location.',
  );
  assert.equal(sql(home.db, "SELECT COUNT(*) FROM jobs WHERE status = 'review'"), '3');
});
