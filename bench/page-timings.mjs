// How fast the page comes up and draws in the real program (WebKitGTK over
// WebDriver), as one JSON line on standard output: the WebDriver session and
// the page's first contentful paint in ms from the process start (the median
// of the runs and each run), then opening Review with 500 jobs waiting until
// the 500 cards are drawn and a reload of the application data while Review
// shows them (medians, measured inside the page with performance.now(); aims
// 1000 and 200 ms), and Convert with 6,500 files: a drop of them until
// the card says they are being looked at and until they are listed (dropped
// in drops of 1,000), then
// opening Convert holding them (medians; aims 100 ms to the sign). Run on a
// display and a session bus, as the e2e suite is:
//
//   TARNEL_BUILD=build xvfb-run -a dbus-run-session -- node bench/page-timings.mjs [runs]
//
// Every start run gets a fresh home, a seeded database and a cold web view. A new
// measure is one more entry of MEASURES: a name and a function of the run
// that answers ms from the process start (or null when it has no value).
import fs from 'node:fs';
import path from 'node:path';

import { drop, eventually, makeHome, ownerPid, rgbPng, seedDatabase, seedJobs, sql } from '../tests/e2e/harness.mjs';
import { startSession } from '../tests/e2e/webdriver.mjs';

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5);

// The start of a process in epoch ms, from /proc (clock ticks since boot).
function processStart(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[19]); // field 22 of stat, counting from the pid
  const boot = Number(/^btime (\d+)$/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]);
  return boot * 1000 + (ticks * 1000) / 100; // USER_HZ is 100 on Linux
}

// The page's paint entry `name` in epoch ms, once it exists.
const paintAt = (page, name) =>
  eventually(
    () =>
      page.run(
        'const entry = performance.getEntriesByName(arguments[0], "paint")[0]; done(entry ? performance.timeOrigin + entry.startTime : null);',
        [name],
      ),
    name,
  );

// What each run measures, in the line's order.
const MEASURES = [
  { name: 'session_ms', measure: (run) => run.page.createdAt - run.start },
  { name: 'first_contentful_paint_ms', measure: async (run) => (await paintAt(run.page, 'first-contentful-paint')) - run.start },
];

// One start of the program on a database with one watched folder, set up.
async function oneRun() {
  const home = makeHome();
  try {
    seedDatabase(home, { onboarded: true, monitoringPaused: false }, [home.docs]);
    const page = await startSession(home);
    try {
      const pid = await ownerPid('app.tarnel.desktop.E2E');
      const run = { home, page, start: processStart(pid) };
      const values = {};
      for (const { name, measure } of MEASURES) {
        const value = await measure(run);
        values[name] = value === null ? null : Math.round(value);
      }
      return values;
    } finally {
      await page.stop();
    }
  } finally {
    await home.remove();
  }
}

function median(values) {
  const known = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (known.length === 0) return null;
  const mid = Math.floor(known.length / 2);
  return known.length % 2 ? known[mid] : Math.round((known[mid - 1] + known[mid]) / 2);
}

const REVIEW_JOBS = 500;

// Resolves (in the page) once `ready()` holds at an animation frame, with the
// milliseconds since `start` ran.
const timed = (start, ready) => `
  const ready = () => (${ready});
  const t0 = performance.now();
  (${start});
  const tick = () => (ready() ? done(performance.now() - t0) : requestAnimationFrame(tick));
  requestAnimationFrame(tick);`;

const navTo = (label) =>
  `[...document.querySelectorAll('.nav-item')].find((b) => b.textContent.startsWith(${JSON.stringify(label)})).click()`;

function reviewJobs(docs) {
  return Array.from({ length: REVIEW_JOBS }, (_, i) => {
    const name = `scan ${String(i).padStart(3, '0')}.pdf`;
    return {
      original_path: path.join(docs, name),
      status: 'review',
      reason: 'Low confidence (62%); left unchanged.',
      proposed_name: `2024-03-${String((i % 28) + 1).padStart(2, '0')}_Acme Hardware_Invoice ${i}.pdf`,
      proposed_dir: i % 5 === 0 ? path.join(docs, 'Taxes', '2024') : null,
      file_kind: 'PDF',
      doc_type: 'Invoice',
      confidence: 0.5 + (i % 40) / 100,
      details: {
        fields: { documentType: 'Invoice', vendor: 'Acme Hardware', amount: '84.99', currency: 'EUR', date: { year: 2024, month: 3, day: 7 } },
        reasons: ['Looks like Invoice (named in the heading)'],
        concerns: [],
      },
    };
  });
}

