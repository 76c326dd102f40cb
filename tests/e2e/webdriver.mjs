// A small W3C WebDriver client on node's fetch, for WebKitWebDriver
// (webkit2gtk-driver) driving tarnel-e2e: one driver with the test's own
// home per session, the program started by the driver with "--automation"
// and ended with the session.
import { spawn } from 'node:child_process';
import net from 'node:net';

import { eventually, makeHome, seedDatabase, sleep, tarnelE2e } from './harness.mjs';

// The pages in the sidebar's order, each with what shows that it holds its
// data (on the seeded databases of the tests).
export const PAGE_READY = [
  ['dashboard', '.recent .card-row'],
  ['activity', 'button.job-row'],
  ['review', '.review-card'],
  ['convert', '.drop-area'],
  ['naming', '.preview tbody tr'],
  ['settings', '.connector-setup'],
];

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// `env`: more of the program's environment (LANG and the like).
export async function startSession(home, { env = {} } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: home.env(env),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driver.stderr.on('data', (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  await eventually(() => fetch(`${base}/status`).then((r) => r.ok), 'the driver to listen', 10000);
  let created;
  // When the program was asked for and when the driver had it (epoch ms),
  // for the page timings benchmark.
  const requestedAt = Date.now();
  try {
    created = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: tarnelE2e, args: ['--automation'] } } },
    });
  } catch (error) {
    driver.kill();
    throw new Error(`${error.message}\n${driverLog}`);
  }
  const id = created.sessionId;
  const session = {
    requestedAt,
    createdAt: Date.now(),
    call: (method, path, body) => call(method, `/session/${id}${path}`, body),
    // Runs `body` in the page; `done` (the last argument) answers.
    run: (body, args = []) =>
      session.call('POST', '/execute/async', { script: `const done = arguments[arguments.length - 1];\n${body}`, args }),
    // The page's call over the bridge, as {ok} or {error}.
    invoke: (name, args = {}) =>
      session.run(
        'window.__TARNEL__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (error) => done({ error: String(error) }));',
        [name, args],
      ),
    url: () => session.call('GET', '/url'),
    screenshot: async () => Buffer.from(await session.call('GET', '/screenshot'), 'base64'),
    // Waits until the frame is drawn with the back end's data (and, given
    // `language`, drawn in it). The document's language alone is no sign:
    // the boot screen already speaks the system's, and a load sets it just
    // before the drawing that uses it.
    drawn: (language) =>
      eventually(
        () =>
          session.run(
            `const frame = document.querySelector('.shell nav .nav-item, [data-slot=wizard], .boot [role=alert]');
             done(!!frame && (arguments[0] === null || document.documentElement.lang === arguments[0]));`,
            [language ?? null],
          ),
        language ? `the page drawn in ${language}` : 'the page drawn with its data',
      ),
    // Opens the page at `index` in the sidebar and waits until it shows its
    // data: `ready`, by default that of `PAGE_READY`.
    open: async (index, ready = PAGE_READY[index][1]) => {
      await session.run('document.querySelectorAll(".shell nav .nav-item")[arguments[0]].click(); done(true);', [index]);
      const [id] = PAGE_READY[index];
      await eventually(() => session.run('done(!!document.querySelector(arguments[0]))', [ready]), `the ${id} page`);
    },
    // Sets the window's size and waits until the page is laid out in it.
    resize: async (width, height) => {
      await session.call('POST', '/window/rect', { width, height });
      await eventually(
        () => session.run('done(innerWidth === arguments[0] && innerHeight === arguments[1])', [width, height]),
        `a window of ${width} × ${height}`,
      );
    },
    keys: (actions) => session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] }),
    stop: async () => {
      await session.call('DELETE', '').catch(() => {});
      await sleep(200);
      driver.kill();
    },
  };
  // The page is loaded once the program's set-up is done, and usable once its
  // frame has drawn the first answer of the back end: the sidebar, the
  // wizard, or the load's error. The boot screen before it has neither, so
  // a test that clicked on at "readyState" would find no navigation.
  await eventually(() => session.run('done(document.readyState === "complete" && !!window.__TARNEL__)'), 'the page');
  await session.drawn();
  return session;
}

// A session on a new home whose Documents folder is watched, once the
// watcher is up; both end with the test.
export async function watchingSession(t) {
  const home = makeHome();
  t.after(() => home.remove());
  seedDatabase(home, { monitoringPaused: false, onboarded: true }, [home.docs]);
  const page = await startSession(home);
  t.after(() => page.stop());
  await eventually(async () => (await page.invoke('get_status')).ok?.engine?.watching === 1, 'the watcher');
  return { home, page };
}
