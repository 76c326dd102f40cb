// A small W3C WebDriver client on node's fetch, for WebKitWebDriver
// (webkit2gtk-driver) driving tarnel-e2e: one driver with the test's own
// home per session, the program started by the driver with "--automation"
// and ended with the session.
import { spawn } from 'node:child_process';
import net from 'node:net';

import { eventually, sleep, tarnelE2e } from './harness.mjs';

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
    keys: (actions) => session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] }),
    stop: async () => {
      await session.call('DELETE', '').catch(() => {});
      await sleep(200);
      driver.kill();
    },
  };
  // The page is loaded once the program's set-up is done.
  await eventually(() => session.run('done(document.readyState === "complete" && !!window.__TARNEL__)'), 'the page');
  return session;
}
