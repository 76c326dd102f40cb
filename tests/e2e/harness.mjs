// The end-to-end suite's harness: a temporary home for each program, the
// bus stub that plays the panel and the notification server, tarnel-e2e
// started and stopped, and the panel's side of the tray spoken with gdbus.
// Run under `xvfb-run -a dbus-run-session` (make test does, with
// `node --test --test-concurrency=1` in this folder): every process here
// shares that session bus and display, so the tests run one at a time.
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const build = process.env.TARNEL_BUILD ?? path.resolve(here, '../../build');
export const tarnelE2e = path.join(build, 'tarnel-e2e');
export const tarnelBin = path.join(build, 'tarnel');
const busStub = path.join(build, 'tarnel-e2e-bus-stub');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function eventually(check, what, limit = 30000) {
  const deadline = Date.now() + limit;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      if (Date.now() >= deadline) throw error;
    }
    if (Date.now() >= deadline) assert.fail(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The program refuses to watch folders under /tmp, /root and the like, so
// watched folders live where a user keeps documents.
function documentsBase() {
  const system = /^\/(bin|boot|dev|etc|lib[^/]*|opt|proc|root|run|sbin|srv|sys|usr|var|snap|tmp)(\/|$)/;
  const candidates = [process.env.TARNEL_TEST_DOCS, path.join(os.homedir(), '.cache/tarnel-tests'), '/home/tarnel-tests'];
  for (const base of candidates) {
    if (!base) continue;
    let real = base;
    try {
      fs.mkdirSync(base, { recursive: true });
      real = fs.realpathSync(base);
    } catch {
      continue;
    }
    if (!system.test(real)) return real;
  }
  throw new Error('no folder outside the system folders to test in: set TARNEL_TEST_DOCS');
}

// Ends every process whose environment names `home` as HOME, and waits
// (up to 5 s) until they are gone.
async function endProcessesOf(home) {
  const mark = `HOME=${home}\0`;
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let environ;
    try {
      environ = fs.readFileSync(`/proc/${name}/environ`, 'latin1');
    } catch {
      continue; // gone already, or not ours to read
    }
    if (!environ.startsWith(mark) && !environ.includes(`\0${mark}`)) continue;
    try {
      process.kill(Number(name), 'SIGKILL');
      pids.push(name);
    } catch {}
  }
  for (let waited = 0; waited < 5000 && pids.some((pid) => alive(pid)); waited += 50) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Whether process `pid` still runs (a zombie waiting for its parent does not).
function alive(pid) {
  try {
    return !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'latin1'));
  } catch {
    return false;
  }
}

