// The README's pictures, taken from the real program: tarnel-e2e in a private
// home watches a folder, a few documents arrive there and are read, named
// and filed (or left for review) by the program itself, and the dashboard
// and the review page are saved as PNGs.
//
//   make screenshots   (xvfb-run -a dbus-run-session -- node screenshots.mjs <folder>)
//
// Run it again whenever the page changes; nothing in the pictures is drawn
// by hand.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { eventually, goTo, makeHome, seedDatabase, sql } from './harness.mjs';
import { startSession } from './webdriver.mjs';

const out = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '../../docs'));
const WIDTH = 1100;
const HEIGHT = 860;

// A PDF with a text layer holding `text`, as a scanner's software or a
// shop's invoice would arrive.
function writePdf(file, text) {
  const ps = spawnSync('enscript', ['-q', '-B', '-f', 'Helvetica12', '-o', '-'], { input: text });
  if (ps.status !== 0) throw new Error(`enscript failed: ${ps.stderr}`);
  const pdf = spawnSync('ps2pdf', ['-', file], { input: ps.stdout });
  if (pdf.status !== 0) throw new Error(`ps2pdf failed: ${pdf.stderr}`);
}

// Files that were in the folder before it was watched: the program leaves
// them alone until Scan now, whose findings all wait for review.
const EARLIER = [
  [
    'scan0003.pdf',
    'Riverside Energy\n\nELECTRICITY BILL\nBill date: 14 January 2025\nAccount number: 5521 0093\n\n' +
      'Energy used in December   61.20\nStanding charge             8.40\n\nAmount due: 69.60 GBP\n',
  ],
  [
    'IMG_20250207.pdf',
    'Blue Fern Builders\n\nQUOTE\nQuote number: Q-2207\nDate: 7 February 2025\n\nNew garden fence, 12 m     1,480.00\n\n' +
      'Total 1,480.00 GBP\nValid for 30 days\n',
  ],
  [
    'document(1).pdf',
    'Payslip\n\nEmployer: Copperleaf Studio Ltd\nPay date: 31 January 2025\nPay period: January 2025\n\n' +
      'Gross pay   3,200.00\nNet pay     2,468.15\n',
  ],
];

// What arrives while the folder is watched, under the names downloads give:
// the program reads, names and files these by itself.
const ARRIVING = [
  [
    'invoice_8841.pdf',
    'Northwind Office Supplies\n12 Harbour Road, Bristol\n\nINVOICE\n\nInvoice number: INV-8841\nInvoice date: 4 March 2025\n\n' +
      'Printer paper, 10 reams      42.00\nToner cartridge               68.50\n\nTotal due: 110.50 GBP\n',
  ],
  [
    'Statement-2025-02.pdf',
    'Harbour Bank\n\nAccount statement\nStatement date: 28 February 2025\nStatement period: 1 February 2025 to 28 February 2025\n\n' +
      'Opening balance   2,310.40\nClosing balance   2,874.15\n',
  ],
  [
    'receipt.pdf',
    'Green Leaf Market\n\nRECEIPT\nDate: 11 March 2025\nReceipt number: 20931\n\nApples        3.20\nBread         2.10\nCoffee        7.90\n\n' +
      'Total  13.20 EUR\nPaid by card\n',
  ],
];

const bodyText = (page) => page.run('done(document.body.innerText)');

const go = goTo;

function click(page, text) {
  return eventually(
    () =>
      page.run(
        `const b = [...document.querySelectorAll('button')].find((b) => !b.disabled && b.textContent.trim() === arguments[0]);
         if (b) b.click(); done(!!b);`,
        [text],
      ),
    `the button ${text}`,
  );
}

// Saves the window once the page has drawn its last change.
async function shoot(page, file) {
  await page.run('requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  fs.writeFileSync(file, await page.screenshot());
  console.log(`saved ${file}`);
}

async function main() {
  const home = makeHome();
  try {
    const inbox = path.join(home.docs, 'Downloads');
    fs.mkdirSync(inbox);
    for (const [name, text] of EARLIER) writePdf(path.join(inbox, name), text);
    seedDatabase(home, { onboarded: true, monitoringPaused: false }, [inbox]);
    const page = await startSession(home);
    const settled = (n) =>
      eventually(
        () => Number(sql(home.db, "SELECT COUNT(*) FROM jobs WHERE status NOT IN ('pending', 'processing')")) === n,
        `${n} documents read`,
        120000,
      );
    try {
      await page.call('POST', '/window/rect', { width: WIDTH, height: HEIGHT });
      const folder = sql(home.db, 'SELECT id FROM watched_folders');
      const scan = await page.invoke('scan_folder', { id: Number(folder) });
      if (scan.error) throw new Error(`Scan now failed: ${scan.error}`);
      await settled(EARLIER.length);
      for (const [name, text] of ARRIVING) writePdf(path.join(inbox, name), text);
      await settled(EARLIER.length + ARRIVING.length);
      // The scan's banner would take the top of both pictures.
      await click(page, 'Dismiss');
      fs.mkdirSync(out, { recursive: true });

      await go(page, 'Dashboard');
      // Every document in the recent list under its present name, nothing
      // left waiting to settle.
      const names = sql(home.db, 'SELECT current_path FROM jobs').split('\n').map((p) => path.basename(p));
      await eventually(async () => {
        const text = await bodyText(page);
        // A long name is drawn as its head and its tail side by side, which
        // the page's text gives as two lines.
        const joined = text.replace(/\n/g, '');
        return (
          text.includes('New files are processed as soon as they finish downloading.') &&
          names.every((name) => joined.includes(name))
        );
      }, 'the dashboard at rest');
      await shoot(page, path.join(out, 'dashboard.png'));

      await go(page, 'Review');
      await eventually(
        async () => (await page.run("done(document.querySelectorAll('[aria-label^=\"Review \"]').length)")) === EARLIER.length,
        'the review cards',
      );
      await shoot(page, path.join(out, 'review.png'));
    } finally {
      await page.stop();
    }
  } finally {
    await home.remove();
  }
}

await main();
