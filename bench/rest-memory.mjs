// What the desktop program costs at rest in the tray, and what coming back
// from a rest costs. Per run, on a fresh home with one watched folder, it
// prints JSON lines:
//
//   "minimized"   the proportional set size (PSS, /proc/PID/smaps_rollup) of
//                 every process of the program's tree and their sum, REST_WAIT
//                 seconds after a start with "--minimized" (aim: 120 MB);
//   "shown"       a second start shows the window: ms from that start to the
//                 page's first contentful paint (aim: 1500 on a cold web
//                 view; negative when the page was painted before), ms from
//                 the window's show to the first frame drawn with the page's
//                 data, and the tree a few seconds later;
//   "released"    the window, left on the Naming page with a draft, hidden
//                 for RELEASE_WAIT seconds, the delay after which the program
//                 lets its page go, plus a margin: the tree again (aim: 120
//                 MB);
//   "documents"   a text PDF and then a scanned image dropped into the watched
//                 folder after that rest, then three more of each: the
//                 extra processing time of the first over the median of the
//                 others, taking a job's time from the worker taking the
//                 file to its outcome (aims: 50 ms for the PDF, 500 for the
//                 image);
//   "reshown"     a second start once more: ms to the first contentful paint
//                 of the page made afresh after the rest (aim: 1500), and ms
//                 from the show to its first frame with the data, the page
//                 and the draft the last one left (aim: 1000);
//
// then one "summary" line with the medians over the runs. Each process is
// named by its command name; `rss_mb` and `private_mb` (pages no other
// process maps) come with the PSS, as PSS depends on what else runs on the
// machine. The program is tarnel-e2e, the desktop program with the test
// hooks that hide its window and read the page's paint times.
//
//   bench/rest-memory [runs]      (the build folder: TARNEL_BUILD, else build/)
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import {
  eventually, makeHome, pageState, requestClose, runInPage, seedDatabase, sleep, startApp, startBusStub, tarnelE2e,
  windowState,
} from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 3);
const restWait = Number(process.env.REST_WAIT ?? 20);
// The program's release delay (kRestDelay, src/app/shell/page_host.h)
// and a margin for the release itself.
const releaseWait = Number(process.env.RELEASE_WAIT ?? 300 + 15);
// The warm figure is the median of this many more of each document.
const WARM_DOCUMENTS = 3;

// ---- memory of a process tree

function children(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const task of tasks) {
    try {
      const list = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (list) out.push(...list.split(/\s+/).map(Number));
    } catch {}
  }
  return out;
}

function rollup(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(text)?.[1] ?? 0);
  return { pss: kb('Pss'), rss: kb('Rss'), private: kb('Private_Clean') + kb('Private_Dirty') };
}

const mb = (kb) => Math.round(kb / 102.4) / 10;
const PAGE = 4096;

// The page frames of `pid` that are in memory, one entry per mapped page,
// from /proc/PID/pagemap; only mappings with resident pages are read. Null
// when the frame numbers are hidden (they need root).
function residentFrames(pid) {
  const ranges = [];
  let range = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
    if (head) {
      range = [parseInt(head[1], 16) / PAGE, parseInt(head[2], 16) / PAGE];
    } else if (range && /^Rss:\s+[1-9]/.test(line)) {
      ranges.push(range);
      range = null;
    }
  }
  const frames = [];
  const fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
  try {
    const chunk = Buffer.alloc(8 * 65536);
    let seen = false;
    for (const [first, end] of ranges) {
      for (let page = first; page < end; page += 65536) {
        const count = Math.min(65536, end - page);
        const got = fs.readSync(fd, chunk, 0, count * 8, page * 8);
        for (let i = 0; i + 8 <= got; i += 8) {
          const high = chunk.readUInt32LE(i + 4);
          if ((high & 0x80000000) === 0) continue; // not present (or swapped)
          const frame = (high & 0x7fffff) * 2 ** 32 + chunk.readUInt32LE(i);
          seen ||= frame !== 0;
          frames.push(frame);
        }
      }
    }
    return seen ? frames : null;
  } finally {
    fs.closeSync(fd);
  }
}