// A private home: XDG folders, a 0700 runtime folder, a documents folder.
// An RGB PNG of `width` × `height` whose pixel at (x, y) is `pixel(x, y)`,
// written here so that the tests need no image tool.
export function rgbPng(width, height, pixel) {
  const crc = (buffer) => {
    let c = ~0;
    for (const byte of buffer) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), row + 1 + x * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-'));
  const docs = fs.mkdtempSync(path.join(documentsBase(), 'e2e-'));
  const dirs = {
    root,
    docs,
    home: path.join(root, 'home'),
    data: path.join(root, 'data'),
    state: path.join(root, 'state'),
    config: path.join(root, 'config'),
    runtime: path.join(root, 'runtime'),
  };
  for (const dir of [dirs.home, dirs.data, dirs.state, dirs.config]) fs.mkdirSync(dir, { recursive: true });
  fs.mkdirSync(dirs.runtime, { mode: 0o700 });
  dirs.db = path.join(dirs.data, 'app.tarnel.desktop', 'tarnel.db');
  dirs.log = path.join(dirs.state, 'app.tarnel.desktop', 'logs', 'tarnel.log');
  dirs.env = (extra = {}) => {
    const env = {
      ...process.env,
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_STATE_HOME: dirs.state,
      XDG_CONFIG_HOME: dirs.config,
      XDG_RUNTIME_DIR: dirs.runtime,
      NO_AT_BRIDGE: '1',
      LANG: 'en_US.UTF-8',
      ...extra,
    };
    for (const name of ['LC_ALL', 'LC_MESSAGES', 'TARNEL_DATA_DIR', 'XDG_ACTIVATION_TOKEN', 'DESKTOP_STARTUP_ID']) {
      if (!(name in extra)) delete env[name];
    }
    return env;
  };
  // The programs started in this home end before it goes: a test's cleanup
  // hooks run in the order they were registered, so the removal usually runs
  // before the program's own stop, and a program left running would keep the
  // test hooks' bus name from every later test. What they started (readers,
  // the web view's processes) can outlive them and go on writing in the
  // home, so those end too, before the folders go.
  dirs.apps = [];
  dirs.remove = async () => {
    for (const app of dirs.apps) if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    await Promise.all(dirs.apps.map((app) => app.exited));
    await endProcessesOf(dirs.home);
    for (const dir of [root, docs]) fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return dirs;
}

export function sql(db, script) {
  const result = spawnSync('sqlite3', ['-bail', db], { input: script, encoding: 'utf8' });
  assert.equal(result.status, 0, `sqlite3 failed: ${result.stderr}`);
  return result.stdout.trim();
}

// Creates the database the way the program does (the connector opens and
// migrates it, then ends with its input) and stores `settings` and the
// watched folders.
export function seedDatabase(home, settings, folders = []) {
  const made = spawnSync(tarnelBin, ['--mcp'], { env: home.env(), input: '', encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
  let script = `INSERT OR REPLACE INTO settings (key, value) VALUES ('app', ${quote(JSON.stringify(settings))});\n`;
  for (const folder of folders) script += `INSERT INTO watched_folders (path) VALUES (${quote(folder)});\n`;
  sql(home.db, script);
}

// Adds jobs to the database (made by seedDatabase first); each job is an
// object of column values: original_path (current_path defaults to it),
// status (default "renamed"), reason, proposed_name, doc_type, confidence,
// details (an object is stored as JSON), created_at... Answers the new ids.
export function seedJobs(home, jobs) {
  const value = (v) => {
    if (v === null || v === undefined) return 'NULL';
    if (typeof v === 'number') return String(v);
    const text = typeof v === 'object' ? JSON.stringify(v) : String(v);
    return `'${text.replaceAll("'", "''")}'`;
  };
  let script = '';
  for (const job of jobs) {
    const row = { status: 'renamed', ...job, current_path: job.current_path ?? job.original_path };
    const columns = Object.keys(row);
    for (const column of columns) assert.match(column, /^[a-z_]+$/, `not a column name: ${column}`);
    script += `INSERT INTO jobs (${columns.join(', ')}) VALUES (${columns.map((c) => value(row[c])).join(', ')});\n`;
    script += 'SELECT last_insert_rowid();\n';
  }
  return sql(home.db, script).split('\n').map(Number);
}

// A process with its standard output split into lines.
function watchLines(child) {
  child.lines = [];
  child.waiters = [];
  let buffer = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      child.lines.push(line);
    }
  });
  child.stderrText = '';
  child.stderr?.setEncoding('utf8');
  child.stderr?.on('data', (chunk) => (child.stderrText += chunk));
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

export async function startBusStub() {
  const stub = watchLines(spawn(busStub, [], { stdio: ['ignore', 'pipe', 'pipe'] }));
  await eventually(() => stub.lines.includes('ready'), 'the bus stub');
  stub.calls = (method) =>
    stub.lines
      .filter((line) => line.startsWith('{'))
      .map((line) => JSON.parse(line))
      .filter((call) => call.method === method);
  // The desktop's colour switch: 0 no preference, 1 dark, 2 light.
  stub.setColorScheme = (scheme) =>
    gdbus('-d', 'org.freedesktop.portal.Desktop', '-o', '/org/freedesktop/portal/desktop', '-m',
      'app.tarnel.test.Stub.SetColorScheme', String(scheme));
  stub.stop = async () => {
    stub.kill('SIGTERM');
    await stub.exited;
  };
  return stub;
}

export async function gdbus(...args) {
  const { stdout } = await run('gdbus', ['call', '--session', ...args], { encoding: 'utf8', maxBuffer: 64 << 20 });
  return stdout.trim();
}

const e2e = (method, ...args) =>
  gdbus('-d', 'app.tarnel.desktop.E2E', '-o', '/app/tarnel/desktop/E2E', '-m', `app.tarnel.desktop.E2E.${method}`,
    ...(args.length > 0 ? ['--', ...args] : []));

// A list of texts in GVariant's text form (JSON's string escapes are GVariant's).
const textList = (texts) => `@as [${texts.map((text) => JSON.stringify(String(text))).join(', ')}]`;

export async function windowState() {
  const reply = await e2e('WindowState');
  return /'(visible|hidden)'/.exec(reply)[1];
}
export const requestClose = () => e2e('RequestClose');
export const requestRestart = () => e2e('Restart').catch(() => {});

// The next native dialogs answer these, one answer each: a list of paths
// (one path for a single choice), or [] for a cancel. A dialog with no
// answer queued opens on the screen.
export const answerDialogs = (...answers) =>
  e2e('AnswerDialogs', `@aas [${answers.map((answer) => textList([answer].flat())).join(', ')}]`);

// The dialogs asked for so far: {kind: "open" | "save", options (as the page
// gave them), title, directory, multiple, defaultPath, filters: [{name,
// patterns}]}, patterns as the chooser got them ("*.[pP][dD][fF]").
export async function dialogs() {
  const reply = await e2e('Dialogs');
  // ('[...]',): gdbus doubles the backslashes of JSON's escapes.
  return JSON.parse(/^\('(.*)',\)$/s.exec(reply)[1].replaceAll('\\\\', '\\'));
}

// Drops these files on the page as a drag from a file manager would; the
// page hears "drag-drop" events ("enter", then "drop").
export const drop = (paths) => e2e('Drop', textList(paths));

// The process that owns a bus name now.
export async function ownerPid(name) {
  const reply = await gdbus('-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m',
    'org.freedesktop.DBus.GetConnectionUnixProcessID', name);
  return Number(/uint32 (\d+)/.exec(reply)[1]);
}

// tarnel-e2e in `home`, once its test hooks answer.
export async function startApp(home, { args = [], env = {} } = {}) {
  const app = watchLines(spawn(tarnelE2e, args, { env: home.env(env), stdio: ['ignore', 'pipe', 'pipe'] }));
  home.apps.push(app);
  await eventually(async () => (await ownerPid('app.tarnel.desktop.E2E')) === app.pid, 'the test hooks');
  app.item = `org.kde.StatusNotifierItem-${app.pid}-1`;
  app.stop = async () => {
    if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    await app.exited;
  };
  return app;
}

// The real `tarnel` front in `home` (it hands over to tarnel-desktop, which
// has no test hooks), once the desktop program's tray item is registered
// with the bus stub's watcher: set-up is then done. The front execs the
// desktop program, so the process keeps its id.
export async function startFront(home, stub, { args = [], env = {} } = {}) {
  const app = watchLines(spawn(tarnelBin, args, { env: home.env(env), stdio: ['ignore', 'pipe', 'pipe'] }));
  home.apps.push(app);
  app.item = `org.kde.StatusNotifierItem-${app.pid}-1`;
  await eventually(() => stub.calls('RegisterStatusNotifierItem').some((c) => c.args[0] === app.item),
    'the desktop program started through the front');
  app.stop = async () => {
    if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    await app.exited;
  };
  return app;
}

// What the page shows now: {view: false} while the program has no web
// view, else {view: true, readyState, visibility, bridge, text,
// firstContentfulPaint (ms since the epoch, or null)}.
export async function pageState() {
  const reply = await e2e('Page');
  return JSON.parse(/^\('(.*)',\)$/s.exec(reply)[1].replaceAll('\\\\', '\\'));
}
// Does now what the end of a hidden window's delay does: the web view
// released (once the page lets it go), the memory given back.
export const releasePage = () => e2e('ReleasePage');

// Runs `body` as an async function in the page, as a user's hand would,
// without WebDriver (whose view is never released); answers what it returns.
export async function runInPage(body) {
  const reply = await e2e('Run', JSON.stringify(String(body)));
  return JSON.parse(/^\('(.*)',\)$/s.exec(reply)[1].replaceAll('\\\\', '\\'));
}

// The command names of the processes below `pid` (children, theirs, ...).
export function descendants(pid) {
  return processesBelow(pid).map((p) => p.name);
}

// The ids of the processes below `pid` whose command name is `name`.
export function descendantPids(pid, name) {
  return processesBelow(pid)
    .filter((p) => p.name === name)
    .map((p) => p.pid);
}

function processesBelow(pid) {
  const found = [];
  const todo = [pid];
  while (todo.length > 0) {
    const current = todo.shift();
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${current}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      let list = '';
      try {
        list = fs.readFileSync(`/proc/${current}/task/${task}/children`, 'utf8').trim();
      } catch {}
      for (const child of list ? list.split(/\s+/).map(Number) : []) {
        if (!alive(child)) continue;
        try {
          found.push({ pid: child, name: fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim() });
        } catch {
          continue;
        }
        todo.push(child);
      }
    }
  }
  return found;
}

