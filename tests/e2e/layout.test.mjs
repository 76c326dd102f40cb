// The page's layout in the real program at its default window size
// (1000 × 680), in every language, with names and reasons far longer than
// usual, measured as it is drawn: the window never scrolls as a whole, a
// page opens at its top, nothing runs out of its box unless the whole text is
// its tooltip, a heading, tag or button only breaks a line between words, a
// name is drawn whole inside its box and breaks only between its pieces, a
// shortened path keeps its last part whole, and no text needs an emoji font.
// Rows of the Activity list hold their content after an undo, and keyboard
// focus on the Naming page stays above its save bar. The wizard keeps its
// card in place and its buttons in view on every step.
//
// TARNEL_E2E_SCREENSHOTS=1 saves a picture of every page in every language
// under <build>/e2e-artifacts/layout/ for a reviewer to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { eventually, makeHome, seedDatabase, seedJobs, sql } from './harness.mjs';
import { PAGE_READY, startSession } from './webdriver.mjs';

const LANGUAGES = ['en', 'fr', 'es', 'de', 'zh-Hans', 'zh-Hant', 'ja', 'ko'];
const here = path.dirname(fileURLToPath(import.meta.url));
const shots = process.env.TARNEL_E2E_SCREENSHOTS
  ? path.resolve(process.env.TARNEL_BUILD ?? path.join(here, '../../build'), 'e2e-artifacts', 'layout')
  : null;

async function screenshot(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  fs.writeFileSync(path.join(shots, `${name}.png`), await page.screenshot());
}

