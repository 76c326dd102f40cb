// The desktop program end to end, as a panel and a user meet it: the tray
// read and clicked over D-Bus, the window shown and closed, a second start,
// a restart, a failed start, and the review notification while the window
// is hidden. Xvfb has no window manager, so the tests look at visibility,
// never at focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import {
  activate, clickMenu, eventually, iconSizes, itemIsMenu, makeHome, menu, ownerPid, pageState, requestClose,
  requestRestart, seedDatabase, sleep, sql, startApp, startBusStub, startFront, tarnelBin, tarnelE2e, tooltip,
  windowState,
} from './harness.mjs';

let stub;
before(async () => {
  stub = await startBusStub();
});
after(async () => {
  await stub?.stop();
});

const labels = async (app) => (await menu(app)).map((item) => (item.separator ? '—' : item.label));

test('tray: registered, English texts, toggle, Activate, close and quit', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startApp(home);
  t.after(() => app.stop());

  await eventually(() => stub.calls('RegisterStatusNotifierItem').some((c) => c.args[0] === app.item),
    'the registration with the watcher');
  assert.equal(await itemIsMenu(app), false);
  assert.ok((await iconSizes(app)).includes('256x256'));
  // A fresh record has monitoring paused.
  await eventually(async () => (await tooltip(app)) === 'tarnel — monitoring paused', 'the paused tooltip');
  assert.deepEqual(await labels(app), ['Open tarnel', 'Resume monitoring', '—', 'Quit tarnel']);
  assert.equal(await windowState(), 'visible');

  await clickMenu(app, 1);
  await eventually(async () => (await tooltip(app)) === 'tarnel — no folders being watched', 'the running tooltip');
  assert.deepEqual(await labels(app), ['Open tarnel', 'Pause monitoring', '—', 'Quit tarnel']);
  assert.equal(JSON.parse(sql(home.db, "SELECT value FROM settings WHERE key = 'app'")).monitoringPaused, false);
  await clickMenu(app, 1);
  await eventually(async () => (await tooltip(app)) === 'tarnel — monitoring paused', 'the paused tooltip again');
  assert.equal((await labels(app))[1], 'Resume monitoring');

  await requestClose();
  await eventually(async () => (await windowState()) === 'hidden', 'the window hidden');
  await activate(app);
  await eventually(async () => (await windowState()) === 'visible', 'the window shown by Activate');
  await requestClose();
  await eventually(async () => (await windowState()) === 'hidden', 'the window hidden again');
  await clickMenu(app, 0);
  await eventually(async () => (await windowState()) === 'visible', 'the window shown by "open"');

  await clickMenu(app, 3);
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  const log = fs.readFileSync(home.log, 'utf8');
  assert.match(log, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[tarnel_lib\]\[INFO\] tarnel 0\.1\.7 started$/m);
});

test('tray texts follow LANG when the language setting is empty', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startApp(home, { env: { LANG: 'fr_FR.UTF-8' } });
  t.after(() => app.stop());
  await eventually(async () => (await tooltip(app)) === 'tarnel — surveillance suspendue', 'the French tooltip');
  assert.deepEqual(await labels(app), ['Ouvrir tarnel', 'Reprendre la surveillance', '—', 'Quitter tarnel']);
});

test('a second start hands over to the first and ends with 0', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startApp(home, { args: ['--minimized'] });
  t.after(() => app.stop());
  assert.equal(await windowState(), 'hidden');
  const second = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(second.status, 0, second.stderr);
  await eventually(async () => (await windowState()) === 'visible', 'the first window shown');
  assert.equal(await ownerPid('app.tarnel.desktop.E2E'), app.pid);
});

