// Names with bidirectional controls and other invisible characters in them,
// as another writer may store them, in the real program: a reason on Review and on Activity that quotes
// one, and the program's own refusal to undo a rename, each read back in the
// order the browser engine draws its characters. Each control is drawn as a
// visible mark and turns nothing around; the files keep their names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { eventually, goTo, makeHome, seedDatabase, seedJobs } from './harness.mjs';
import { startSession } from './webdriver.mjs';

// A right-to-left override: drawn as it is, the name reads "Invoice_exe.pdf".
const LYING = 'Invoice_\u202Efdp.exe';
const LYING_DRAWN = 'Invoice_\uFFFDfdp.exe';
// The other invisible characters ride along: zero-width ones, the word
// joiner, the byte-order mark, line and paragraph separators, a soft hyphen
// and two tag characters.
const CONTROLS = [
  ...['\u202A', '\u202B', '\u202C', '\u202D', '\u202E', '\u2066', '\u2067', '\u2068', '\u2069', '\u200E', '\u200F', '\u061C'],
  ...['\u200B', '\u200C', '\u200D', '\u2060', '\uFEFF', '\u2028', '\u2029', '\u00AD', '\u{E0001}', '\u{E0041}'],
];
const TANGLED = `Scan_${CONTROLS.join('x')}.pdf`;
const TANGLED_DRAWN = `Scan_${CONTROLS.map(() => '\uFFFD').join('x')}.pdf`;

// Runs in the page: the text of the element `arguments[0]` selects, its
// characters put in the order they are drawn (line by line, from left to
// right), and whether it still holds a bidirectional control.
const DRAWN = String.raw`
const el = document.querySelector(arguments[0]);
if (!el) return done(null);
const chars = [];
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
for (let node; (node = walker.nextNode()); ) {
  for (let i = 0; i < node.data.length; i++) {
    const range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    const r = range.getClientRects()[0];
    if (r) chars.push({ c: node.data[i], middle: (r.top + r.bottom) / 2, height: r.height, left: r.left });
  }
}
chars.sort((a, b) => a.middle - b.middle);
const lines = [];
for (const ch of chars) {
  const line = lines.at(-1);
  if (line && ch.middle - line[0].middle < line[0].height / 2) line.push(ch);
  else lines.push([ch]);
}
const text = lines.map((line) => line.sort((a, b) => a.left - b.left).map((ch) => ch.c).join('')).join('');
done({ text, controls: /(?![\u0600-\u0605\u06DD\u070F\u0890\u0891\u08E2\u{110BD}\u{110CD}])[\p{Cf}\u2028\u2029]/u.test(el.textContent) });
`;

// Once the element is drawn: its text may be in place a frame before its boxes.
async function drawn(page, selector) {
  let last = null;
  await eventually(async () => {
    last = await page.run(DRAWN, [selector]);
    return last !== null && last.text !== '';
  }, selector);
  return last;
}

test('a reason and a refusal that quote a name with direction controls are drawn in order', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const downloads = path.join(home.docs, 'Downloads');
  fs.mkdirSync(path.join(downloads, 'Taxes'), { recursive: true });
  seedDatabase(home, { onboarded: true, monitoringPaused: true, checkForUpdates: false }, [downloads]);
  // The renamed file, and a file by its first name again, so that undoing
  // the rename would overwrite it.
  const original = path.join(downloads, LYING);
  const renamed = path.join(downloads, 'Taxes', `2024_${LYING}`);
  fs.writeFileSync(original, 'another file\n');
  fs.writeFileSync(renamed, 'the renamed file\n');
  seedJobs(home, [
    {
      original_path: path.join(downloads, TANGLED),
      status: 'review',
      proposed_name: `rv-${LYING}`,
      reason: `Suggested for rv-${LYING}, like “${TANGLED}”`,
      confidence: 0.6,
      file_kind: 'PDF',
    },
    { original_path: original, current_path: renamed, reason: `Renamed ${LYING} after its date`, file_kind: 'PDF' },
  ]);
  const page = await startSession(home);
  t.after(() => page.stop());

  await goTo(page, 'Review');
  assert.deepEqual(await drawn(page, '.review-reason'), { text: `Suggested for rv-${LYING_DRAWN}, like “${TANGLED_DRAWN}”`, controls: false });
  assert.deepEqual(await drawn(page, '.compare-current .path'), { text: TANGLED_DRAWN, controls: false });
  // The name to edit leaves the control out, as the back end does in every
  // name it makes.
  assert.equal(await page.run('done(document.querySelector(".compare-suggested .name-field").textContent)'), 'rv-Invoice_fdp.exe');

  await goTo(page, 'Activity');
  await eventually(
    () =>
      page.run(
        `const row = [...document.querySelectorAll('button.job-row')].find((r) => r.textContent.includes('2024_'));
         if (row) row.click(); done(!!row);`,
      ),
    'the renamed row',
  );
  assert.deepEqual(await drawn(page, '.job-detail > p'), { text: `Renamed ${LYING_DRAWN} after its date`, controls: false });
  await eventually(
    () =>
      page.run(
        `const b = [...document.querySelectorAll('.job-detail button')].find((b) => b.textContent === 'Undo rename');
         if (b) b.click(); done(!!b);`,
      ),
    'the undo button',
  );
  assert.deepEqual(await drawn(page, '.banner-error'), {
    text: `A file named “${LYING_DRAWN}” already exists, so undoing would overwrite it.`,
    controls: false,
  });
  // Nothing was moved, and both files keep their names.
  assert.equal(fs.readFileSync(original, 'utf8'), 'another file\n');
  assert.equal(fs.readFileSync(renamed, 'utf8'), 'the renamed file\n');
});