// Runs in the page and answers every layout fault it sees, as text.
const FAULTS = String.raw`
const faults = [];
const describe = (el) => {
  const text = (el.tagName === 'INPUT' ? el.value : el.textContent).trim().replace(/\s+/g, ' ');
  return el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().replace(/\s+/g, '.') : '') +
    ' "' + (text.length > 60 ? text.slice(0, 57) + '…' : text) + '"';
};
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
// The whole text is at hand when the element or one around it carries it
// as its tooltip; answers that tooltip.
const titled = (el) => {
  const text = (el.tagName === 'INPUT' ? el.value : el.textContent).trim();
  for (let at = el; at; at = at.parentElement) if (at.title && at.title.includes(text)) return at.title;
  return null;
};

const doc = document.scrollingElement;
if (doc.scrollHeight > innerHeight) faults.push('the document is ' + doc.scrollHeight + ' px tall in a ' + innerHeight + ' px window');
if (doc.scrollWidth > innerWidth) faults.push('the document is ' + doc.scrollWidth + ' px wide in a ' + innerWidth + ' px window');
for (const scroller of document.querySelectorAll('.content, .onb-body')) {
  if (scroller.scrollWidth > scroller.clientWidth + 1) faults.push(describe(scroller).slice(0, 40) + ' scrolls sideways');
}

// Boxes whose text must fit them.
const BOXED = 'button, .tag, .chip, .nav-item, .badge, th, td, h1, h2, .card-title, .label, input.path, .path, .job-names > *, ' +
  '.review-meta > *, .job-detail > p, .reasons li, .banner, .onb-steps > li, .savebar > *, code, .segmented label, .tpl-insert-label';
for (const el of document.querySelectorAll(BOXED)) {
  if (!shown(el) || el.clientWidth === 0) continue;
  if (el.scrollWidth <= el.clientWidth + 1) continue;
  const title = titled(el);
  if (title === null) {
    faults.push(describe(el) + ' overflows its box (' + el.scrollWidth + ' > ' + el.clientWidth + ')');
  } else if (title.startsWith('/') && el.tagName !== 'INPUT' && el.textContent.trim().endsWith(title.slice(title.lastIndexOf('/') + 1))) {
    // Cut at its end, a path loses what tells it apart (its last folder, the
    // file's name and extension).
    faults.push(describe(el) + ' cuts off the end of ' + title);
  }
}

// A drop-down list shows its chosen entry whole. Its text is not laid out as
// an element's, so a probe list holding that one entry, as wide as it needs,
// tells the width the list needs (its text, padding, border and arrow).
for (const select of document.querySelectorAll('select')) {
  if (!shown(select) || getComputedStyle(select).opacity === '0' || select.selectedIndex < 0) continue;
  const text = select.options[select.selectedIndex].text;
  const probe = select.cloneNode(false);
  probe.removeAttribute('id');
  probe.style.cssText = 'position:fixed;left:0;top:0;width:auto;min-width:0;max-width:none;visibility:hidden';
  probe.append(new Option(text));
  select.parentElement.append(probe);
  const room = select.getBoundingClientRect().width;
  const needed = probe.getBoundingClientRect().width;
  probe.remove();
  if (needed > room + 1) faults.push(describe(select).split(' ')[0] + ' shows "' + text + '" cut (' + Math.round(needed) + ' > ' + Math.round(room) + ' px)');
}

// The inside of an element's box (its content and padding, without borders).
const inner = (el) => {
  const r = el.getBoundingClientRect();
  const cs = getComputedStyle(el);
  const px = (v) => parseFloat(v) || 0;
  return {
    left: r.left + px(cs.borderLeftWidth),
    right: r.right - px(cs.borderRightWidth),
    top: r.top + px(cs.borderTopWidth),
    bottom: r.bottom - px(cs.borderBottomWidth),
  };
};
const blockOf = (el) => {
  let at = el.parentElement;
  while (at && /^(inline|contents)$/.test(getComputedStyle(at).display)) at = at.parentElement;
  return at;
};
const textRange = (el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  return range;
};
// The text of an element as drawn: where in it a line starts (a glyph drawn below
// the glyph before it, blanks aside), and where one of its text nodes ends.
const lineStarts = (el) => {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let text = '';
  let top = null;
  const breaks = [];
  const ends = new Set();
  for (let node; (node = walker.nextNode()); ends.add(text.length)) {
    for (let i = 0; i < node.data.length; i++) {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rect = range.getClientRects()[0];
      if (rect && rect.width > 0 && !/\s/.test(node.data[i])) {
        if (top !== null && rect.top > top + rect.height / 2) breaks.push(text.length);
        top = rect.top;
      }
      text += node.data[i];
    }
  }
  return { text, breaks, ends };
};
const around = (text, at) => text.slice(Math.max(0, at - 8), at) + '|' + text.slice(at, at + 8);

// A shortened text keeps its end whole: the end's text is no wider than its
// box (a box a fraction of a pixel narrower than its text gets an ellipsis),
// and a path's end is its whole last part.
for (const short of document.querySelectorAll('.short')) {
  if (!shown(short)) continue;
  const tail = short.querySelector('.short-tail');
  const text = textRange(tail).getBoundingClientRect();
  const box = tail.getBoundingClientRect();
  if (text.width > box.width + 0.001) {
    faults.push(describe(short) + ' cuts its end "' + tail.textContent + '" (' + text.width.toFixed(3) + ' px in ' + box.width.toFixed(3) + ')');
  }
  const path = short.title;
  const sep = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (short.textContent === path && sep >= 0 && tail.textContent !== path.slice(sep)) {
    faults.push(describe(short) + ' keeps "' + tail.textContent + '" of its last part "' + path.slice(sep) + '"');
  }
}

// A name is drawn whole inside the box it is shown in (the field of a
// suggested name included) and breaks a line only between its pieces or
// after a blank, never inside an amount or a Chinese, Japanese or Korean word.
for (const name of document.querySelectorAll('.breakable, .name-field')) {
  if (!shown(name) || name.closest('.short')) continue;
  const box = inner(name.classList.contains('name-field') ? name : blockOf(name));
  for (const r of textRange(name).getClientRects()) {
    if (r.width === 0) continue;
    if (r.right > box.right + 0.5 || r.left < box.left - 0.5 || r.bottom > box.bottom + 0.5 || r.top < box.top - 0.5) {
      faults.push(describe(name) + ' is drawn outside its box');
      break;
    }
  }
  // A line may start where a piece begins (its own text node) or after a blank.
  const { text, breaks, ends } = lineStarts(name);
  for (const at of breaks) {
    if (!ends.has(at) && !/\s/.test(text[at - 1])) faults.push(describe(name) + ' breaks inside a piece at "' + around(text, at) + '"');
  }
}

// Every character has a glyph in the fonts a desktop has: no emoji.
{
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode()); ) {
    const m = /\p{Extended_Pictographic}/u.exec(node.data);
    if (m && node.parentElement && shown(node.parentElement)) faults.push(describe(node.parentElement) + ' draws the emoji ' + m[0]);
  }
}

// A field's label stands apart from its control, above it.
for (const field of document.querySelectorAll('.field')) {
  const parts = [...field.children].filter(shown).map((c) => c.getBoundingClientRect());
  for (let i = 1; i < parts.length; i++) {
    if (parts[i].top < parts[i - 1].bottom + 2) faults.push(describe(field) + ' runs its label into its control');
  }
}

// The buttons of a save bar or of the wizard's row stand side by side.
for (const row of document.querySelectorAll('.savebar, .onb-nav')) {
  const boxes = [...row.querySelectorAll('button')].filter(shown).map((b) => b.getBoundingClientRect());
  const middle = (r) => (r.top + r.bottom) / 2;
  if (boxes.some((r) => middle(r) < boxes[0].top || middle(r) > boxes[0].bottom)) {
    faults.push(describe(row).split(' ')[0] + ' puts its buttons on more than one line');
  }
}
// The connector's command in its sentence is one piece on one line.
for (const p of document.querySelectorAll('.connector-setup p')) {
  const text = p.textContent;
  const m = /\/\S+ --mcp/.exec(text);
  if (!m) continue;
  const range = document.createRange();
  const at = (offset) => {
    const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode()); offset -= node.data.length) if (offset <= node.data.length) return [node, offset];
  };
  range.setStart(...at(m.index));
  range.setEnd(...at(m.index + m[0].length));
  const boxes = [...range.getClientRects()].filter((r) => r.width > 0);
  const middle = (r) => (r.top + r.bottom) / 2;
  if (boxes.some((r) => middle(r) < boxes[0].top || middle(r) > boxes[0].bottom)) {
    faults.push('the command "' + m[0] + '" breaks across lines');
  }
}

// Nothing runs out of its card unless something on the way clips it (and
// that one is judged above).
const CARDS = '.card, .banner, .savebar, .onb-card, .stat, .suggest, .profile, .choice, .convert-menu';
for (const card of document.querySelectorAll(CARDS)) {
  if (!shown(card)) continue;
  const box = card.getBoundingClientRect();
  for (const el of card.querySelectorAll('*')) {
    if (!shown(el) || el.closest(CARDS) !== card) continue;
    let clipped = false;
    for (let at = el.parentElement; at && at !== card; at = at.parentElement) {
      if (getComputedStyle(at).overflowX !== 'visible') clipped = true;
    }
    if (clipped) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && (r.right > box.right + 1 || r.left < box.left - 1)) {
      faults.push(describe(el) + ' runs out of its ' + describe(card).split(' ')[0] + ' (' + Math.round(r.right - box.right) + ' px)');
    }
  }
}

// A direction control left in a name is drawn as a mark and turns nothing
// around: the whole text of what holds one reads from left to right.
const CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;
const MARK = '\uFFFD';
for (const el of document.querySelectorAll('button, .review-meta > *, .job-detail > p, .job-names > *, .company-add label')) {
  if (!shown(el)) continue;
  if (CONTROL.test(el.textContent)) {
    faults.push(describe(el) + ' draws a direction control');
    continue;
  }
  if (!el.textContent.includes(MARK)) continue;
  let last = null;
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  out: for (let node; (node = walker.nextNode()); ) {
    for (let i = 0; i < node.data.length; i++) {
      if (/\s/.test(node.data[i])) continue;
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const r = range.getClientRects()[0];
      if (!r || r.width === 0) continue;
      if (last && Math.abs(r.top - last.top) < r.height / 2 && r.left < last.left - 0.5) {
        faults.push(describe(el) + ' is turned around after its direction control');
        break out;
      }
      last = r;
    }
  }
}

// Headings, tags and buttons break a line only between words (a Japanese
// heading is not cut inside a word either).
const words = new Intl.Segmenter(document.documentElement.lang || 'en', { granularity: 'word' });
const HEADS = 'h1, h2, th, .card-title, .label, .tag, .chip, .btn, .nav-item, .onb-steps > li, .choice-label, .preview td > span';
for (const el of document.querySelectorAll(HEADS)) {
  if (!shown(el)) continue;
  // Where one text node ends and the next begins a line may break (a blank
  // written apart, a break opportunity after a path separator).
  const { text, breaks, ends } = lineStarts(el);
  if (breaks.length === 0) continue;
  const starts = new Set([...words.segment(text)].map((s) => s.index).concat([...ends]));
  for (const at of breaks) {
    if (!starts.has(at)) faults.push(describe(el) + ' breaks inside a word at "' + around(text, at) + '"');
  }
}
// A document type's name is one term: it breaks at its own blanks only
// ("売買契約書" never as "売買契約 / 書", which the segmenter would allow).
for (const el of document.querySelectorAll('.term')) {
  if (!shown(el)) continue;
  const { text, breaks } = lineStarts(el);
  for (const at of breaks) {
    if (!/\s/.test(text[at - 1] ?? '')) faults.push(describe(el) + ' breaks inside the term at "' + around(text, at) + '"');
  }
}
// A name in Recent activity stays on one line beside its time: its kept
// end is as wide as the row allows (a Japanese end counted in characters
// was twice as wide, and wrapped).
for (const el of document.querySelectorAll('.recent .short-tail')) {
  if (!shown(el)) continue;
  if (lineStarts(el).breaks.length > 0) faults.push(describe(el) + ' takes more than one line');
}
done(faults);
`;