// Connections that send nothing are read on the main loop as their bytes
// arrive: twenty of them, held open, must not keep a real second start (or
// the window) waiting a second each.
test('idle connections to the instance socket do not hold up a second start', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startApp(home, { args: ['--minimized'] });
  t.after(() => app.stop());
  const socketPath = path.join(home.runtime, 'app.tarnel.desktop', 'instance.sock');
  const idle = [];
  t.after(() => idle.forEach((s) => s.destroy()));
  // One at a time: the listening queue is short, and a full one refuses.
  const connectIdle = () => new Promise((resolve) => {
    const s = net.createConnection(socketPath, () => resolve(s));
    s.on('error', () => resolve(null));
  });
  while (idle.length < 20) {
    const s = await connectIdle();
    if (s) idle.push(s);
    else await sleep(20);
  }
  const second = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(second.status, 0, second.stderr);
  // Under the twenty seconds the idle peers would cost if each held the
  // loop, with room for a busy machine.
  await eventually(async () => (await windowState()) === 'visible', 'the window shown', 15000);
});

test('the tarnel front: a second start hands over to the first and ends with 0', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const first = await startFront(home, stub, { args: ['--minimized'] });
  t.after(() => first.stop());
  const second = spawnSync(tarnelBin, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(second.status, 0, second.stderr);
  // The first goes on as the only instance: no tray item of the second.
  await sleep(500);
  assert.equal(first.exitCode, null);
  const items = stub.calls('RegisterStatusNotifierItem').map((c) => c.args[0]);
  assert.ok(!items.includes(`org.kde.StatusNotifierItem-${second.pid}-1`));
});

test('a restart hands the guard to the new process', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startApp(home, { args: ['--minimized'] });
  await requestRestart();
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  const next = await eventually(async () => {
    const pid = await ownerPid('app.tarnel.desktop.E2E');
    return pid !== app.pid ? pid : 0;
  }, 'the restarted program');
  t.after(() => {
    try {
      process.kill(next, 'SIGKILL');
    } catch {}
  });
  // Started with the same arguments: still minimised.
  assert.equal(await windowState(), 'hidden');
  // It holds the guard: a further start hands over to it.
  const again = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(again.status, 0, again.stderr);
  await eventually(async () => (await windowState()) === 'visible', 'the restarted window shown');
});

test('set-up on a file that is no database ends with 101 and leaves a crash report', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  fs.mkdirSync(path.dirname(home.db), { recursive: true });
  fs.writeFileSync(home.db, crypto.randomBytes(4096));
  const run = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(run.status, 101);
  const line = 'Failed to setup app: error encountered during setup hook: database error: file is not a database';
  assert.match(run.stderr, new RegExp(`^${line}$`, 'm'));
  const report = JSON.parse(fs.readFileSync(path.join(path.dirname(home.db), 'crash-pending.json'), 'utf8'));
  assert.equal(report.kind, 'crash');
  assert.equal(report.message, line);
  assert.equal(typeof report.location, 'string');
});

// With the window shown, the web engine's JavaScript library has put its own
// fault handlers over the program's, and hands the faults that are not its
// own on to the program's from inside them: a fatal signal must still end
// the program, after one crash record, and the next start is a start of its
// own rather than a hand-over to a process that never ends, which makes the
// record into the crash report.
test('a fatal signal with the window shown ends the program after one crash report', async (t) => {
  for (const [signal, message] of [
    ['SIGSEGV', 'fatal signal SIGSEGV (invalid memory access)'],
    ['SIGBUS', 'fatal signal SIGBUS (bus error)'],
  ]) {
    const home = makeHome();
    t.after(() => home.remove());
    const app = await startApp(home);
    t.after(() => app.stop());
    await eventually(async () => (await pageState()).readyState === 'complete', 'the page loaded');
    app.kill(signal);
    const end = await Promise.race([app.exited, sleep(10000).then(() => 'still running after 10 s')]);
    assert.deepEqual(end, { code: null, signal }, signal);
    const data = path.dirname(home.db);
    const crashFiles = () => fs.readdirSync(data).filter((name) => name.includes('crash'));
    assert.deepEqual(crashFiles(), ['crash-record']);
    assert.equal(fs.statSync(path.join(data, 'crash-record')).mode & 0o777, 0o600);

    const next = await startApp(home);
    t.after(() => next.stop());
    assert.equal(await windowState(), 'visible');
    assert.deepEqual(crashFiles(), ['crash-pending.json']);
    const report = JSON.parse(fs.readFileSync(path.join(data, 'crash-pending.json'), 'utf8'));
    assert.equal(report.kind, 'crash');
    assert.equal(report.message, message);
    await next.stop();
  }
});