async function reviewRows() {
  const home = makeHome();
  try {
    seedDatabase(home, { onboarded: true, monitoringPaused: false });
    seedJobs(home, reviewJobs(home.docs));
    const page = await startSession(home);
    try {
      await eventually(() => page.run(`done(!!document.querySelector('.nav-item'))`), 'the sidebar');
      const cards = `document.querySelectorAll('.review-card').length === ${REVIEW_JOBS}`;
      const open = [];
      const reload = [];
      for (let run = 0; run < runs; run++) {
        await page.run(timed(navTo('Activity'), `!!document.querySelector('.job-list, .card.flush .empty')`));
        open.push(await page.run(timed(navTo('Review'), cards)));
        // The frame reloads on window focus; one reason changed in the last
        // job marks when the reload has drawn, the other 499 are unchanged.
        const mark = `Recovered after an interruption. ${run}`;
        sql(home.db, `UPDATE jobs SET reason = '${mark}' WHERE id = (SELECT MIN(id) FROM jobs);`);
        reload.push(
          await page.run(
            timed(
              `window.dispatchEvent(new Event('focus'))`,
              `[...document.querySelectorAll('.review-meta')].some((m) => m.textContent.includes(${JSON.stringify(mark)}))`,
            ),
          ),
        );
      }
      return { review_open_500_cards_ms: median(open.map(Math.round)), review_reload_ms: median(reload.map(Math.round)) };
    } finally {
      await page.stop();
    }
  } finally {
    await home.remove();
  }
}

const CONVERT_FILES = 6500;

async function convertSelection() {
  const home = makeHome();
  try {
    seedDatabase(home, { onboarded: true, monitoringPaused: true });
    const folder = path.join(home.docs, 'Scans from the office printer, September 2024');
    fs.mkdirSync(folder);
    const image = rgbPng(8, 8, () => [200, 30, 30]);
    const files = Array.from({ length: CONVERT_FILES }, (_, i) => path.join(folder, `IMG_20240903_${String(i).padStart(5, '0')}_scan.png`));
    for (const file of files) fs.writeFileSync(file, image);
    const page = await startSession(home);
    try {
      await eventually(() => page.run(`done(!!document.querySelector('.nav-item'))`), 'the sidebar');
      const count = `document.querySelectorAll('.convert-file-row').length === ${CONVERT_FILES}`;
      // Dropped on an empty Convert page, timed from the first call that hands
      // a drop to the shell; in drops of 1,000, as one argument of the test
      // hook may hold at most 128 KiB.
      await page.run(`${navTo('Convert')}; done(true)`);
      const started = Date.now();
      await drop(files.slice(0, 1000));
      const sign = await eventually(
        async () => (await page.run(`done(!!document.querySelector('[aria-busy="true"]'))`)) && Math.max(1, Date.now() - started),
        'the sign',
      );
      for (let at = 1000; at < files.length; at += 1000) await drop(files.slice(at, at + 1000));
      const listed = await eventually(async () => (await page.run(`done(${count})`)) && Date.now() - started, 'the list', 120000);
      const openSign = [];
      const open = [];
      for (let run = 0; run < runs; run++) {
        await page.run(`${navTo('Dashboard')}; done(true)`);
        openSign.push(await page.run(timed(navTo('Convert'), `!!document.querySelector('[aria-busy="true"]') || ${count}`)));
        await page.run(`${navTo('Dashboard')}; done(true)`);
        open.push(await page.run(timed(navTo('Convert'), count)));
      }
      return {
        convert_6500_drop_sign_ms: sign,
        convert_6500_drop_listed_ms: listed,
        convert_6500_open_sign_ms: median(openSign.map(Math.round)),
        convert_6500_open_listed_ms: median(open.map(Math.round)),
      };
    } finally {
      await page.stop();
    }
  } finally {
    await home.remove();
  }
}

const results = [];
for (let i = 0; i < runs; i += 1) results.push(await oneRun());
const line = { bench: 'page-timings', runs };
for (const { name } of MEASURES) line[name] = median(results.map((r) => r[name]));
line.each = results;
Object.assign(line, await reviewRows());
Object.assign(line, await convertSelection());
console.log(JSON.stringify(line));