// Long names and reasons, in every status the lists show.
function longJobs(folder) {
  const at = (name) => path.join(folder, name);
  const vendor = { fields: { vendor: 'Corner Market Grocery and Household Supplies Ltd', date: { year: 2024, month: 9, day: 3 } } };
  // A sender and a name that another writer stored with a right-to-left override.
  const overridden = { fields: { ...vendor.fields, vendor: 'Corner Market\u202E Grocery Ltd' } };
  const unbroken = `${'Scan_of_the_quarterly_statement_from_the_office_printer_'.repeat(5)}page_1.pdf`;
  return [
    {
      original_path: at('Scan_2024-09-03_from_the_office_printer_page_1_of_3_final_version_for_the_accountant.pdf'),
      status: 'review',
      proposed_name: '2024-09-03_Corner_Market_Receipt_2024-09-03_Groceries_and_Household_Items_for_the_Office.pdf',
      proposed_dir: path.join(folder, 'Receipts', '2024', 'Corner Market Grocery and Household Supplies Ltd'),
      confidence: 0.62,
      doc_type: 'Receipt',
      file_kind: 'PDF',
      reason: 'Same content as “Invoice_\u202Efdp.exe”, which is already there: this is a second copy, so it was left unchanged.',
      details: { ...overridden, reasons: ['Looks like an invoice (named in the heading)'] },
    },
    {
      original_path: at('IMG_20240903_101500_photo_of_the_paper_receipt_from_the_corner_market.jpg'),
      status: 'review',
      proposed_name: '2024-09-03_Corner_Market_Receipt.pdf',
      confidence: 0.48,
      file_kind: 'Image',
      reason: `Same content as “${unbroken}”, which is already there: this is a second copy, so it was left unchanged.`,
      details: { ...vendor, convert: 'pdf' },
    },
    {
      original_path: at('Statement_2024_Q3.pdf'),
      current_path: at(path.join('Taxes', '2024', 'Quarterly statements', '2024-09-30_First_National_Bank_Statement_Account_Ending_4321_Q3.pdf')),
      status: 'renamed',
      confidence: 0.93,
      doc_type: 'Statement',
      file_kind: 'PDF',
      reason: 'Looks like an invoice (named in the heading)',
    },
    {
      original_path: at(unbroken),
      status: 'skipped',
      file_kind: 'PDF',
      reason: `Same content as “${unbroken}”, which is already there: this is a second copy, so it was left unchanged.`,
    },
    { original_path: at('Contract_draft_with_the_landlord_about_the_garage_and_the_garden.docx'), status: 'rejected', confidence: 0.51 },
    { original_path: at('Broken_download_of_the_annual_report_2024_from_the_website.pdf'), status: 'failed' },
    { original_path: at('Invoice_2024-0042_Corner_Market.pdf'), status: 'undone', confidence: 0.81 },
    { original_path: at('Downloading_the_very_large_presentation_from_the_conference.pptx'), status: 'processing' },
    {
      original_path: at('スキャン_2024年9月3日.pdf'),
      status: 'review',
      proposed_name: CJK_NAME,
      confidence: 0.57,
      file_kind: 'PDF',
    },
    // A Japanese name in Recent activity: its kept end counted in columns,
    // so at 800 wide it stays on one line beside its time.
    { original_path: at('2024年9月分_株式会社サンプル商事_請求書_140.80.txt'), status: 'renamed', file_kind: 'Text', confidence: 0.88 },
    // A Japanese and a Korean file the Naming preview shows among its recent
    // files: a receipt without the details its pattern needs, whose cell
    // says so in a sentence, and an invoice named in full.
    {
      original_path: at('スーパーマーケットのレシート_2024年9月分.jpg'),
      status: 'skipped',
      doc_type: 'Receipt',
      file_kind: 'Image',
      confidence: 0.3,
      details: { fields: { documentType: 'Receipt' } },
    },
    {
      original_path: at('주식회사샘플상사_청구서_2024년9월.pdf'),
      status: 'renamed',
      doc_type: 'Invoice',
      file_kind: 'PDF',
      confidence: 0.9,
      details: {
        fields: { documentType: 'Invoice', vendor: '주식회사 샘플상사', date: { year: 2024, month: 9, day: 3 }, amount: '121550' },
      },
    },
  ];
}