test('the data folder and the database are the user\'s alone from the first start on', async (t) => {
  // A fresh home, and a folder an earlier build left open to everyone.
  const earlier = (home) => {
    seedDatabase(home, {});
    fs.chmodSync(path.dirname(home.db), 0o755);
    fs.chmodSync(home.db, 0o644);
  };
  for (const [what, prepare] of [['first start', () => {}], ['earlier build', earlier]]) {
    const home = makeHome();
    t.after(() => home.remove());
    prepare(home);
    const mask = process.umask(0o022);
    let app;
    try {
      app = await startApp(home);
    } finally {
      process.umask(mask);
    }
    const folder = path.dirname(home.db);
    // The web view made its own folder inside, after the folder was closed.
    assert.ok(fs.statSync(path.join(folder, 'webkit')).isDirectory(), what);
    assert.equal(fs.statSync(folder).mode & 0o777, 0o700, what);
    for (const file of ['tarnel.db', 'tarnel.db-wal', 'tarnel.db-shm']) {
      assert.equal(fs.statSync(path.join(folder, file)).mode & 0o777, 0o600, `${what}: ${file}`);
    }
    await app.stop();
  }
});

test('no display: one sentence and status 1', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(tarnelE2e, [], { env, encoding: 'utf8', timeout: 15000 });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /DISPLAY.*WAYLAND_DISPLAY.*tarnel --mcp/);
});

test('hidden window: a file reaching review gives one notification, the next none', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const inbox = path.join(home.docs, 'Inbox');
  fs.mkdirSync(inbox);
  seedDatabase(home, { monitoringPaused: false, automationLevel: 'previewAll', onboarded: true }, [inbox]);
  const app = await startApp(home);
  t.after(() => app.stop());
  await eventually(async () => (await tooltip(app)) === 'tarnel — watching 1 folder', 'the watcher');
  await requestClose();
  await eventually(async () => (await windowState()) === 'hidden', 'the window hidden');

  const notified = () => stub.calls('Notify').filter((call) => call.args[0] === 'tarnel');
  const reviewCount = () => Number(sql(home.db, "SELECT COUNT(*) FROM jobs WHERE status = 'review'"));
  const invoice = 'INVOICE\nInvoice number: 2024-0042\nDate: 12 March 2024\nTotal: 118.00 EUR\n';
  fs.writeFileSync(path.join(inbox, 'scan-1.txt'), invoice);
  await eventually(() => reviewCount() === 1, 'the first file in review');
  await eventually(() => notified().length === 1, 'the notification');
  const [call] = notified();
  assert.equal(call.args[3], 'tarnel');
  assert.equal(call.args[4], '1 file needs your review.');
  await eventually(async () => (await tooltip(app)) === 'tarnel — watching 1 folder · 1 to review', 'the review tooltip');

  fs.writeFileSync(path.join(inbox, 'scan-2.txt'), invoice.replace('0042', '0043'));
  await eventually(() => reviewCount() === 2, 'the second file in review');
  await eventually(async () => (await tooltip(app)) === 'tarnel — watching 1 folder · 2 to review', 'two to review');
  await sleep(500);
  assert.equal(notified().length, 1);
});

test('no tray host: a warning, the program goes on, and registers once a panel starts', async (t) => {
  await stub.stop();
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startApp(home);
  t.after(() => app.stop());
  await eventually(() => app.lines.some((line) => /\[WARN\] no tray host .*starting tarnel again brings it back/.test(line)),
    'the warning');
  await requestClose();
  await eventually(async () => (await windowState()) === 'hidden', 'the window hidden');
  const second = spawnSync(tarnelE2e, [], { env: home.env(), encoding: 'utf8', timeout: 15000 });
  assert.equal(second.status, 0, second.stderr);
  await eventually(async () => (await windowState()) === 'visible', 'the window back through a second start');

  stub = await startBusStub();
  await eventually(() => stub.calls('RegisterStatusNotifierItem').some((c) => c.args[0] === app.item),
    'the registration with the new watcher');
});
