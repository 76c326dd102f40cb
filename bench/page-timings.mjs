// How fast the page comes up in the real program: the process start, the
// WebDriver session, the page's first contentful paint, each in ms from the
// process start, as one JSON line on standard output (the median of the runs
// and each run). Run on a display and a session bus, as the e2e suite is:
//
//   TARNEL_BUILD=build xvfb-run -a dbus-run-session -- node bench/page-timings.mjs [runs]
//
// Every run gets a fresh home, a seeded database and a cold web view. A new
// measure is one more entry of MEASURES: a name and a function of the run
// that answers ms from the process start (or null when it has no value).
import fs from 'node:fs';

import { eventually, makeHome, ownerPid, seedDatabase } from '../tests/e2e/harness.mjs';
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
    home.remove();
  }
}

function median(values) {
  const known = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (known.length === 0) return null;
  const mid = Math.floor(known.length / 2);
  return known.length % 2 ? known[mid] : Math.round((known[mid - 1] + known[mid]) / 2);
}

const results = [];
for (let i = 0; i < runs; i += 1) results.push(await oneRun());
const line = { bench: 'page-timings', runs };
for (const { name } of MEASURES) line[name] = median(results.map((r) => r[name]));
line.each = results;
console.log(JSON.stringify(line));