// A suggested name of 120 characters, Japanese and Korean words between the
// pieces of a name, with an amount.
const CJK_NAME = [
  '2024-09-03', '株式会社サンプル商事', '東京都千代田区丸の内', '一丁目二番三号', '売買契約書のサンプル', '請求書',
  '주식회사샘플상사', '서울특별시중구세종대로', '매매계약서샘플', '청구서', '第三四半期分の業務委託料', '経理部確認済み', '121550.pdf',
].join('_');
assert.equal(CJK_NAME.length, 120);

// Saves the language `code` and waits until the page is drawn in it.
async function showLanguage(page, code) {
  const settings = (await page.invoke('get_settings')).ok;
  const saved = await page.invoke('update_settings', { settings: { ...settings, language: code } });
  assert.ok(saved.ok, JSON.stringify(saved));
  await page.run('window.dispatchEvent(new Event("focus")); done(true);');
  await page.drawn(code);
}

// Two frames later the layout of the last render is done.
const settled = (page) => page.run('requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');

test('every page in every language, at 1000×680 and 800×600, fits the window, opens at its top and keeps its text in its boxes', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const downloads = path.join(home.docs, 'Downloads');
  const deep = path.join(home.docs, 'Scanned documents from the office printer', 'Incoming', 'Downloads 2024 and older');
  // Last parts of 18 and 27 characters, on the Dashboard and in Settings.
  const archive = path.join(home.docs, 'Steuerunterlagen', 'Downloads-archive');
  const taxes = path.join(home.docs, 'Archiv', 'Steuerunterlagen-und-Belege');
  const folders = [downloads, deep, archive, taxes];
  for (const dir of folders) fs.mkdirSync(dir, { recursive: true });
  seedDatabase(
    home,
    {
      onboarded: true,
      monitoringPaused: true,
      checkForUpdates: false,
      assistant: { enabled: true, allowDocumentText: false, allowActions: false },
    },
    folders,
  );
  seedJobs(home, longJobs(downloads));
  const page = await startSession(home);
  t.after(() => page.stop());
  assert.deepEqual(await page.run('done([innerWidth, innerHeight])'), [1000, 680]);

  const faults = [];
  // The window as it opens, and the smallest a user is likely to make it.
  for (const [width, height] of [[1000, 680], [800, 600]]) {
  if (width !== 1000) await page.resize(width, height);
  const size = `${width}×${height}`;
  for (const code of LANGUAGES) {
    await showLanguage(page, code);
    for (const [i, [id]] of PAGE_READY.entries()) {
      // The page before is scrolled to its end; the next one opens at its top.
      await page.run('const c = document.querySelector(".content"); c.scrollTop = c.scrollHeight; done(true);');
      await page.open(i);
      if (id === 'naming') {
        // A profile loaded: the save bar says so in a long sentence, beside its buttons. The
        // draft of the language before is still there, so the last profile not in force is
        // loaded, never the saved one.
        await page.run('[...document.querySelectorAll(".profile:not(.profile-current) button")].at(-1).click(); done(true);');
        await eventually(() => page.run('done(!!document.querySelector(".savebar button:not(:disabled)"))'), 'the loaded profile');
        // The preview's type cells are read as the names are.
        await eventually(() => page.run('done(document.querySelectorAll(".preview td > .term").length > 1)'), 'the preview types');
      }
      if (id === 'activity') {
        // The row whose reason is one unbroken name of 300 characters, open.
        // Kept open from the language before, or opened now.
        await page.run('const r = [...document.querySelectorAll("button.job-row")].find((r) => r.textContent.includes("page_1.pdf")); if (r.getAttribute("aria-expanded") !== "true") r.click(); done(true);');
        await eventually(() => page.run('done(!!document.querySelector(".job-detail"))'), 'the open row');
      }
      await settled(page);
      const top = await page.run('done(document.querySelector(".content").scrollTop)');
      if (top !== 0) faults.push(`${size} ${code} ${id}: opens ${top} px down`);
      for (const fault of await page.run(FAULTS)) faults.push(`${size} ${code} ${id}: ${fault}`);
      await screenshot(page, `${size}-${code}-${id}`);
    }
  }
  }
  assert.deepEqual(faults, [], `${faults.length} layout faults:\n${faults.join('\n')}`);
});