// The panel's reads and clicks.
const itemProp = async (app, name) =>
  gdbus('-d', app.item, '-o', '/StatusNotifierItem', '-m', 'org.freedesktop.DBus.Properties.Get',
    'org.kde.StatusNotifierItem', name);

export async function tooltip(app) {
  const reply = await itemProp(app, 'ToolTip');
  // (<('', @a(iiay) [], 'the tooltip', '')>,)
  return /\[\], '([^']*)', ''\)>/.exec(reply)[1];
}

export async function itemIsMenu(app) {
  return (await itemProp(app, 'ItemIsMenu')).includes('<false>') ? false : true;
}

export async function iconSizes(app) {
  const reply = await itemProp(app, 'IconPixmap');
  return [...reply.matchAll(/\((\d+), (\d+), /g)].map((m) => `${m[1]}x${m[2]}`);
}

export async function menu(app) {
  const reply = await gdbus('-d', app.item, '-o', '/MenuBar', '-m', 'com.canonical.dbusmenu.GetLayout', '--', '0',
    '-1', '@as []');
  return [...reply.matchAll(/<\((\d+), \{([^}]*)\}/g)].map((m) => ({
    id: Number(m[1]),
    label: /'label': <'([^']*)'>/.exec(m[2])?.[1],
    separator: m[2].includes("'separator'"),
  }));
}

export async function clickMenu(app, index) {
  const items = await menu(app);
  await gdbus('-d', app.item, '-o', '/MenuBar', '-m', 'com.canonical.dbusmenu.Event', '--', String(items[index].id),
    'clicked', '<0>', '0');
}

export const activate = (app) =>
  gdbus('-d', app.item, '-o', '/StatusNotifierItem', '-m', 'org.kde.StatusNotifierItem.Activate', '--', '0', '0');

// Opens the page whose sidebar entry starts with `label`, once the sidebar
// is there.
export const goTo = (page, label) =>
  eventually(
    () =>
      page.run(
        `const b = [...document.querySelectorAll('.nav-item')].find((b) => b.textContent.startsWith(arguments[0]));
         if (b) b.click(); done(!!b);`,
        [label],
      ),
    `the ${label} page`,
  );