// The memory of `root` and everything below it, each process by its command
// name: PSS as the system counts it now, and `tree_pss_mb`, the PSS it would
// have if no process outside the tree shared its pages (as on a machine
// running nothing else; needs root, else absent).
function treeMemory(root) {
  const processes = [];
  const todo = [root];
  while (todo.length > 0) {
    const pid = todo.shift();
    try {
      const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const memory = rollup(pid);
      const frames = residentFrames(pid);
      processes.push({ pid, name, pss_mb: mb(memory.pss), rss_mb: mb(memory.rss), private_mb: mb(memory.private), frames });
    } catch {
      continue; // ended meanwhile
    }
    todo.push(...children(pid));
  }
  const sum = (key) => Math.round(processes.reduce((total, p) => total + p[key], 0) * 10) / 10;
  const result = { total_pss_mb: sum('pss_mb') };
  if (processes.every((p) => p.frames)) {
    const mappings = new Map();
    for (const p of processes) for (const frame of p.frames) mappings.set(frame, (mappings.get(frame) ?? 0) + 1);
    for (const p of processes) {
      let pages = 0;
      for (const frame of p.frames) pages += 1 / mappings.get(frame);
      p.tree_pss_mb = mb((pages * PAGE) / 1024);
    }
    result.total_tree_pss_mb = sum('tree_pss_mb');
  }
  for (const p of processes) delete p.frames;
  result.processes = processes;
  return result;
}

// ---- jobs, watched from a sqlite3 shell that stays open

function jobWatcher(db) {
  const shell = spawn('sqlite3', ['-batch', db], { stdio: ['pipe', 'pipe', 'inherit'] });
  shell.stdin.write('.timeout 2000\n');
  shell.stdout.setEncoding('utf8');
  let buffer = '';
  const waiting = [];
  shell.stdout.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      waiting.shift()?.(line);
    }
  });
  const status = (file) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      const quoted = `'${file.replaceAll("'", "''")}'`;
      shell.stdin.write(`SELECT coalesce((SELECT status FROM jobs WHERE original_path = ${quoted}), 'none');\n`);
    });
  return {
    // Ms from the worker taking `file` (its job appears, "processing") to
    // its outcome, polled about every millisecond.
    async processing(file, limit = 120000) {
      const deadline = performance.now() + limit;
      let taken = null;
      for (;;) {
        const now = performance.now();
        const current = await status(file);
        if (current !== 'none' && taken === null) taken = now;
        if (current !== 'none' && current !== 'processing' && current !== 'renaming') {
          return { ms: Math.round(performance.now() - taken), status: current };
        }
        if (now > deadline) throw new Error(`no outcome for ${file} (${current})`);
        await sleep(1);
      }
    },
    close: () => shell.stdin.end(),
  };
}

// ---- documents