test('the wizard in every language: its card stays at the top, its buttons in view, its text in its boxes', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const deep = path.join(home.docs, 'Scanned documents from the office printer', 'Incoming', 'Downloads 2024 and older');
  fs.mkdirSync(deep, { recursive: true });
  seedDatabase(home, { onboarded: false, checkForUpdates: false }, [deep]);
  const page = await startSession(home);
  t.after(() => page.stop());

  const faults = [];
  for (const code of LANGUAGES) {
    await showLanguage(page, code);
    await eventually(() => page.run('done(!!document.querySelector(".onb-nav"))'), 'the wizard');
    let cardTop = null;
    for (let step = 0; step < 6; step++) {
      await settled(page);
      const where = await page.run(`
        const card = document.querySelector('.onb-card').getBoundingClientRect();
        const buttons = [...document.querySelectorAll('.onb-nav button')].map((b) => b.getBoundingClientRect());
        done({ top: Math.round(card.top), inView: buttons.every((b) => b.top >= 0 && b.bottom <= innerHeight) });`);
      if (cardTop === null) cardTop = where.top;
      if (where.top !== cardTop) faults.push(`${code} step ${step}: the card moved from ${cardTop} to ${where.top}`);
      if (!where.inView) faults.push(`${code} step ${step}: the step's buttons are out of view`);
      for (const fault of await page.run(FAULTS)) faults.push(`${code} step ${step}: ${fault}`);
      await screenshot(page, `${code}-wizard-${step}`);
      if (step < 5) await page.run('document.querySelector(".onb-nav .btn:not(.btn-quiet):not(.btn-link)").click(); done(true);');
    }
    for (let step = 5; step > 0; step--) await page.run('document.querySelector(".onb-nav .btn-quiet").click(); done(true);');
  }
  assert.deepEqual(faults, [], `${faults.length} layout faults:\n${faults.join('\n')}`);
});

