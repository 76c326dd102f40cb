// How fast the page draws in the real program (WebKitGTK over WebDriver), on
// a seeded database. Each row is measured a few times inside the page with
// performance.now() and reported as its median against its aim.
//
//   TARNEL_BUILD=$PWD/build xvfb-run -a dbus-run-session -- node bench/page-timings.mjs
//
// Rows: opening Review with 500 jobs waiting until the 500 cards are drawn,
// and a reload of the application data while Review shows them.
import fs from 'node:fs';
import path from 'node:path';

import { eventually, makeHome, seedDatabase, seedJobs, sql } from '../tests/e2e/harness.mjs';
import { startSession } from '../tests/e2e/webdriver.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const REVIEW_JOBS = 500;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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

const rows = [];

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
      for (let run = 0; run < RUNS; run++) {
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
      rows.push({ row: `open Review, ${REVIEW_JOBS} cards drawn`, ms: median(open), aim: 1000 });
      rows.push({ row: `reload while Review shows ${REVIEW_JOBS} cards`, ms: median(reload), aim: 200 });
    } finally {
      await page.stop();
    }
  } finally {
    home.remove();
  }
}

await reviewRows();
for (const { row, ms, aim } of rows)
  console.log(`${row.padEnd(48)} ${ms.toFixed(1).padStart(8)} ms  (aim < ${aim} ms${ms < aim ? '' : ', MISSED'})`);
if (process.env.TARNEL_BENCH_JSON) fs.writeFileSync(process.env.TARNEL_BENCH_JSON, JSON.stringify(rows, null, 2));