// A one-page PDF whose text layer reads `lines`, in a standard font.
function textPdf(lines) {
  const escape = (line) => line.replace(/[\\()]/g, (c) => `\\${c}`);
  const content = `BT /F1 12 Tf 72 720 Td 16 TL ${lines.map((l) => `(${escape(l)}) Tj T*`).join(' ')} ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = pdf.length;
    pdf += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) pdf += `${String(at).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return pdf;
}

const invoice = (number) => [
  'ACME HARDWARE SUPPLIES',
  `Invoice number: 2024-${number}`,
  'Date: 12 March 2024',
  'Bill to: Jordan Example, 4 Market Street',
  'Hammer and nails for the garden shed',
  'Total: 118.00 EUR',
];

// Made beside the watched folder and moved in whole, so the watcher sees a
// finished file.
function dropFile(dir, name, write) {
  const staging = path.join(path.dirname(dir), `.staging-${name}`);
  write(staging);
  const target = path.join(dir, name);
  fs.renameSync(staging, target);
  return target;
}

function dropPdf(dir, name, number) {
  return dropFile(dir, name, (file) => fs.writeFileSync(file, textPdf(invoice(number))));
}

function dropImage(dir, name, number) {
  return dropFile(dir, name, (file) => {
    const made = spawnSync('convert', ['-background', 'white', '-fill', 'black', '-font', 'DejaVu-Sans', '-pointsize',
      '28', '-bordercolor', 'white', '-border', '40', `label:${invoice(number).join('\n')}`, `png:${file}`]);
    if (made.status !== 0) throw new Error(`convert failed: ${made.stderr}`);
  });
}

// ---- the window shown again

// A second start of the program, which shows the window of the first; the
// time it was made, in ms since the epoch.
function secondStart(home) {
  const asked = Date.now();
  const second = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  if (second.status !== 0) throw new Error(`the second start failed: ${second.stderr}`);
  return asked;
}

// Ms from `asked` to the page's first contentful paint, and from the
// window's show to the first frame drawn with the page's data (null for a
// build whose hooks do not tell); nulls for a build whose hooks cannot read
// the page.
async function paintAfter(asked) {
  try {
    const page = await eventually(async () => {
      const now = await pageState();
      if (!now.bridge || now.firstContentfulPaint === null) return null;
      return !('pageDrawn' in now) || now.pageDrawn !== null ? now : null;
    }, 'the first contentful paint');
    const drawn = page.pageDrawn != null && page.shownAt != null ? Math.round(page.pageDrawn - page.shownAt) : null;
    return { first_contentful_paint_ms: Math.round(page.firstContentfulPaint - asked), page_after_show_ms: drawn };
  } catch (error) {
    if (/UnknownMethod/.test(String(error))) return { first_contentful_paint_ms: null, page_after_show_ms: null };
    throw error;
  }
}

// Leaves the window on the Naming page with a draft in its default pattern,
// as a user who is called away would.
async function leaveADraft() {
  await eventually(
    () =>
      runInPage(`
        const naming = [...document.querySelectorAll('.nav-item')].find((b) => b.textContent === 'Naming');
        naming?.click();
        const input = document.getElementById('tpl-default');
        if (!input) return false;
        input.value += '_walk';
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return true;`),
    'the naming page',
  );
}

// ---- one run

async function oneRun(run) {
  const home = makeHome();
  const inbox = path.join(home.docs, 'Inbox');
  fs.mkdirSync(inbox);
  let app;
  let jobs;
  try {
    seedDatabase(home, { onboarded: true, monitoringPaused: false }, [inbox]);
    app = await startApp(home, { args: ['--minimized'] });
    await sleep(restWait * 1000);
    const lines = [];
    const emit = (line) => {
      const full = { bench: 'rest-memory', run, ...line };
      console.log(JSON.stringify(full));
      lines.push(full);
    };
    emit({ at: 'minimized', after_s: restWait, ...treeMemory(app.pid) });

    const asked = secondStart(home);
    const paint = await paintAfter(asked);
    await sleep(5000);
    emit({ at: 'shown', ...paint, ...treeMemory(app.pid) });

    await leaveADraft();
    await requestClose();
    await eventually(async () => (await windowState()) === 'hidden', 'the window hidden');
    await sleep(releaseWait * 1000);
    emit({ at: 'released', hidden_s: releaseWait, ...treeMemory(app.pid) });

    jobs = jobWatcher(home.db);
    const firstPdf = await jobs.processing(dropPdf(inbox, 'first.pdf', '1001'));
    const firstImage = await jobs.processing(dropImage(inbox, 'first-scan.png', '1002'));
    const warmPdf = [];
    const warmImage = [];
    for (let i = 0; i < WARM_DOCUMENTS; i += 1) {
      warmPdf.push(await jobs.processing(dropPdf(inbox, `warm-${i}.pdf`, String(2001 + 2 * i))));
      warmImage.push(await jobs.processing(dropImage(inbox, `warm-scan-${i}.png`, String(2002 + 2 * i))));
    }
    const warm = (list) => median(list.map((job) => job.ms));
    emit({
      at: 'documents',
      text_pdf_extra_ms: firstPdf.ms - warm(warmPdf),
      ocr_image_extra_ms: firstImage.ms - warm(warmImage),
      text_pdf_ms: { first: firstPdf.ms, warm: warmPdf.map((job) => job.ms) },
      ocr_image_ms: { first: firstImage.ms, warm: warmImage.map((job) => job.ms) },
      statuses: [...new Set([firstPdf, firstImage, ...warmPdf, ...warmImage].map((job) => job.status))],
    });

    // Back from the rest: a fresh page in a fresh web view.
    emit({ at: 'reshown', ...(await paintAfter(secondStart(home))) });
    return lines;
  } finally {
    jobs?.close();
    await app?.stop();
    await home.remove();
  }
}

function median(values) {
  const known = values.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  if (known.length === 0) return null;
  const mid = Math.floor(known.length / 2);
  return known.length % 2 ? known[mid] : (known[mid - 1] + known[mid]) / 2;
}

const stub = await startBusStub();
try {
  const all = [];
  for (let run = 1; run <= runs; run += 1) all.push(...(await oneRun(run)));
  const pick = (at, key) => median(all.filter((line) => line.at === at).map((line) => line[key]));
  console.log(JSON.stringify({
    bench: 'rest-memory',
    at: 'summary',
    runs,
    minimized_total_pss_mb: pick('minimized', 'total_pss_mb'),
    minimized_total_tree_pss_mb: pick('minimized', 'total_tree_pss_mb'),
    shown_first_contentful_paint_ms: pick('shown', 'first_contentful_paint_ms'),
    reshown_first_contentful_paint_ms: pick('reshown', 'first_contentful_paint_ms'),
    shown_page_after_show_ms: pick('shown', 'page_after_show_ms'),
    reshown_page_after_show_ms: pick('reshown', 'page_after_show_ms'),
    shown_total_pss_mb: pick('shown', 'total_pss_mb'),
    shown_total_tree_pss_mb: pick('shown', 'total_tree_pss_mb'),
    released_total_pss_mb: pick('released', 'total_pss_mb'),
    released_total_tree_pss_mb: pick('released', 'total_tree_pss_mb'),
    text_pdf_extra_ms: pick('documents', 'text_pdf_extra_ms'),
    ocr_image_extra_ms: pick('documents', 'ocr_image_extra_ms'),
  }));
} finally {
  await stub.stop();
}