// Renamed jobs whose new names wrap, with one long word a letter longer
// from one to the next, and one whose file is there to be undone. No status
// with a long text is among them, so in German the undo's "Undone" widens
// the shared status column, and some names then need one more line.
function undoJobs(folder) {
  const at = (name) => path.join(folder, name);
  const word = 'Haushaltswarenfachgeschaeftsquittungsbelegsammlung';
  const jobs = [];
  for (let n = 14; n <= 44; n++) {
    jobs.push({
      original_path: at(`Statement_${n}.pdf`),
      current_path: at(`2024-09-30_${word.slice(0, n)}_13.20.pdf`),
      status: 'renamed',
      confidence: 0.9,
      doc_type: 'Receipt',
      file_kind: 'PDF',
    });
  }
  jobs.push({
    original_path: at('Scan_0815.pdf'),
    current_path: at('2024-09-30_First_National_Bank_Statement_Account_Ending_4321_Q3.pdf'),
    status: 'renamed',
    confidence: 0.93,
    doc_type: 'Statement',
    file_kind: 'PDF',
  });
  return jobs;
}

test('after an undo on Activity every row holds its content, in every language', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const downloads = path.join(home.docs, 'Downloads');
  fs.mkdirSync(downloads, { recursive: true });
  seedDatabase(home, { onboarded: true, monitoringPaused: true, checkForUpdates: false }, [downloads]);
  const jobs = undoJobs(downloads);
  const undone = jobs.at(-1);
  const [id] = seedJobs(home, jobs).slice(-1);
  const page = await startSession(home);
  t.after(() => page.stop());

  const faults = [];
  for (const code of LANGUAGES) {
    // The file renamed again, as before the last language's undo.
    if (fs.existsSync(undone.original_path)) fs.renameSync(undone.original_path, undone.current_path);
    else fs.writeFileSync(undone.current_path, 'statement');
    sql(home.db, `UPDATE jobs SET status = 'renamed', current_path = '${undone.current_path.replaceAll("'", "''")}' WHERE id = ${id};`);
    await showLanguage(page, code);
    // Opened anew; the row the language before left open stays open.
    await page.run('document.querySelectorAll("nav .nav-item")[0].click(); done(true);');
    await page.run('document.querySelectorAll("nav .nav-item")[1].click(); done(true);');
    const row = '[...document.querySelectorAll("button.job-row")].find((r) => r.textContent.includes("Scan_0815"))';
    await eventually(() => page.run(`done(!!${row} && !!${row}.querySelector(".tag-ok"))`), `${code} the renamed row`);
    await page.run(`if (${row}.getAttribute("aria-expanded") !== "true") ${row}.click(); done(true);`);
    await eventually(() => page.run('done(document.querySelectorAll(".job-detail .actions > button").length > 1)'), `${code} the open row`);
    await settled(page);
    const heights = 'done([...document.querySelectorAll(".job-names")].map((n) => n.getBoundingClientRect().height))';
    const before = await page.run(heights);
    // Undo rename: the second action of a renamed row.
    await page.run('document.querySelectorAll(".job-detail .actions > button")[1].click(); done(true);');
    await eventually(() => page.run(`done(!!${row} && !${row}.querySelector(".tag-ok"))`), `${code} the undone row`);
    await settled(page);
    const after = await page.run(heights);
    if (code === 'de') {
      // Otherwise this test no longer changes the shared columns.
      assert.ok(after.some((h, i) => h > before[i]), `no name wraps to more lines after the undo: ${before} → ${after}`);
    }
    const overlaps = await page.run(`
      const out = [];
      for (const row of document.querySelectorAll("button.job-row")) {
        const bottom = row.getBoundingClientRect().bottom;
        for (const cell of row.children) {
          const below = cell.getBoundingClientRect().bottom - bottom;
          if (below > 0.5) out.push('"' + row.textContent.slice(0, 40) + '…" reaches ' + Math.round(below) + ' px below its row');
        }
      }
      done(out);`);
    for (const fault of overlaps) faults.push(`${code}: ${fault}`);
    await screenshot(page, `${code}-activity-undone`);
  }
  assert.deepEqual(faults, [], `${faults.length} rows overlap the next:\n${faults.join('\n')}`);
});

test('tabbing through the Naming page with unsaved changes keeps the focus above the save bar, in every language', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const downloads = path.join(home.docs, 'Downloads');
  fs.mkdirSync(downloads, { recursive: true });
  seedDatabase(home, { onboarded: true, monitoringPaused: true, checkForUpdates: false }, [downloads]);
  const page = await startSession(home);
  t.after(() => page.stop());

  // A text field is scrolled to its caret a moment after it takes the focus.
  const TAB = [{ type: 'keyDown', value: '\uE004' }, { type: 'keyUp', value: '\uE004' }, { type: 'pause', duration: 300 }];
  // From the top through the default pattern and the first rules by type,
  // each reached at the bottom edge of the content.
  const STOPS = 40;
  const faults = [];
  for (const code of LANGUAGES) {
    await showLanguage(page, code);
    // Opened anew, with the stored rules as its working copy.
    await page.run('document.querySelectorAll("nav .nav-item")[0].click(); done(true);');
    await page.run('document.querySelectorAll("nav .nav-item")[4].click(); done(true);');
    await eventually(() => page.run('done(document.querySelectorAll(".profile button").length > 1)'), `${code} naming`);
    // A profile loaded: unsaved changes, and the save bar's longest sentence. The draft of
    // the language before is kept, so the last profile not in force is loaded.
    await page.run('[...document.querySelectorAll(".profile:not(.profile-current) button")].at(-1).click(); done(true);');
    await eventually(() => page.run('done(!!document.querySelector(".savebar button:not(:disabled)"))'), `${code} the loaded profile`);
    // Every focus the keys move is measured once it is drawn and again a
    // moment later (WebKit scrolls a text field to its caret after a delay).
    await page.run(`
      window.__underBar = [];
      const seen = new WeakSet();
      const check = (el) => {
        if (el !== document.activeElement || !el.closest('.content') || el.closest('.savebar') || seen.has(el)) return;
        const r = el.getBoundingClientRect();
        const bar = document.querySelector('.savebar').getBoundingClientRect();
        if (r.bottom > bar.top + 0.5) {
          seen.add(el);
          window.__underBar.push(el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + ' ' + Math.round(r.bottom - bar.top) + ' of ' + Math.round(r.height) + ' px under the save bar');
        }
      };
      window.__checksDue = 0;
      window.__onFocus = (e) => {
        window.__checksDue += 1;
        requestAnimationFrame(() => check(e.target));
        setTimeout(() => {
          check(e.target);
          window.__checksDue -= 1;
        }, 250);
      };
      document.addEventListener('focusin', window.__onFocus);
      const content = document.querySelector('.content');
      content.scrollTop = 0;
      content.querySelector('button').focus();
      done(true);`);
    // A few keys a request: one long action sequence holds the driver's
    // request for many seconds, and WebKit's driver has dropped one.
    for (let sent = 0; sent < STOPS; sent += 8) await page.keys(Array.from({ length: Math.min(8, STOPS - sent) }, () => TAB).flat());
    // Every focus's second look taken.
    await eventually(() => page.run('done(window.__checksDue === 0)'), `${code} the last focus measured`);
    const under = await page.run('document.removeEventListener("focusin", window.__onFocus); done(window.__underBar);');
    for (const fault of under) faults.push(`${code}: ${fault}`);
  }
  assert.deepEqual(faults, [], `${faults.length} focus stops under the save bar:\n${faults.join('\n')}`);
});
